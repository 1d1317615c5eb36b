#include "HydrolinkCommand.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/stop/StopWait.h"
#include "Tidings/events/RunTimeTypeName.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <chrono>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::Logger;

namespace {
// The machine completes every request within its own times and tries; this bound only keeps a
// caller from waiting forever on a machine that was shut down under it.
constexpr unsigned kRequestDeadlineMS = 10 * 60 * 1000;
} // namespace

std::string DescribeException(const std::exception &error) {
  return Tidings::RunTimeTypeName(typeid(error)) + " '" + error.what() + "'";
}

ConcreteHydrolinkCommand::ConcreteHydrolinkCommand(HydrolinkControllerInternal &controller)
    : controller(controller) {}

void ConcreteHydrolinkCommand::Execute() {
  SetException(Exceptions::NotReadyType,
               "The execution class is invalidly constructed with a no-op Execute method");
}

void ConcreteHydrolinkCommand::SignalStarted() {
  started.Post();
}

void ConcreteHydrolinkCommand::SignalComplete() {
  started.Post();
  completed.Post();
}

namespace {

// Passes a latch (every waiter passes once it is posted); the stop ends the wait as a failure,
// never as a result.
void Await(TarvoFramework::Semaphore &latch) {
  using TarvoFramework::StopWait;
  if (!StopWait::Process().Acquire(latch, StopWait::Clock::time_point::max()))
    throw std::runtime_error("The program is stopping: the command did not complete");
  latch.Post();
}

} // namespace

bool ConcreteHydrolinkCommand::ActionWait(std::string &text) {
  Await(completed);
  DoThrow();
  text = GetResult();
  return true;
}

void ConcreteHydrolinkCommand::ActionStart() {
  Await(started);
  DoThrow();
}

void ConcreteHydrolinkCommand::Abort(const std::string &message) {
  SetException(Exceptions::AbortedType, message);
}

std::string ConcreteHydrolinkCommand::GetResult() {
  return failureMessage;
}

void ConcreteHydrolinkCommand::SetException(Exceptions::ExceptionTypes kind,
                                            const std::string &message) {
  failureMessage = message;
  failureKind = kind;
}

bool ConcreteHydrolinkCommand::HandleException(const std::exception &error) {
  const std::type_info &type = typeid(error);
  if (type == typeid(Exceptions::Aborted))
    SetException(Exceptions::AbortedType, error.what());
  else if (type == typeid(Exceptions::CommFailure))
    SetException(Exceptions::CommFailureType, error.what());
  else if (type == typeid(Exceptions::NotReady))
    SetException(Exceptions::NotReadyType, error.what());
  else if (type == typeid(Exceptions::UnavailableInPowerOffState))
    SetException(Exceptions::UnavailableInPowerOffStateType, error.what());
  else
    return false;
  return true;
}

void ConcreteHydrolinkCommand::DoThrow() {
  switch (failureKind) {
  case Exceptions::AbortedType:
    throw Exceptions::Aborted(failureMessage);
  case Exceptions::CommFailureType:
    throw Exceptions::CommFailure(failureMessage);
  case Exceptions::NotReadyType:
    throw Exceptions::NotReady(failureMessage);
  case Exceptions::UnavailableInPowerOffStateType:
    throw Exceptions::UnavailableInPowerOffState(failureMessage);
  default:
    return;
  }
}

void BAMCommand::Execute() {
  try {
    Run();
  } catch (const std::exception &error) {
    if (!HandleException(error))
      SetException(Exceptions::NotReadyType,
                   commandLine + " caught exception " + DescribeException(error));
  } catch (...) {
    SetException(Exceptions::NotReadyType, commandLine + " caught unknown exception");
  }
}

std::string BAMCommand::GetResult() {
  DoThrow();
  return Result();
}

void BAMRequestCommand::Begin() {
  SignalStarted();
  controller.CheckPriv(privilege);
  sm = &controller.GetSM();
  completion = sm->Event_SubscribeCommandCompletion(
      [this](HydrolinkCommSM &, int32_t done, const std::string &, const std::string &text,
             Exceptions::ExceptionTypes kind,
             const std::string &message) { CommandComplete(done, text, kind, message); });
}

