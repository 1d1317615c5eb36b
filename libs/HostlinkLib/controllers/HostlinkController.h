#pragma once

#include "HostlinkLib/controllers/CommonSendCommand.h"
#include "HostlinkLib/controllers/HostlinkController_Config.h"
#include "HostlinkLib/controllers/LastPosition.h"
#include "HostlinkLib/controllers/SCLookup.h"
#include "HostlinkLib/controllers/TelemetrySubsystem.h"
#include "HostlinkLib/slave/LocalTransactionCounter.h"
#include "HostlinkLib/slave/PayloadPortSlave.h"
#include "HostlinkLib/store/StorageController.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/logging/DropEpisode.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

// The board-link program object when the command-and-control board polls the payload
// computer over the serial frame link. The board is the master; this side answers on the
// link thread (Run), which also carries out deferred work, one item per wait for a request.
// ORB threads bring commands and events; messages for the board wait in the protocol
// engine's thread-safe queues until the board fetches them.
//
// Threads and locks:
// - the link thread answers every polled frame, hands what the board sends to the registered
//   message queues (PMQDistributeMessage) and does the deferred work between requests;
// - ORB threads run commands and the event handlers (GPS samples into `position`, which the
//   link thread also sets from the board);
// - one await thread per command sent to the board (SendAndAwait) waits on its own message
//   queue for the board's answer, bounded by the acknowledgement time-out, and completes the
//   command; the destructor wakes and joins them.
// queuesMutex guards the list of registered message queues with their drop counts and is held
// while a message is written to each (then the queue's own lock); awaitsMutex guards the list of
// await threads. Each is taken alone, never one inside the other. The base classes keep locks of
// their own (the slave's queues, the file stores, the command executor, the position): see their
// headers.
class HostlinkController : public Tidings::EventTransceiver,
                           public LocalTransactionCounter,
                           public Tidings::RegistrarClient,
                           public SCLookup,
                           public CommonSendCommand,
                           public PayloadPortSlave,
                           public TelemetrySubsystem {
public:
  class ReceivedShutdownRequest : public std::runtime_error {
  public:
    ReceivedShutdownRequest() : std::runtime_error("Received shutdown request") {}
  };

  // One unit of deferred work for the link thread: a checked file to hand over, or a
  // console command to forward.
  struct FileIDQueueMember {
    FileIDQueueMember(ProxySCPtr proxy, uint32_t fileID)
        : proxy(std::move(proxy)), isFileCompletion(true), fileID(fileID) {}
    FileIDQueueMember(ProxySCPtr proxy, const TarvoFramework::ByteArray &bytes, uint32_t packetID,
                      uint16_t source, bool ascii, bool returnFile, bool wantsAck)
        : proxy(std::move(proxy)), bytes(bytes), packetID(packetID), source(source), ascii(ascii),
          returnFile(returnFile), wantsAck(wantsAck) {}

    ProxySCPtr proxy;
    bool isFileCompletion = false;
    uint32_t fileID = 0;
    TarvoFramework::ByteArray bytes;
    uint32_t packetID = 0;
    uint16_t source = 0;
    bool ascii = false;
    bool returnFile = false;
    bool wantsAck = false;
  };

  using MessagePtr = boost::shared_ptr<PayloadMessage>;
  using MessageQueue = TarvoFramework::WaitableThreadSafeQueue<MessagePtr>;
  using MessageQueuePtr = boost::shared_ptr<MessageQueue>;

  // How long SETPARAM and EXECFCC, and WCS, wait for the board's acknowledgement.
  static constexpr unsigned commandAckTimeoutMs = 120000;
  static constexpr unsigned consoleAckTimeoutMs = 300000;

  // The references live until the controller is destroyed.
  HostlinkController(const TarvoFramework::SerialPortSettings &portSettings,
                     const StorageController::Config &storageSettings,
                     const HostlinkController_Config &settings,
                     TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                     const std::string &telemetryConfigFileName,
                     TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  // Drops every subscription first, so that no event thread enters a half-destroyed object.
  ~HostlinkController() override;

  // Connects the handlers, registers, starts the payload services, then subscribes at the
  // event manager. Failures pass out.
  void Initialize(CORBA::Object_ptr servant) override;
  using EventTransceiver::Initialize;
  // The background command's completion is queued before the event link closes.
  void Shutdown() override;

  // The link loop on the calling thread; then the shutdown sequence unless it has run, and
  // the broker's shutdown.
  void Run(boost::shared_ptr<IHDLCPort> port) override;
  using PayloadPortSlave::Run;
  // Ends the link loop at its next look at Running() without the shutdown sequence: the
  // program is stopping, the payload computer is not powering off.
  void Stop() {
    stopped = true;
    WakeLoop();
  }
  // Seconds since the epoch with microseconds; 0 when the clock cannot be read.
  double Ping();

  // The protocol engine's questions.
  boost::shared_ptr<PayloadMessage> WaitForMessage(boost::shared_ptr<IHDLCPort> port) override;
  bool Running() override;
  uint16_t MainTaskAddress() override;
  bool SendNaksForAddress(uint16_t address) override;

  // ID, status and power-off.
  void OnRequestIDReceived(const PayloadProtocol::_BWT_REQUEST_ID_ &request,
                           std::vector<PayloadProtocol::_BWT_ID_PACKET_> &packets) override;
  void OnStatusRequest(const PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ &request,
                       PayloadProtocol::_BWT_PIB_STATUS_ &status, bool &ok,
                       PayloadProtocol::ENakSummary &reason) override;
  void OnPowerNotification(const PayloadProtocol::_PYLD_POWER_NOTIFICATION_ &notification,
                           PayloadProtocol::_ACK_PYLD_POWER_NOTIFICATION_RECORD_ &answer, bool &ok,
                           PayloadProtocol::ENakSummary &reason) override;

  // The board's file commands.
  Outcome OnInitFileWrite(uint16_t destinationAddress, const FCCMessage::Level2Wrapper &message,
                          const FCCMessage::_CMD_FMT_18_ &record,
                          const TarvoFramework::ByteArray &data) override;
  Outcome OnWriteFileBlock(uint16_t destinationAddress, const FCCMessage::Level2Wrapper &message,
                           const FCCMessage::_CMD_FMT_19_ &record,
                           const TarvoFramework::ByteArray &data) override;
  Outcome OnDeleteFile(uint16_t destinationAddress, const FCCMessage::Level2Wrapper &message,
                       const FCCMessage::_CMD_FMT_1A_ &record) override;
  Outcome OnReadFileRequest(uint16_t destinationAddress, const FCCMessage::Level2Wrapper &message,
                            const FCCMessage::_CMD_FMT_1B_ &record,
                            boost::shared_ptr<TarvoFramework::ByteArray> &data,
                            bool &endOfFile) override;
  Outcome OnGetFileList(uint16_t destinationAddress, const FCCMessage::Level2Wrapper &message,
                        const FCCMessage::_CMD_FMT_1C_ &record,
                        FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
                        std::vector<FCCMessage::_ACK_FILE_LIST_RECORD_> &records) override;
  Outcome
  OnGetDetailedFileList(uint16_t destinationAddress, const FCCMessage::Level2Wrapper &message,
                        const FCCMessage::_CMD_FMT_1C_ &record,
                        FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header,
                        std::vector<FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_> &records) override;

  // Reports for the board.
  void TelemetryReportComplete(TelemetryBuffer &buffer, TelemetryReportKey key,
                               unsigned short targetAddress,
                               const TarvoFramework::ByteArray &report) override;
  void ReportAlarm(unsigned short boardAddress, const TarvoFramework::ByteArray &report) override;

  // Payload program results and new files.
  bool HandleAdditionalCommands(const std::string &command, const std::string &requester,
                                const std::string &transactionID, std::string &result) override;
  void SCCommandComplete(ProxySC &proxy, const TarvoFramework::ByteArray &data, long transNumber,
                         unsigned destID, bool complete, unsigned resultNum, bool success) override;
  void SCNewFileAvailable(ProxySC &proxy, const std::string &fileName,
                          std::string &actualFileName) override;

  // Console commands and the relay of messages between the board and the payload programs.
  Outcome OnConsoleMessage(uint16_t sourceAddress, uint16_t destinationAddress,
                           const FCCMessage::Level2Wrapper &message,
                           const FCCMessage::_CMD_FMT_1E_ &record,
                           const TarvoFramework::ByteArray &consoleBytes, bool ascii,
                           bool answerWanted) override;
  void OnTelemetryReceived(boost::shared_ptr<PayloadMessage> request) override;
  void OnACKRequestedPacketReceived(boost::shared_ptr<PayloadMessage> request) override;
  void FCCIncomingMessageEventHandler(Tidings::EventTransceiver &transceiver,
                                      const Tidings::IEventBase &event);
  void AddressableMessageHandler(Tidings::EventTransceiver &transceiver,
                                 const Tidings::IEventBase &event);
  void EnqueueAddressedMessage(uint16_t source, uint16_t destination, uint16_t transactionID,
                               const TarvoFramework::ByteArray &bytes);

  // The queues of the threads that wait for the board's acknowledgements: each gets a copy of
  // every acknowledgement addressed to this program, and keeps at most
  // maxQueuedAcknowledgements of them (a board that floods while a command waits must not
  // cost memory without end): the oldest goes, told once per episode.
  void PMQRegister(const MessageQueuePtr &queue);
  void PMQUnregister(const MessageQueuePtr &queue);
  void PMQDistributeMessage(const MessagePtr &message);
  // Far more than a board sends while one command waits.
  static constexpr unsigned maxQueuedAcknowledgements = 1000;

  // Board commands (SETPARAM, EXECFCC, WCS wait for the board's acknowledgement).
  MessagePtr GetSetParamMessage(const std::vector<std::string> &tokens, std::size_t first,
                                uint32_t transactionNumber);
  MessagePtr GetGenericCommandMessage(uint8_t packetType, uint32_t packetID, uint8_t structID,
                                      uint16_t command, uint8_t p0, uint8_t p1, uint8_t p2,
                                      uint8_t p3, uint8_t p4, uint32_t param1, uint32_t param2);
  // Shorter waits, for tests.
  void SetAcknowledgementTimeouts(unsigned commandMs, unsigned consoleMs);

  // Position and start-up telemetry.
  void GPSReceiveHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void DistributeGPS(const PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ &request, double latitude,
                     double longitude);
  void EnqueueStartupTelemetryMessage(bool deferred);
  bool DeferredStartupTelem() const { return deferredStartupTelemetry; }

  // The shutdown sequence: demonstration sensors told "CMD STOP", the shutdown event, the
  // delay, the shutdown verb; ends by throwing ReceivedShutdownRequest.
  void HandleShutdown();
  void InformDemoServerOfShutdown();
  void SendShutdownEvent();
  void ShutdownSystem();

  TarvoFramework::Logger &GetLogger() { return logger; }

protected:
  const HostlinkController_Config &settings;
  TarvoFramework::IObjectBroker &broker;

private:
  // A demonstration sensor's reference with the peer call deadline; throws on failure.
  Tarvo::IDemoSensor_var ResolveDemoSensor(const std::string &name);
  void NoteGPSAtDemoServers(bool valid, double latitude, double longitude);
  // Runs a settings verb through the shell; a failure is logged, never thrown.
  void RunVerb(const std::string &verb);
  // The level-1 message for the board: a generic acknowledgement word, then the data.
  void EnqueueForBoard(uint16_t source, uint16_t destination, const TarvoFramework::ByteArray &data,
                       const char *what);
  void CarryOutDeferredWork();
  // The end-of-file check shared by the two write handlers.
  Outcome WriteFileEOFCheck(uint16_t address, StorageController &store,
                            const StorageController::FileState &state, uint32_t offset,
                            uint32_t length);
  // Both file lists; with removeFailed a file that fails its check is removed.
  template <class Record>
  Outcome ListFiles(const FCCMessage::_CMD_FMT_1C_ &record,
                    FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ &header, std::vector<Record> &records,
                    bool removeFailed);
  static void FillListRecord(const StorageController::FileState &state,
                             FCCMessage::_ACK_FILE_LIST_RECORD_ &record);
  static void FillListRecord(const StorageController::FileState &state,
                             FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_ &record);

  // The board's level-2 short record of alarm reports and start-up telemetry, and the board
  // address they go to.
  static constexpr uint8_t reportRecordType = 0x71;
  static constexpr uint16_t reportAddress = 2;

  // The generic acknowledgement word, then the body as a short record of the report type.
  static TarvoFramework::ByteArray ShortRecordForBoard(const TarvoFramework::ByteArray &body);

  TarvoFramework::Logger &logger;

  // Set and cleared on the link thread; atomic so that others may look.
  std::atomic<bool> halt{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> deferredStartupTelemetry{true};
  std::deque<std::shared_ptr<FileIDQueueMember>> workQueue;

  // Written by event threads (GPS samples) and the link thread (status requests).
  LastPosition position{[this](double latitude, double longitude) {
    TelemetrySubsystem::SavePosition(latitude, longitude);
    AlarmSubsystem::SavePosition(latitude, longitude);
  }};

  // The three waits for the board's acknowledgement.
  enum class AwaitKind { SetParam, ExecFCC, WCS };
  // Registers the queue before the message goes out, so that no quick answer is missed, then
  // starts the wait. A message too long for the board link's frame is refused (BadParameter);
  // one the board never takes (dropped or flushed) ends its wait at once.
  void SendAndAwait(const MessagePtr &message, AwaitKind kind, uint32_t transactionNumber,
                    const std::string &requester, const std::string &transactionID);
  void Await(AwaitKind kind, uint32_t transactionNumber, const MessageQueuePtr &queue,
             const std::string &requester, const std::string &transactionID, unsigned timeoutMs);
  // The result text of a matching acknowledgement; empty for a message to wait on.
  std::string DecodeAcknowledgement(AwaitKind kind, const char *name, uint32_t transactionNumber,
                                    const PayloadMessage &message);
  bool SetParam(const std::vector<std::string> &tokens, const std::string &requester,
                const std::string &transactionID);
  bool ExecFCC(const std::vector<std::string> &tokens, const std::string &requester,
               const std::string &transactionID);
  bool FloatReboot(const std::vector<std::string> &tokens, std::string &result);
  bool LightOffTest(std::string &result);
  bool WriteConsole(const std::string &command, const std::string &requester,
                    const std::string &transactionID);
  // The level-1 command message for the board: generic acknowledgement with format, then the
  // level-2 bytes.
  MessagePtr CommandForBoard(const TarvoFramework::ByteArray &level2);

  TarvoFramework::SignalConnection gpsConnection;
  TarvoFramework::SignalConnection addressedConnection;
  TarvoFramework::SignalConnection incomingConnection;

  // Set-parameter table entries by lower-cased name; the last entry wins.
  std::map<std::string, const SetParamInfo *> paramsByName;

  struct RegisteredQueue {
    explicit RegisteredQueue(MessageQueuePtr queue)
        : queue(std::move(queue)), drops("The acknowledgement queue of a waiting command",
                                         maxQueuedAcknowledgements, "messages") {}
    MessageQueuePtr queue;
    TarvoFramework::DropEpisode drops;
  };
  std::recursive_mutex queuesMutex;
  std::list<RegisteredQueue> messageQueues;

  std::mutex awaitsMutex;
  std::list<std::future<void>> awaits; // joined at destruction
  std::atomic<unsigned> commandTimeoutMs{commandAckTimeoutMs};
  std::atomic<unsigned> consoleTimeoutMs{consoleAckTimeoutMs};
};

} // namespace Brinewright::Hostlink
