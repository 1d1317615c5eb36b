#pragma once

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/server/SensorControllerMultipleLinesCmd.h"
#include "Tidings/server/SensorControllerTrace.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/cmdtext/CmdOutputFormatterCF.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <exception>
#include <locale>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The controller every driver is built from: command text becomes one command
// object, which runs on the controller's single worker thread, one command at
// a time in arrival order. A request without a complete identity waits for
// its command and gets the result text; one with both requester and
// transaction ID gets ReturnsAsynchronously at once, and the result follows
// through the command-complete signals, fired on the worker thread.
//
// A driver derives its controller from an instance of this template,
// implements its own operations and ParseCommand, and may override
// GetDefaultOutputFormatter, Initialize, Shutdown, OnGPSSampleEvent and
// OnShutdownEvent (overrides of Initialize and Shutdown call these). Call
// Shutdown before destroying a controller whose worker runs.
//
// Lock order: the program's firing lock (held while it delivers the GPS and
// shutdown signals), then the worker's firing mutex (held while a command
// runs), then the controller's mutex. The controller's mutex guards only the
// controller's own fields and is never held while subscribing, starting or
// stopping the worker, or firing a signal, so a shutdown event that arrives
// while the controller initialises cannot deadlock it. A command must not take
// the program's firing lock: Shutdown, run by the shutdown event under that
// lock, waits for the worker.
template <class ControllerBase0, class CommandBase, class CommandID, class Exceptions>
class SensorController : public ControllerBase0 {
public:
  typedef typename ControllerBase0::ParsingContext ParsingContext;
  typedef boost::shared_ptr<CommandBase> CommandPtr;
  typedef TarvoFramework::QueueWorker<CommandPtr> CommandWorker;
  typedef SensorControllerMultipleLinesCmd<ControllerBase0, CommandBase, CommandID, Exceptions>
      MultipleLinesCmd;
  typedef boost::signals2::signal<void(const CommandID &, const std::string &)>
      CommandCompleteSignal;
  typedef boost::signals2::signal<void(const CommandID &, const std::string &, bool)>
      CommandCompleteSignal2;
  typedef TarvoFramework::SignalSubscriber<boost::signals2::signal<void(const GPSSampleEvent &)>>
      GPSSampleSubscriber;
  typedef TarvoFramework::SignalSubscriber<boost::signals2::signal<void()>> ShutdownSubscriber;

  // Either subscriber may be empty when the program does not handle its event.
  SensorController(TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                   const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                   const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber)
      : broker(broker), logger(logger), gpsSubscriber(gpsSubscriber),
        shutdownSubscriber(shutdownSubscriber) {}

  // Does not shut down: releasing the last reference to a running worker does.
  virtual ~SensorController() = default;

