/*
 * Sends commands to ICommandable servers and hands the outcome to a wait object, whether it comes
 * with the reply or later in a "CommandComplete" event. Invoke files the wait object in
 * pendingCalls under a new transaction ID, and OnCommandComplete uses that ID to find it again.
 * Initialize must run before commands that finish asynchronously, or their events are not heard.
 * The invoker's lock guards the pending calls and the counter, while each wait object has its own
 * mutex for its results and error. Failures during the call itself are recorded in the wait object
 * and surface in AwaitCompletion.
 */
#include "Tidings/transport/AsynchronousCommandInvoker.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <cmath>
#include <cstdint>

namespace Brinewright {
namespace Tidings {

namespace {

// IDL exceptions after which the command may still complete, so a waiter
// woken by one of them goes on waiting.
bool LeavesOutcomeOpen(const std::type_info &type) {
  // Compares exact types, so an exception derived from one of these does not match and ends the
  // wait.
  return type == typeid(Tarvo::CommFailure) || type == typeid(Tarvo::NotReady) ||
         type == typeid(Tarvo::TooManyConcurrentCommands) ||
         type == typeid(Tarvo::UnavailableInPowerOffState) ||
         type == typeid(Tarvo::WillCompleteAsynchronously);
}

// What every program publishes when an asynchronous command ends.
const char *const commandCompleteName = "CommandComplete";
const EventType commandCompleteType("SendCommandCompleteEvent", "Brinewright-Pelm");

} // namespace

// ---- InvokeWaitObject -------------------------------------------------------

AsynchronousCommandInvoker::InvokeWaitObject::InvokeWaitObject() : completion(1, false) {}

AsynchronousCommandInvoker::InvokeWaitObject::~InvokeWaitObject() = default;

std::string AsynchronousCommandInvoker::InvokeWaitObject::GetTransactionID() const {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  return transactionID;
}

void AsynchronousCommandInvoker::InvokeWaitObject::ResetWaitable(const std::string &id) {
  std::lock_guard<std::recursive_mutex> lock(mutex);
  // Takes back a post left by an earlier use that nobody awaited; otherwise the next
  // AwaitCompletion would return at once, before the new command has a result.
  while (completion.TryWait()) {
  }
  transactionID = id;
  exceptionType = nullptr;
  exceptionName.clear();
  exceptionMessage.clear();
  results.clear();
  pending = true;
}

// A partial result is stored and signalled but wakes no waiter: after Complete(a, false) and
// Complete(b, true), AwaitCompletion returns both a and b. Once the final outcome is in, further
// calls are dropped without a signal, so a reply and an event for the same command cannot both
// count.
void AsynchronousCommandInvoker::InvokeWaitObject::Complete(const CORBA::Any &result,
                                                            bool complete) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!pending)
      return;
    results.push_back(result);
    if (complete) {
      pending = false;
      completion.Post();
    }
  }
  // Emitted after the mutex is released, so a slow slot does not block other threads that use this
  // object.
  completionSignal(*this, result, nullptr, "", "", complete);
}

void AsynchronousCommandInvoker::InvokeWaitObject::CompleteWithError(CORBA::Exception &e) {
  // typeid on the reference yields the dynamic type, which LeavesOutcomeOpen compares later.
  RecordError(typeid(e), e._name(), "");
}

void AsynchronousCommandInvoker::InvokeWaitObject::CompleteWithError(const std::exception &e) {
  RecordError(typeid(e), RunTimeTypeName(typeid(e)), e.what());
}

void AsynchronousCommandInvoker::InvokeWaitObject::RecordError(const std::type_info &type,
                                                               const std::string &name,
                                                               const std::string &message) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!pending)
      return;
    // A type_info lives until the program ends, so the bare pointer stays valid after the
    // exception object is gone.
    exceptionType = &type;
    exceptionName = name;
    exceptionMessage = message;
    pending = false;
    // The waiter must learn of the failure now, not at its time-out.
    completion.Post();
  }
  completionSignal(*this, CORBA::Any(), &type, name, message, true);
}

