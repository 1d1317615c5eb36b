#pragma once

#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include "all.hh"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Brinewright {
namespace Tidings {

// Sends a command to another program's ICommandable::SendCommand under a
// fresh transaction ID and lets the caller wait, with a time limit, until the
// command is complete. Each call is tracked by a wait object. A command that
// completes asynchronously is completed by the "CommandComplete" event that
// carries its requester and transaction ID, received through the program's
// transceiver (which must receive events); an unsuccessful one completes its
// wait with an error. The invoker is its own (recursive) lock, which guards
// the counter and the pending calls and is never held during a remote call.
class AsynchronousCommandInvoker : public TarvoFramework::LockableConceptMutex {
public:
  class Timeout : public std::runtime_error {
  public:
    explicit Timeout(const std::string &message) : std::runtime_error(message) {}
  };
  // For users of the invoker; no operation of it raises this.
  class Shutdown : public std::runtime_error {
  public:
    explicit Shutdown(const std::string &message) : std::runtime_error(message) {}
  };

  // Collects the results of one call and reports its completion. Its own
  // lock guards its fields; the signal fires outside it, on the thread that
  // completes the call.
  class InvokeWaitObject {
  public:
    typedef std::list<CORBA::Any> Results;
    typedef boost::signals2::signal<void(
        InvokeWaitObject &, const CORBA::Any &result, const std::type_info *exceptionType,
        const std::string &exceptionName, const std::string &message, bool complete)>
        CompletionSignal;

    InvokeWaitObject();
    virtual ~InvokeWaitObject();
    InvokeWaitObject(const InvokeWaitObject &) = delete;
    InvokeWaitObject &operator=(const InvokeWaitObject &) = delete;

    // The results so far once the call is complete. An error completion ends
    // the wait with std::runtime_error, except for the IDL exceptions that
    // leave the command's outcome open (CommFailure, NotReady,
    // TooManyConcurrentCommands, UnavailableInPowerOffState,
    // WillCompleteAsynchronously), after which the wait goes on; Timeout when
    // the time runs out.
    virtual Results AwaitCompletion(float seconds);
    // Only while pending: keeps the result and, when complete, ends the call.
    virtual void Complete(const CORBA::Any &result, bool complete);
    // Only while pending: records the failure and ends the call.
    virtual void CompleteWithError(CORBA::Exception &e);
    virtual void CompleteWithError(const std::exception &e);
    virtual std::string GetTransactionID() const;
    // Starts a new call: empties the completion latch, keeps the ID, forgets
    // earlier results and failures.
    virtual void ResetWaitable(const std::string &transactionID);

    virtual TarvoFramework::SignalConnection
    SubscribeCompletion(const CompletionSignal::slot_type &slot);

  private:
    void RecordError(const std::type_info &type, const std::string &name,
                     const std::string &message);

    CompletionSignal completionSignal;
    mutable std::recursive_mutex mutex;
    TarvoFramework::Semaphore completion;
    std::string transactionID;
    const std::type_info *exceptionType = nullptr;
    std::string exceptionName;
    std::string exceptionMessage;
    Results results;
    bool pending = false;
  };

  typedef boost::shared_ptr<InvokeWaitObject> WaitPtr;

  // Transaction IDs are "<prefix>:<address of this invoker>:<counter>", so
  // that two invokers of one process never share one.
  AsynchronousCommandInvoker(TarvoFramework::IObjectBroker &broker, EventTransceiver &transceiver,
                             const std::string &requester, const std::string &prefix);
  ~AsynchronousCommandInvoker() override;

  // Connects to the transceiver's "CommandComplete" events; call it before
  // the first Invoke whose command may complete asynchronously.
  void Initialize();

  std::string NextTransID();
  void UnlinkTransID(const std::string &transactionID);

  Tarvo::ICommandable_var GetCommandable(const std::string &serverName,
                                         const std::string &serverKind);
  Tarvo::ICommandable_var GetCommandableFromIOR(const std::string &ior);

  // Sends the command under a new transaction ID; the wait object (created
  // here when empty) learns the outcome. Raises only what resolving the
  // target raises.
  void Invoke(const CORBA::Any &command, Tarvo::ICommandable_ptr target, WaitPtr wait);
  void Invoke(const std::string &command, Tarvo::ICommandable_ptr target, WaitPtr wait);
  void InvokeIOR(const CORBA::Any &command, const std::string &ior, WaitPtr wait);
  void InvokeIOR(const std::string &command, const std::string &ior, WaitPtr wait);
  void Invoke(const CORBA::Any &command, const std::string &serverName,
              const std::string &serverKind, WaitPtr wait);
  void Invoke(const std::string &command, const std::string &serverName,
              const std::string &serverKind, WaitPtr wait);

protected:
  static CORBA::Any TextCommand(const std::string &command);
  // On the ORB thread that delivers the event.
  void OnCommandComplete(const IEventBase &event);

  TarvoFramework::IObjectBroker &broker;
  EventTransceiver &transceiver;
  std::string requester;
  std::string transactionPrefix;
  long counter = 1;
  std::map<std::string, WaitPtr> pendingCalls;
  TarvoFramework::SignalConnection completionConnection;
};

} // namespace Tidings
} // namespace Brinewright