  // Starts the worker thread, then subscribes to the program's signals.
  virtual void Initialize() {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      CheckNotInitialized();
    }
    // The worker first: a shutdown event that arrives as soon as the
    // subscriptions exist finds a running controller to shut down.
    auto started = boost::make_shared<CommandWorker>(0); // unbounded: appends never wait
    TarvoFramework::SignalConnection workItem = started->SubscribeWorkItemProcessed(
        [this](CommandWorker &w, const CommandPtr &command) { OnProcessCommand(w, command); });
    try {
      started->Initialize();
    } catch (...) {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      DropProgramSignals();
      throw;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      CheckNotInitialized();
      worker = started;
      workItemConnection = workItem;
      initialized = true;
    }
    try {
      KeepProgramSubscriptions(SubscribeProgramSignals());
    } catch (...) {
      Shutdown();
      throw;
    }
  }

  virtual bool Initialized() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return initialized;
  }

  // Stops taking commands and releases the blocking callers whose commands
  // have not started: they get NotReady and their commands are dropped, never
  // run (so a queue behind a stalled instrument cannot keep the ORB's threads,
  // and with them the program, from shutting down). Then the worker runs every
  // other command queued so far, firing their completions, and is joined; the
  // caller of a command already running gets its result. A second call does
  // nothing.
  virtual void Shutdown() {
    boost::shared_ptr<CommandWorker> stopping;
    TarvoFramework::SignalConnection workItem, gps, shutdown;
    boost::shared_ptr<GPSSampleSubscriber> gpsSub;
    boost::shared_ptr<ShutdownSubscriber> shutdownSub;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      if (!initialized)
        return;
      initialized = false;
      for (auto &entry : blockingWaits) {
        BlockingWait &wait = *entry.second;
        if (wait.started || wait.completed)
          continue;
        wait.cancelled = true;
        wait.released.Post();
      }
      gps.swap(gpsConnection);
      shutdown.swap(shutdownConnection);
      gpsSub.swap(gpsSubscriber);
      shutdownSub.swap(shutdownSubscriber);
      workItem.swap(workItemConnection);
      stopping.swap(worker);
    }
    // Outside the lock, so that a signal being delivered cannot block on it.
    ReleaseSubscription(gpsSub, gps, "GPS sample");
    ReleaseSubscription(shutdownSub, shutdown, "shutdown");
    // The work-item slot stays connected until the queue is drained.
    stopping->Shutdown();
  }

  // The text of one request: parsed, queued and answered (blocking) or
  // announced later (ReturnsAsynchronously). Runs on ORB request threads.
  virtual std::string SendCommand(ParsingContext &context) {
    SensorControllerTrace trace(logger);
    trace.front << "SendCommand command='" << context.commandText << "' requester='"
                << context.commandID.GetRequester() << "' transactionID='"
                << context.commandID.GetTransactionID() << "'";
    trace.Enter();
    if (!Initialized()) {
      trace.tail << "NotReady(Not initialized)";
      throw typename Exceptions::NotReady(NotInitializedText());
    }
    try {
      CommandPtr command = ParseCommandBuffer(context);
      boost::shared_ptr<TarvoFramework::CmdOutputFormatterBase> formatter =
          formatterFactory.Create(GetDefaultOutputFormatter());
      formatter->SetCommandName(context.commandText);
      command->SetOutputFormatter(formatter);
      if (!EnqueueCommand(command, false))
        throw typename Exceptions::ReturnsAsynchronously("Command will return asynchronously");
      std::string result;
      command->ActionWait(result);
      trace.tail << "'" << result << "'";
      return result;
    } catch (const std::exception &e) {
      trace.tail << "Caught " << SensorControllerTypeName(typeid(e)) << "(" << e.what() << ")";
      throw;
    }
  }

  // The connection ends when the returned object is released.
  virtual TarvoFramework::SignalConnection
  SubscribeCommandComplete(const typename CommandCompleteSignal::slot_type &slot) {
    return TarvoFramework::GenericSubscribe(commandCompleteSignal, slot);
  }
  virtual TarvoFramework::SignalConnection
  SubscribeCommandComplete2(const typename CommandCompleteSignal2::slot_type &slot) {
    return TarvoFramework::GenericSubscribe(commandCompleteSignal2, slot);
  }

  // Queues the command; a blocking one (by the flag or by its identity) is
  // waited for, and its recorded failure raised. False when the command will
  // complete later on the worker thread.
  virtual bool EnqueueCommand(const CommandPtr &command, bool blocking) {
    if (!blocking)
      blocking = command->IsBlocking();
    boost::shared_ptr<CommandWorker> target;
    boost::shared_ptr<BlockingWait> wait;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      if (!initialized)
        throw typename Exceptions::NotReady(NotInitializedText());
      target = worker;
      if (blocking) {
        wait = boost::make_shared<BlockingWait>();
        blockingWaits[command.get()] = wait;
      }
    }
    try {
      target->EnqueueWorkItem(command, true);
    } catch (const TarvoFramework::QueueWorkerBase::NotInitialized &) {
      ForgetWait(command);
      throw typename Exceptions::NotReady(NotInitializedText());
    } catch (const TarvoFramework::QueueWorkerBase::ShutdownRequested &) {
      ForgetWait(command);
      throw typename Exceptions::NotReady(NotInitializedText());
    }
    if (!blocking)
      return false;
    const TarvoFramework::StopWait &stop = broker.Stop();
    if (!stop.Acquire(wait->released, TarvoFramework::StopWait::Clock::time_point::max())) {
      CancelAtStop(*wait);
      // The command runs: its own waits end at the stop, so its result comes; only the stop's
      // deadline keeps the caller from it.
      if (!TarvoFramework::StopWait().Acquire(wait->released, stop.Deadline())) {
        ForgetWait(command);
        throw typename Exceptions::NotReady(
            "The program's stop ended before the command did: it goes on without its caller (" +
            TypeName() + ")");
      }
    }
    if (Cancelled(*wait)) // the worker drops the command and its record
      throw typename Exceptions::NotReady("Shut down before the command ran (" + TypeName() + ")");
    ForgetWait(command);
    std::string scratch;
    command->ActionWait(scratch);
    return true;
  }

  // Subscribes to the program's signals without starting the worker; false
  // (both subscribers dropped) when a subscription fails.
  virtual bool TryInitialize() {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      CheckNotInitialized();
    }
    try {
      const ProgramSubscriptions subscriptions = SubscribeProgramSignals();
      std::lock_guard<std::recursive_mutex> lock(mutex);
      gpsConnection = subscriptions.gps;
      shutdownConnection = subscriptions.shutdown;
      return true;
    } catch (const std::exception &e) {
      Log(TarvoFramework::Logger::LT_WARNING,
          TypeName() + "::TryInitialize could not subscribe: " + e.what());
      std::lock_guard<std::recursive_mutex> lock(mutex);
      DropProgramSignals();
      return false;
    }
  }

  // Drivers keep the last position here.
  virtual void OnGPSSampleEvent(const GPSSampleEvent &) {}

  // The worker thread's handler: runs the command and, for an asynchronous
  // one, fires the completions. Nothing raised here leaves it.
  virtual void OnProcessCommand(CommandWorker &, const CommandPtr &command) {
    SensorControllerTrace trace(logger);
    trace.front << "OnProcessCommand " << SensorControllerTypeName(typeid(*command));
    trace.Enter();
    if (!StartCommand(command)) {
      trace.tail << "Dropped: its caller was released by Shutdown";
      return;
    }
    std::string result;
    bool failed = false;
    try {
      command->Execute();
    } catch (const std::exception &e) {
      trace.tail << "Caught " << SensorControllerTypeName(typeid(e)) << " (" << e.what() << ")";
      failed = true;
    } catch (...) {
      trace.tail << CaughtOther();
      failed = true;
    }
    if (failed) {
      // Recorded in the command, so that a waiting caller gets the failure
      // rather than an output that looks complete.
      result = trace.tail.str();
      Guarded("recording the failure", [&] { command->Abort(result); });
    }
    Guarded("completing the command", [&] { command->SignalComplete(); });
    ReleaseWait(command);

    if (!command->IsBlocking()) {
      if (!failed) {
        try {
          command->ActionWait(result);
          trace.tail << "'" << result << "'";
        } catch (const std::exception &e) {
          trace.tail << "Caught " << SensorControllerTypeName(typeid(e)) << " (" << e.what() << ")";
          if (!command->GetOutputFormatter())
            result = trace.tail.str();
          failed = true;
        } catch (...) {
          trace.tail << CaughtOther();
          if (!command->GetOutputFormatter())
            result = trace.tail.str();
          failed = true;
        }
      }
      // Also after a failed Execute, so that the requester is never left waiting.
      const bool success = !failed && command->GetSuccessFlag();
      const CommandID &id = command->GetCompletionParams();
      Guarded("firing the command completion", [&] {
        commandCompleteSignal(id, result);
        commandCompleteSignal2(id, result, success);
      });
    }
    if (!command->GetOutputFormatter() && result.empty())
      result = "Success";
    if (!failed && trace.tail.str().empty())
      trace.tail << result;
  }

  virtual void OnShutdownEvent() { Shutdown(); }

  std::string GetDefaultOutputFormatter() const override { return "xml"; }

  // One line goes to ParseCommand as received; several lines (split at every
  // carriage return and line feed) become one multi-line command.
  CommandPtr ParseCommandBuffer(ParsingContext &context) override {
    const std::string trimmed =
        boost::algorithm::trim_copy(context.commandText, std::locale::classic());
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, trimmed, boost::algorithm::is_any_of("\r\n"),
                            boost::algorithm::token_compress_off);
    CommandPtr command = pieces.size() == 1
                             ? this->ParseCommand(context, false)
                             : MultipleLinesCmd::Parse(*this, pieces, context, logger);
    if (!command)
      throw std::logic_error(TypeName() + "::ParseCommand returned no command for '" +
                             context.commandText + "'");
    command->SetCompletionParams(context.commandID);
    return command;
  }

  // Drivers override this with their keyword and verbs.
  CommandPtr ParseCommand(ParsingContext &context, bool /*internal*/) override {
    TarvoFramework::CmdLineParser parser(context.commandText);
    throw std::invalid_argument(TypeName() +
                                "::Parse: unrecognized command: " + context.commandText);
  }

