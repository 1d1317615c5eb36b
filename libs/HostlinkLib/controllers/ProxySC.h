#pragma once

#include "HostlinkLib/store/StorageController.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/ByteArray.h"

#include "all.hh"

#include "Tidings/TidingsFwd.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Brinewright::Hostlink {

// "error #<n> (<the system's text>)".
std::string DescribeError(int errorNumber);

// Stands for the payload program registered at one board address: forwards commands to it,
// collects its answers (at once or as command-complete events) and keeps its response files
// and data sets in a file store of its own, in the directory AAAA/ under the board link's
// storage directory.
//
// Commands run on the controller's command thread, completions and data sets on event
// threads: the transaction table has its own lock, the file store guards itself.
// Locks: transactionsMutex guards the table and the numbering, a TransactionInfo's mutex its
// temporary file and count. The two are never held together: the table hands out shared
// records and lets go before a record's own lock is taken, and neither is held while the
// store or a peer is called.
class ProxySC {
public:
  // One forwarded command whose result is awaited or being collected.
  class TransactionInfo {
  public:
    TransactionInfo(bool fileOriented, const std::string &transID, unsigned destID, unsigned fileID,
                    bool returnFile, long transNumber);
    ~TransactionInfo();
    TransactionInfo(const TransactionInfo &) = delete;
    TransactionInfo &operator=(const TransactionInfo &) = delete;

    bool FileOriented() const { return fileOriented; }
    const std::string &TransID() const { return transID; }
    unsigned DestID() const { return destID; }
    unsigned FileID() const { return fileID; }
    bool ReturnFile() const { return returnFile; }
    long TransNumber() const { return transNumber; }
    // Appends to the temporary file (std::runtime_error without one).
    void Write(const TarvoFramework::ByteArray &bytes);
    void GetContent(TarvoFramework::ByteArray &content) const;
    // Counts n more pieces and returns the new count.
    unsigned ResultNum(unsigned n);

  private:
    const bool fileOriented;
    const std::string transID;
    const unsigned destID;
    const unsigned fileID;
    const bool returnFile;
    const long transNumber;
    mutable std::mutex mutex; // pieces of one result may arrive on several event threads
    std::unique_ptr<TarvoFramework::TempFile> tempFile;
    unsigned resultCount = 0;
  };
  using TransactionInfoPtr = std::shared_ptr<TransactionInfo>;

  using CommandCompleteSignal = boost::signals2::signal<void(
      ProxySC &, const TarvoFramework::ByteArray &, long transNumber, unsigned destID,
      bool complete, unsigned resultNum, bool success)>;
  using NewFileSignal = boost::signals2::signal<void(ProxySC &, const std::string &fileName,
                                                     std::string &actualFileName, unsigned destID)>;

  // A payload program that does not answer within this time no longer holds the command
  // thread.
  static constexpr unsigned defaultCallTimeoutMs = 30000;

  // Prepares the address's directory and opens its file store; std::runtime_error when the
  // directory or its settings file is unusable.
  ProxySC(uint8_t boardID, uint8_t taskID, const StorageController::Config &settings,
          TarvoFramework::IObjectBroker &broker, Tidings::RegistrarClient &registry,
          TarvoFramework::Logger &logger, unsigned maxCommandOutput,
          unsigned callTimeoutMs = defaultCallTimeoutMs);
  virtual ~ProxySC();
  ProxySC(const ProxySC &) = delete;
  ProxySC &operator=(const ProxySC &) = delete;

  static uint16_t GetAddress(uint8_t boardID, uint8_t taskID);
  uint16_t GetAddress() const { return GetAddress(boardID, taskID); }
  uint8_t GetBoardID() const { return boardID; }
  uint8_t GetTaskID() const { return taskID; }
  StorageController &GetSC() { return *storage; }
  const std::string &GetRequester() const { return requester; }

  // The settings of the address's own store: its directory is made on first use, its
  // "sc-config.xml" kept from then on.
  static StorageController::Config Reconfig(const StorageController::Config &settings,
                                            uint16_t address,
                                            TarvoFramework::IObjectBroker &broker);

  // The object reference text registered for the address; empty when there is none. Every
  // remote call, the registry's included, is bounded by callTimeoutMs: a stopped registry
  // must not hold the board link longer than any other peer.
  static std::string GetIORForTarget(uint16_t address, TarvoFramework::IObjectBroker &broker,
                                     Tidings::RegistrarClient &registry,
                                     unsigned callTimeoutMs = defaultCallTimeoutMs);
  static bool HaveCommandableTarget(uint16_t address, TarvoFramework::IObjectBroker &broker,
                                    Tidings::RegistrarClient &registry,
                                    unsigned callTimeoutMs = defaultCallTimeoutMs);
  // isStorageController: the reference is also an IStorageController.
  static bool HaveCommandableTarget(uint16_t address, TarvoFramework::IObjectBroker &broker,
                                    Tidings::RegistrarClient &registry, bool &isStorageController,
                                    unsigned callTimeoutMs = defaultCallTimeoutMs);

