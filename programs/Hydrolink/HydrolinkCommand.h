#pragma once

#include "HydrolinkCommSM.h"
#include "HydrolinkControllerInternal.h"
#include "HydrolinkExceptions.h"
#include "HydrolinkStrings.h"

#include "Tidings/server/QueuedCommand.h"

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/logging/Logger.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Hydrolink {

// A text command of the program: parsed on the caller's thread, run once on the controller's
// worker, its result or failure kept for the waiting caller.
class HydrolinkCommand : public Tidings::QueuedCommand {};

class ConcreteHydrolinkCommand : public HydrolinkCommand, public HydrolinkStrings {
public:
  explicit ConcreteHydrolinkCommand(HydrolinkControllerInternal &controller);

  void Abort(const std::string &message) override;
  void ActionStart() override;
  bool ActionWait(std::string &result) override;
  void Execute() override;
  std::string GetResult() override;
  void SignalStarted() override;
  void SignalComplete() override;

  void SetException(Exceptions::ExceptionTypes kind, const std::string &message);
  // Records one of the four failure classes; false for any other exception.
  bool HandleException(const std::exception &error);
  // Raises the recorded failure; nothing when none is recorded.
  void DoThrow();

protected:
  Exceptions::ExceptionTypes FailureKind() const { return failureKind; }
  // Read on the worker once the request it failed has ended.
  const std::string &FailureMessage() const { return failureMessage; }

  HydrolinkControllerInternal &controller;
  TarvoFramework::Semaphore started{0, false};
  TarvoFramework::Semaphore completed{0, false};

private:
  std::atomic<Exceptions::ExceptionTypes> failureKind{Exceptions::None};
  std::string failureMessage;
};

// A command of the "BAM" set: its line as typed and its privilege level. Execute runs the
// command's work and records whatever it throws, so the waiting caller always learns it.
class BAMCommand : public ConcreteHydrolinkCommand {
public:
  BAMCommand(HydrolinkControllerInternal &controller, const std::string &commandLine,
             unsigned privilege)
      : ConcreteHydrolinkCommand(controller), commandLine(commandLine), privilege(privilege) {}

  void Execute() override;
  std::string GetResult() override;

protected:
  virtual void Run() = 0;
  // The result text of a successful run.
  virtual std::string Result() { return result; }

  const std::string commandLine;
  const unsigned privilege;
  std::string result;
};

// A command whose work is requests to the modem link state machine, one at a time: each
// with a fresh cookie, answered through the machine's completion notification.
class BAMRequestCommand : public BAMCommand {
public:
  using BAMCommand::BAMCommand;

protected:
  using Input = std::function<void(HydrolinkCommSM &, int32_t cookie)>;

  // The privilege check and the subscription to the machine's completions.
  void Begin();
  // Issues one request and waits for its completion; with keepResponse its result becomes
  // the response. False when a failure is recorded.
  bool Request(const Input &input, bool keepResponse);

  std::string response;

private:
  void CommandComplete(int32_t cookie, const std::string &result, Exceptions::ExceptionTypes kind,
                       const std::string &message);

  TarvoFramework::Semaphore reply{0, false};
  // The request in flight, shared with the machine's thread: a completion counts only while
  // its request is awaited, so a late one never writes the response or the failure after the
  // caller has read them.
  std::mutex replyMutex;
  int32_t cookie = 0;
  bool keep = false;
  bool awaiting = false;
  bool answered = false;
  HydrolinkCommSM *sm = nullptr;
  TarvoFramework::SignalConnection completion;
};

// Several command lines run in turn by one command; the output numbers each line's reply.
class MultipleLinesCommand : public ConcreteHydrolinkCommand {
public:
  using Commands = std::list<HydrolinkCommandPtr>;

  MultipleLinesCommand(HydrolinkControllerInternal &controller, std::shared_ptr<Commands> commands,
                       unsigned privilege);

  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const std::vector<std::string> &lines,
                                   TarvoFramework::Logger &logger, unsigned privilege);

  void Execute() override;
  std::string GetResult() override;
  virtual void AppendResults(std::ostream &output, const std::string &text, unsigned index);

private:
  std::shared_ptr<Commands> commands;
  const unsigned privilege;
  std::string result;
};

// The name of an exception's run-time type and its message, as command failures show it.
std::string DescribeException(const std::exception &error);

} // namespace Hydrolink
} // namespace Brinewright
