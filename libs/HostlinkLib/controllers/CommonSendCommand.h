#pragma once

#include "HostlinkLib/controllers/AlarmSubsystem.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/files/TempFile.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"
#include "TarvoFramework/values/ByteArray.h"

#include "Tidings/TidingsFwd.h"

#include <boost/shared_ptr.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {

class HostlinkController_Config;
class LocalTransactionCounter;

// The text commands common to both board-link controllers: GETMODULES (the registry's
// programs), RUNSHELL (a shell command in the background), tar archives handed to the
// configured processing command, and alarm and event reports for the board (SendAlarmSet,
// SendAlarmCleared, SendAlarmEvent, SendEvent). Every other command goes to
// HandleAdditionalCommands.
//
// One background command runs at a time; its output (up to the configured maximum) and exit
// status come back to the requester as a command-complete event.
//
// Threads and locks. ORB threads run SendCommand: they start a background command, queue a
// GETMODULES listing or send an alarm report; each listing runs on a thread of its own and
// asks the registry; the executor's background thread delivers the command's output
// (APEReport) and its end (APEExit), which sends the completion event. Locks:
// - executorMutex guards the executor's creation and its two subscriptions; taken alone;
// - the executor's own lock is held by StartBackground for the test that nothing runs, the
//   reset of the background data, the preparation (an archive written to its temporary file)
//   and the start; the executor fires its signals without it;
// - backgroundMutex guards the background data and its two flags, and is held while the
//   completion event is queued (TransmitEvent never waits on the event manager); the stop's
//   wait for that completion (EndBackgroundCommand) waits on completionQueued under it;
// - listingsMutex guards the list of listing threads, which never take it; the destructor
//   takes the list under it and waits for them without it;
// - the alarm part's saved position guards itself, its lock taken alone.
// Order: the executor's lock, then backgroundMutex. No lock is held during a remote call: the
// listings ask the registry with none held, and the output slot kills an overflowing command
// only once it has let go of backgroundMutex.
class CommonSendCommand : public TarvoFramework::ICommandableBase, public AlarmSubsystem {
public:
  // What the running (or last) background command reports to.
  struct BackgroundProcessData {
    std::string requester;
    std::string transactionID;
    TarvoFramework::ByteArray output;
    boost::shared_ptr<TarvoFramework::TempFile> tempFile; // a received archive's copy

    void reset(const std::string &newRequester, const std::string &newTransactionID);
    // Keeps requester and transaction ID.
    void reset();
  };

  CommonSendCommand(TarvoFramework::IObjectBroker &broker, Tidings::EventTransceiver &transceiver,
                    TarvoFramework::Logger &logger, LocalTransactionCounter &transactions,
                    const HostlinkController_Config &settings, Tidings::RegistrarClient &registry);
  // Kills a running background command and waits for the GETMODULES listings.
  ~CommonSendCommand() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;
  // The controller's own commands: true when it knew the command (result set).
  virtual bool HandleAdditionalCommands(const std::string &command, const std::string &requester,
                                        const std::string &transactionID, std::string &result);

  // BadParameter naming the argument when the value is null or empty.
  void ThrowIfEmptyOrNull(const std::string &argumentName, const char *value);
  // TooManyConcurrentCommands while a background command runs or its completion is pending.
  void ThrowIfCommandExecuting();
  // Before the event link closes: a background command still running is ended (the stop has
  // signalled it already; otherwise the executor's kill), and its completion is awaited until
  // it is queued, within the executor's kill grace and a second, so that the requester hears
  // of it now or, from the spool, after the restart. A completion that does not come is told.
  void EndBackgroundCommand();

  // The GETMODULES listing, sent to the requester as a command-complete event.
  // Each of its calls to the registry waits at most listingCallTimeout (less once a stop has
  // begun), so that the destructor's wait for it has a bound.
  void DumpRegistrarConfig(const std::string &requester, const std::string &transactionID);
  static constexpr std::chrono::milliseconds listingCallTimeout{5000};
  void APEReport(TarvoFramework::AsynchronousProcessExecutor &executor,
                 const TarvoFramework::ByteArray &chunk, bool fromStdErr);
  void APEExit(TarvoFramework::AsynchronousProcessExecutor &executor, int resultCode);

protected:
  // BadParameter ("_command", message), logged at error unless log is false.
  [[noreturn]] void BadCommand(const std::string &message, bool log = true);

private:
  TarvoFramework::AsynchronousProcessExecutor &Executor();
  void GetModules(unsigned tokenCount, const char *requester, const char *transactionID);
  void RunShell(const std::string &shellText, const char *requester, const char *transactionID);
  void ProcessTarArchive(const TarvoFramework::ByteArray &archive, const char *requester,
                         const char *transactionID);
  // Under the executor's lock: the running test, the reset for the requester, then the
  // command line that prepare gives is started. A failure of prepare or of the start becomes
  // BadParameter naming what was attempted.
  void StartBackground(const char *requester, const char *transactionID,
                       const std::function<std::string()> &prepare, const char *attempted);
  void SendAlarm(const std::vector<std::string> &tokens, std::uint8_t alarmType);
  void SendComplete(const std::string &requester, const std::string &transactionID,
                    const CORBA::Any &result, const bool *success);

  TarvoFramework::IObjectBroker &broker;
  Tidings::RegistrarClient &registry;
  std::mutex executorMutex; // the executor's creation
  boost::shared_ptr<TarvoFramework::AsynchronousProcessExecutor> executor;
  TarvoFramework::SignalConnection exitConnection;
  TarvoFramework::SignalConnection reportConnection;
  std::mutex backgroundMutex; // the background data and the two flags below
  BackgroundProcessData background;
  // From the start of a background command until its completion event is sent, so that no
  // new command resets the data between the child's end and that event.
  bool completionPending = false;
  std::condition_variable completionQueued; // completionPending cleared

  // The running command has been killed for too much output.
  bool overflowKilled = false;
  std::mutex listingsMutex;
  std::list<std::future<void>> listings; // GETMODULES threads, joined at destruction
};

} // namespace Brinewright::Hostlink