AsynchronousCommandInvoker::InvokeWaitObject::Results
AsynchronousCommandInvoker::InvokeWaitObject::AwaitCompletion(float seconds) {
  const double start = TarvoFramework::GetSystemUpTimeSecondsDouble();
  for (;;) {
    // Recomputed in each pass, so a wake-up that settles nothing does not extend the limit: with 2
    // seconds given and a wake-up after 0.5, the next wait is 1500 ms. Rounding up turns a
    // remaining 0.4 ms into 1 ms instead of a busy loop of zero waits.
    const double remaining = seconds - (TarvoFramework::GetSystemUpTimeSecondsDouble() - start);
    const unsigned milliseconds =
        remaining > 0 ? static_cast<unsigned>(std::ceil(remaining * 1000)) : 0;
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    if (stop.AcquireFor(completion, std::chrono::milliseconds(milliseconds))) {
      std::lock_guard<std::recursive_mutex> lock(mutex);
      if (!exceptionType)
        return results;
      // Only the type, name and text were kept, not the exception itself, so callers get a
      // runtime_error whatever was raised.
      if (!LeavesOutcomeOpen(*exceptionType))
        throw std::runtime_error("Re-throwing " + exceptionName + " exception: " +
                                 exceptionMessage + " (rethrown as runtime_error)");
    }
    // Looked at after the acquisition, so a result obtained in this pass is returned even when a
    // stop has been requested.
    if (stop.Requested()) // unwound as a time-out: the outcome stays open
      throw Timeout("Wait for asynchronous completion of ICommandable::SendCommand ended by the "
                    "program's stop");
    // Uses the value from before the wait, so an expired limit still gets one last poll with zero
    // milliseconds. A time-out does not clear pending: a later event can still complete the
    // object, and a second AwaitCompletion can fetch the result.
    if (remaining <= 0)
      throw Timeout("Wait for asynchronous completion of ICommandable::SendCommand timed out");
  }
}

TarvoFramework::SignalConnection AsynchronousCommandInvoker::InvokeWaitObject::SubscribeCompletion(
    const CompletionSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(completionSignal, slot);
}

// ---- AsynchronousCommandInvoker ---------------------------------------------

AsynchronousCommandInvoker::AsynchronousCommandInvoker(TarvoFramework::IObjectBroker &broker,
                                                       EventTransceiver &transceiver,
                                                       const std::string &requester,
                                                       const std::string &prefix)
    : broker(broker), transceiver(transceiver), requester(requester),
      transactionPrefix(
          prefix + ":" +
          TarvoFramework::ltos(static_cast<long>(reinterpret_cast<std::uintptr_t>(this)), 16) +
          ":") {}

AsynchronousCommandInvoker::~AsynchronousCommandInvoker() {
  std::lock_guard<AsynchronousCommandInvoker> lock(*this);
  // The slot captures this, so the subscription is dropped before the members it uses are
  // destroyed.
  completionConnection.reset();
}

void AsynchronousCommandInvoker::Initialize() {
  // Not exclusive: the program may read these events with the same class.
  transceiver.RegisterEventClassFactory(
      commandCompleteType,
      boost::make_shared<EventTransceiver::TEventClassFactory<SendCommandCompleteEvent>>(), false);
  // The factory above is chosen by event type, this signal by event name. The lock is taken only
  // afterwards, to store the connection, so the transceiver is not called with it held.
  TarvoFramework::SignalConnection connection = TarvoFramework::GenericSubscribe(
      transceiver.SignalForEventName(commandCompleteName),
      [this](EventTransceiver &, const IEventBase &event) { OnCommandComplete(event); });
  std::lock_guard<AsynchronousCommandInvoker> lock(*this);
  completionConnection = connection;
}

void AsynchronousCommandInvoker::OnCommandComplete(const IEventBase &event) {
  // The typed event, also when the program registered another class for it.
  SendCommandCompleteEvent converted(broker);
  // An event of another class is rebuilt through its structured form. The converted object sits at
  // function scope because completion may point to it until the end.
  const auto *completion = dynamic_cast<const SendCommandCompleteEvent *>(&event);
  if (!completion) {
    CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
    converted.InitFromStructuredEvent(structured.in());
    completion = &converted;
  }
  if (!completion->ContainsProperty(SendCommandCompleteEvent::transactionIDTag) ||
      !completion->ContainsProperty(SendCommandCompleteEvent::requesterTag) ||
      completion->Requester() != requester)
    return; // another caller's command
  const std::string id = completion->TransactionID();
  WaitPtr wait;
  {
    std::lock_guard<AsynchronousCommandInvoker> lock(*this);
    const auto found = pendingCalls.find(id);
    // The call has already ended, or the ID belongs to another invoker with the same requester
    // name.
    if (found == pendingCalls.end())
      return;
    // The shared pointer keeps the wait object alive once the lock is released and the entry
    // erased.
    wait = found->second;
  }
  // An event without the complete tag counts as final; only an explicit false marks a partial
  // result.
  const bool complete = !completion->ContainsProperty(SendCommandCompleteEvent::completeTag) ||
                        completion->Complete();
  // Failure ends the call whatever the complete flag says. The runtime_error is not among the open
  // outcomes, so AwaitCompletion throws it on.
  if (!completion->Successful()) {
    // A failed command must not look like a result.
    UnlinkTransID(id);
    const std::string text = completion->HasResult() ? completion->ResultVariantString() : "";
    wait->CompleteWithError(std::runtime_error("Command " + id + " failed: " + text));
    return;
  }
  CORBA::Any result;
  // A direct result wins over a result file, of which only the name is passed on as a string. With
  // neither, the waiter gets an empty Any.
  if (completion->HasResult())
    result = completion->Result().in();
  else if (completion->HasResultFile())
    result <<= completion->ResultFile().c_str();
  // Unlinked before the waiter wakes: it may reuse the object for a new command, and a repeated
  // event with the old ID must not complete that one. A partial result keeps the entry for the
  // events to come.
  if (complete)
    UnlinkTransID(id);
  wait->Complete(result, complete);
}