protected:
  // Queues a command of the controller's own (one a returned line needs, say) as a
  // requester's that nobody waits for; at a stop, when nothing is to be started, it is only
  // logged.
  void EnqueueOwnCommand(const std::string &text, const std::string &requester) {
    try {
      const CommandID id(requester, "---");
      ParsingContext context(*this, text, id);
      CommandPtr command = this->ParseCommand(context, true);
      command->SetCompletionParams(id);
      boost::shared_ptr<TarvoFramework::CmdOutputFormatterBase> formatter =
          formatterFactory.Create(GetDefaultOutputFormatter());
      formatter->SetCommandName(text);
      command->SetOutputFormatter(formatter);
      EnqueueCommand(command, false);
    } catch (const std::exception &e) {
      Log(TarvoFramework::Logger::LT_WARNING, "Could not queue '" + text + "': " + e.what());
    }
  }

  // How a blocking caller waits: released by the worker once its command is
  // complete, or by Shutdown.
  struct BlockingWait {
    TarvoFramework::Semaphore released{0, false};
    // Guarded by the controller's mutex.
    bool started = false;   // taken by the worker
    bool completed = false; // the caller may collect the result
    bool cancelled = false; // released by Shutdown before it started: never runs
  };

  std::string TypeName() const { return SensorControllerTypeName(typeid(*this)); }
  std::string NotInitializedText() const { return "Not initialized (" + TypeName() + ")"; }

  void Log(TarvoFramework::Logger::LogType type, const std::string &text) {
    TarvoFramework::Logger::Locked locked(logger);
    locked->Write(type, text.c_str());
  }

  mutable std::recursive_mutex mutex;
  TarvoFramework::IObjectBroker &broker;
  TarvoFramework::Logger &logger;
  bool initialized = false;
  TarvoFramework::CmdOutputFormatterCF formatterFactory;
  CommandCompleteSignal commandCompleteSignal;
  CommandCompleteSignal2 commandCompleteSignal2;
  boost::shared_ptr<GPSSampleSubscriber> gpsSubscriber;
  boost::shared_ptr<ShutdownSubscriber> shutdownSubscriber;
  TarvoFramework::SignalConnection gpsConnection;
  TarvoFramework::SignalConnection shutdownConnection;
  boost::shared_ptr<CommandWorker> worker;
  TarvoFramework::SignalConnection workItemConnection;
  std::map<const CommandBase *, boost::shared_ptr<BlockingWait>> blockingWaits;