bool BAMRequestCommand::Request(const Input &input, bool keepResponse) {
  if (!sm)
    Begin();
  const int32_t issued = sm->GetNextCookie();
  {
    std::lock_guard<std::mutex> lock(replyMutex);
    cookie = issued;
    keep = keepResponse;
    awaiting = true;
    answered = false;
    reply.SetCount(0);
  }
  // Checked after the reset: a cancellation from now on posts the reply waited for below.
  if (sm->RequestsCancelled()) {
    std::lock_guard<std::mutex> lock(replyMutex);
    awaiting = false;
    SetException(Exceptions::NotReadyType, commandLine + ": the modem controller is shutting down");
    return false;
  }
  input(*sm, issued);
  // The stop ends it as the deadline does: unanswered.
  TarvoFramework::StopWait::Process().AcquireFor(reply,
                                                 std::chrono::milliseconds(kRequestDeadlineMS));
  bool done;
  {
    std::lock_guard<std::mutex> lock(replyMutex);
    awaiting = false;
    done = answered;
  }
  if (!done)
    SetException(Exceptions::CommFailureType, commandLine + ": the modem link gave no answer");
  return FailureKind() == Exceptions::None;
}

void BAMRequestCommand::CommandComplete(int32_t done, const std::string &text,
                                        Exceptions::ExceptionTypes kind,
                                        const std::string &message) {
  std::lock_guard<std::mutex> lock(replyMutex);
  if (!awaiting || (done != cookie && done != HydrolinkCommSM::EveryRequestCookie))
    return; // an earlier request's late completion
  answered = true;
  SetException(kind, message);
  if (keep)
    response = text;
  reply.Post();
}

MultipleLinesCommand::MultipleLinesCommand(HydrolinkControllerInternal &controller,
                                           std::shared_ptr<Commands> commands, unsigned privilege)
    : ConcreteHydrolinkCommand(controller), commands(commands), privilege(privilege) {}

HydrolinkCommandPtr MultipleLinesCommand::Parse(HydrolinkControllerInternal &controller,
                                                const std::vector<std::string> &lines,
                                                Logger &logger, unsigned privilege) {
  std::string described =
      "(MultipleLinesCommand::Parse) " + std::to_string(lines.size()) + " commands:";
  for (const std::string &line : lines)
    described += " '" + line + "'";
  Logger::Locked(logger)->Write(Logger::LT_DEBUG, described.c_str());
  auto commands = std::make_shared<Commands>();
  for (const std::string &raw : lines) {
    const std::string line = boost::algorithm::trim_copy(raw);
    if (line.empty())
      continue;
    try {
      commands->push_back(controller.ParseCommand(line, true));
    } catch (const Tarvo::BadParameter &error) {
      TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>(
          error.parameterName.in(), "(" + line + ") " + error.message.in());
    } catch (const std::invalid_argument &error) {
      throw std::invalid_argument("(" + line + ") " + error.what());
    }
  }
  if (commands->empty())
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", "No commands were given");
  return std::make_shared<MultipleLinesCommand>(controller, commands, privilege);
}

void MultipleLinesCommand::AppendResults(std::ostream &output, const std::string &text,
                                         unsigned index) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, text, boost::algorithm::is_any_of("\r\n"));
  for (const std::string &piece : pieces)
    if (!piece.empty())
      output << "(" << index << ") " << piece << "\n";
}

void MultipleLinesCommand::Execute() {
  std::ostringstream output;
  unsigned number = 0;
  try {
    SignalStarted();
    controller.CheckPriv(privilege);
    for (const HydrolinkCommandPtr &command : *commands) {
      ++number;
      command->Execute();
      command->SignalComplete();
      AppendResults(output, command->GetResult(), number);
    }
    SetException(Exceptions::None, "");
  } catch (const std::exception &error) {
    const bool known = HandleException(error);
    AppendResults(output, known ? error.what() : "caught exception " + DescribeException(error),
                  number);
    SetException(known ? FailureKind() : Exceptions::NotReadyType, output.str());
  } catch (...) {
    AppendResults(output, "caught unknown exception", number);
    SetException(Exceptions::NotReadyType, output.str());
  }
  result = output.str();
}

std::string MultipleLinesCommand::GetResult() {
  DoThrow();
  return result.empty() ? "OK" : result;
}

} // namespace Hydrolink
} // namespace Brinewright