// Invoke calls this with the invoker's lock already held, so that lock has to be recursive. The
// prefix contains this object's address, which keeps the IDs of invokers living in one process
// apart; a counter going from 4 to 5 gives an ID ending in ":5".
std::string AsynchronousCommandInvoker::NextTransID() {
  std::lock_guard<AsynchronousCommandInvoker> lock(*this);
  ++counter;
  return transactionPrefix + std::to_string(counter);
}

void AsynchronousCommandInvoker::UnlinkTransID(const std::string &transactionID) {
  std::lock_guard<AsynchronousCommandInvoker> lock(*this);
  // Erasing an ID that is already gone does nothing, so the reply and the event may both unlink
  // it.
  pendingCalls.erase(transactionID);
}

Tarvo::ICommandable_var AsynchronousCommandInvoker::GetCommandable(const std::string &serverName,
                                                                   const std::string &serverKind) {
  return broker.GetNamedInstance<Tarvo::ICommandable_var, Tarvo::ICommandable>(
      serverName.c_str(), serverKind.c_str(), true);
}

Tarvo::ICommandable_var AsynchronousCommandInvoker::GetCommandableFromIOR(const std::string &ior) {
  return broker.GetObjectFromStringizedName<Tarvo::ICommandable_var, Tarvo::ICommandable>(
      ior.c_str());
}

CORBA::Any AsynchronousCommandInvoker::TextCommand(const std::string &command) {
  CORBA::Any any;
  any <<= command.c_str();
  return any;
}

void AsynchronousCommandInvoker::Invoke(const CORBA::Any &command, Tarvo::ICommandable_ptr target,
                                        WaitPtr wait) {
  std::string id;
  {
    std::lock_guard<AsynchronousCommandInvoker> lock(*this);
    // Without a wait object from the caller a private one is used, so the code below needs no null
    // checks; the outcome is then not visible to the caller.
    if (!wait)
      wait = boost::make_shared<InvokeWaitObject>();
    id = NextTransID();
    wait->ResetWaitable(id);
    // Filed before the command is sent, because the completion event can arrive before the call
    // has returned.
    pendingCalls[id] = wait;
  }
  // WillCompleteAsynchronously is itself a CORBA exception, so its handler must stay ahead of the
  // general one, which would end the call as failed.
  try {
    // The _var releases what it holds, so it gets a reference of its own and the caller keeps the
    // one passed in.
    Tarvo::ICommandable_var reference = Tarvo::ICommandable::_duplicate(target);
    TarvoFramework::ICommandableInvoker<Tarvo::ICommandable_var> invoker(reference);
    CORBA::Any_var result;
    invoker(command, requester.c_str(), id.c_str(), result.out());
    UnlinkTransID(id);
    wait->Complete(result.in(), true);
  } catch (const Tarvo::WillCompleteAsynchronously &) {
    // The result follows later; the call stays pending.
  } catch (CORBA::Exception &e) {
    UnlinkTransID(id);
    wait->CompleteWithError(e);
  } catch (const std::exception &e) {
    UnlinkTransID(id);
    wait->CompleteWithError(e);
  }
}

void AsynchronousCommandInvoker::Invoke(const std::string &command, Tarvo::ICommandable_ptr target,
                                        WaitPtr wait) {
  Invoke(TextCommand(command), target, wait);
}

void AsynchronousCommandInvoker::InvokeIOR(const CORBA::Any &command, const std::string &ior,
                                           WaitPtr wait) {
  // Resolved outside the try block of Invoke, so a failure here is thrown to the caller and the
  // wait object is neither reset nor completed.
  Tarvo::ICommandable_var target = GetCommandableFromIOR(ior);
  Invoke(command, target.in(), wait);
}

void AsynchronousCommandInvoker::InvokeIOR(const std::string &command, const std::string &ior,
                                           WaitPtr wait) {
  InvokeIOR(TextCommand(command), ior, wait);
}

void AsynchronousCommandInvoker::Invoke(const CORBA::Any &command, const std::string &serverName,
                                        const std::string &serverKind, WaitPtr wait) {
  // As with an IOR, a failed lookup goes straight to the caller. The _var holds the reference
  // until Invoke returns.
  Tarvo::ICommandable_var target = GetCommandable(serverName, serverKind);
  Invoke(command, target.in(), wait);
}

void AsynchronousCommandInvoker::Invoke(const std::string &command, const std::string &serverName,
                                        const std::string &serverKind, WaitPtr wait) {
  Invoke(TextCommand(command), serverName, serverKind, wait);
}

} // namespace Tidings
} // namespace Brinewright