private:
  void CheckNotInitialized() const {
    if (initialized)
      throw std::runtime_error("Unexpected call to " + TypeName() +
                               "::Initialize when already initialized");
  }

  struct ProgramSubscriptions {
    boost::shared_ptr<GPSSampleSubscriber> gpsSubscriber;
    boost::shared_ptr<ShutdownSubscriber> shutdownSubscriber;
    TarvoFramework::SignalConnection gps;
    TarvoFramework::SignalConnection shutdown;
  };

  // Called without the mutex: the subscribers take the program's firing lock,
  // which comes before it.
  ProgramSubscriptions SubscribeProgramSignals() {
    ProgramSubscriptions subscriptions;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      subscriptions.gpsSubscriber = gpsSubscriber;
      subscriptions.shutdownSubscriber = shutdownSubscriber;
    }
    if (subscriptions.gpsSubscriber)
      subscriptions.gps = subscriptions.gpsSubscriber->Subscribe(
          [this](const GPSSampleEvent &sample) { OnGPSSampleEvent(sample); });
    if (subscriptions.shutdownSubscriber)
      subscriptions.shutdown =
          subscriptions.shutdownSubscriber->Subscribe([this] { OnShutdownEvent(); });
    return subscriptions;
  }

  // Keeps the subscriptions unless a shutdown came first, which they then
  // follow into release.
  void KeepProgramSubscriptions(ProgramSubscriptions subscriptions) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      if (initialized) {
        gpsConnection = subscriptions.gps;
        shutdownConnection = subscriptions.shutdown;
        return;
      }
    }
    ReleaseSubscription(subscriptions.gpsSubscriber, subscriptions.gps, "GPS sample");
    ReleaseSubscription(subscriptions.shutdownSubscriber, subscriptions.shutdown, "shutdown");
  }

  void DropProgramSignals() {
    shutdownConnection.reset();
    gpsConnection.reset();
    shutdownSubscriber.reset();
    gpsSubscriber.reset();
  }

  template <class Subscriber>
  void ReleaseSubscription(const boost::shared_ptr<Subscriber> &subscriber,
                           TarvoFramework::SignalConnection &connection, const char *what) {
    Guarded(std::string("releasing the ") + what + " subscription", [&] {
      if (subscriber)
        subscriber->Release(connection);
      connection.reset();
    });
  }

  // False when the command's caller was released by Shutdown: it must not run.
  bool StartCommand(const CommandPtr &command) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = blockingWaits.find(command.get());
    if (found == blockingWaits.end())
      return true;
    if (found->second->cancelled) {
      blockingWaits.erase(found);
      return false;
    }
    found->second->started = true;
    return true;
  }

  bool Cancelled(const BlockingWait &wait) const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return wait.cancelled;
  }

  void ReleaseWait(const CommandPtr &command) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto found = blockingWaits.find(command.get());
    if (found == blockingWaits.end())
      return;
    found->second->completed = true;
    found->second->released.Post();
  }

  // The program stops while a blocking caller waits: a command not started yet never runs,
  // and its caller is answered at once.
  void CancelAtStop(BlockingWait &wait) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (wait.started || wait.completed || wait.cancelled)
      return;
    wait.cancelled = true; // StartCommand drops it and its record
    throw typename Exceptions::NotReady("The program is stopping: the command will not run (" +
                                        TypeName() + ")");
  }

  void ForgetWait(const CommandPtr &command) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    blockingWaits.erase(command.get());
  }

  // Runs an action whose failure must not end the calling thread; the
  // failure is logged.
  template <class Action> void Guarded(const std::string &activity, Action action) {
    try {
      action();
    } catch (const std::exception &e) {
      Log(TarvoFramework::Logger::LT_ERROR, TypeName() + ": failure while " + activity + ": " +
                                                SensorControllerTypeName(typeid(e)) + " (" +
                                                e.what() + ")");
    } catch (...) {
      // A peer that is gone or stopped (TRANSIENT, TIMEOUT) while publishing, say.
      Log(TarvoFramework::Logger::LT_ERROR, TypeName() + ": failure while " + activity + ": " +
                                                TarvoFramework::DescribeCaughtException());
    }
  }

  // What the trace notes of an exception that is no std::exception: a CORBA one by its
  // decoded cause, anything else as unknown. Only inside a catch block.
  static std::string CaughtOther() {
    try {
      throw;
    } catch (CORBA::Exception &) {
      return "Caught " + TarvoFramework::DescribeCaughtException();
    } catch (...) {
      return "Caught unknown exception";
    }
  }
};

} // namespace Tidings
} // namespace Brinewright