  // Failures are logged and, when an answer is wanted, delivered as the answer.
  void ExecuteCommand(const TarvoFramework::ByteArray &content, long transNumber, unsigned destID,
                      bool ascii, bool returnFile, bool wantsAck);
  // Sends a stored file's content as a command; the answer becomes a response file named by
  // the file ID.
  void ExecuteFileCompletion(unsigned fileID);
  CORBA::Any_var GetFileContent(unsigned fileID);
  // True only when an answer is wanted and came at once: result and extension then hold it.
  bool StartRemoteCommand(const CORBA::Any &command, CORBA::Any_var &result, std::string &extension,
                          const TransactionInfoPtr &info, bool wantsAck);
  std::string MakeTransactionID();

  void StoreTransInfo(const TransactionInfoPtr &info);
  // std::invalid_argument when the table holds no such ID.
  TransactionInfoPtr GetTransInfo(const std::string &transID);
  void ClearTransInfo(const std::string &transID);
  std::size_t OpenTransactions() const;

  // Takes the event when it belongs to one of this proxy's transactions.
  void ProcessCommandCompletion(const Tidings::SendCommandCompleteEvent &event);
  void HandleCommandCompletion(TransactionInfo &info, const TarvoFramework::ByteArray &data,
                               bool complete, bool success);
  // A file that cannot be written or registered is logged and thrown as std::runtime_error,
  // so that no notice names a file the store does not hold.
  std::string StoreResponseFile(unsigned number, const TarvoFramework::ByteArray &data,
                                const std::string &extension);
  // Stores and announces the data set when it comes from this proxy's address.
  void ProcessNewFileDataSet(const Tidings::DataSetEvent &event, uint16_t destination);

  void Subscribe(const CommandCompleteSignal::slot_type &slot);
  void Subscribe(const NewFileSignal::slot_type &slot);

  // Value forms of commands and results.
  CORBA::Any_var StringToAny(const std::string &text) const;
  CORBA::Any_var BytesToAny(const TarvoFramework::ByteArray &bytes) const;
  // std::runtime_error for anything but text and octets.
  std::shared_ptr<TarvoFramework::ByteArray> AnyToBytes(const CORBA::Any &value) const;

private:
  // Writes the response file whole, else logs, removes it and throws std::runtime_error.
  void WriteResponseFile(const std::string &path, const TarvoFramework::ByteArray &data);
  void DeleteByReportedName(const std::string &fileName);
  void RegisterStoredFile(const std::string &name);
  void TakeFileOrientedPiece(const Tidings::SendCommandCompleteEvent &event,
                             const TransactionInfoPtr &info, bool complete);
  void TakeDataPiece(const Tidings::SendCommandCompleteEvent &event, const TransactionInfoPtr &info,
                     bool complete);
  void StoreAndAnnounce(unsigned number, const TarvoFramework::ByteArray &content, unsigned destID);
  std::string AddressText() const;
  // "Caught <type> (<text>) while attempting to start command execution on sc=0xAAAA", for
  // the exception being handled (a CORBA one by its decoded cause). Only inside a catch block.
  std::string StartFailure() const;
  // The whole answer of a command; a failure to hand it on is only logged.
  void Deliver(TransactionInfo &info, const TarvoFramework::ByteArray &data, bool success);
  // Removes the record when still present.
  void ForgetTransaction(const std::string &transID);
  // The record of the event's requester and transaction ID, or none.
  TransactionInfoPtr FindTransaction(const Tidings::SendCommandCompleteEvent &event);

  const uint8_t boardID;
  const uint8_t taskID;
  const unsigned maxCommandOutput;
  const unsigned callTimeoutMs;
  const StorageController::Config settings;
  TarvoFramework::IObjectBroker &broker;
  Tidings::RegistrarClient &registry;
  TarvoFramework::Logger &logger;
  std::unique_ptr<StorageController> storage;
  const std::string requester;

  CommandCompleteSignal commandComplete;
  NewFileSignal newFile;
  std::list<TarvoFramework::SignalConnection> commandCompleteConnections;
  std::list<TarvoFramework::SignalConnection> newFileConnections;

  mutable std::mutex transactionsMutex; // guards the number and the table
  uint32_t nextTransactionNumber = 1;
  std::map<std::string, TransactionInfoPtr> transactions;
};

} // namespace Brinewright::Hostlink
