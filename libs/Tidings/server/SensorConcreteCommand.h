#pragma once

#include "TarvoFramework/cmdtext/CmdOutputFormatterBase.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/shared_ptr.hpp>
#include <climits>
#include <exception>
#include <string>

namespace Brinewright {
namespace Tidings {

// The common body of every driver command. A failure is recorded as an
// exception number and a text (SetException) and raised again to whoever
// waits on the command. The two semaphores are latches: each waiter posts
// again after waking, so once posted every wait passes.
//
// A driver command overrides Execute: SignalStarted, then the controller
// operation inside a try block writing through the formatter, recording any
// std::exception with SetException. The controller calls SignalComplete.
template <class ControllerBase0, class CommandBase, class CommandID, class Exceptions>
class SensorConcreteCommand : public CommandBase {
public:
  typedef boost::shared_ptr<TarvoFramework::CmdOutputFormatterBase> FormatterPtr;

  explicit SensorConcreteCommand(ControllerBase0 &controller)
      : controller(controller), started(0, false), completed(0, false) {}

  void Abort(const std::string &text) override { SetException(Exceptions::AbortedNumber, text); }

  void ActionStart() override {
    Await(started);
    Exceptions::ThrowException(exceptionNumber, text);
  }

  void ActionWait(std::string &result) override {
    Await(completed);
    if (outputFormatter)
      result = outputFormatter->ToString(0, UINT_MAX);
    Exceptions::ThrowException(exceptionNumber, text);
  }

  void Execute() override {
    SetException(Exceptions::NotReadyNumber,
                 "The execution class is invalidly constructed with a no-op Execute method");
  }

  const CommandID &GetCompletionParams() const override { return completionParams; }
  void SetCompletionParams(const CommandID &params) override { completionParams = params; }
  FormatterPtr GetOutputFormatter() override { return outputFormatter; }
  void SetOutputFormatter(const FormatterPtr &formatter) override { outputFormatter = formatter; }
  bool GetSuccessFlag() const override { return successFlag; }
  void SetSuccessFlag(bool success) override { successFlag = success; }
  bool IsBlocking() const override { return completionParams.IsBlocking(); }

  std::string GetResult() override {
    if (outputFormatter)
      text = outputFormatter->ToString(0, UINT_MAX);
    Exceptions::ThrowException(exceptionNumber, text);
    return text;
  }

  void SignalStarted() override {
    if (outputFormatter)
      outputFormatter->FlagStarted();
    started.Post();
  }

  void SignalComplete() override {
    if (outputFormatter && !outputFormatter->FlaggedCompleted())
      outputFormatter->FlagCompleted(true);
    started.Post();
    completed.Post();
  }

  // Records the failure; with a formatter that is still open, the formatted
  // output carries it too. Number 0 records the text and no failure.
  virtual void SetException(int number, const std::string &message) {
    exceptionNumber = number;
    text = message;
    if (!outputFormatter || outputFormatter->FlaggedCompleted())
      return;
    try {
      Exceptions::ThrowException(number, message);
    } catch (const std::exception &e) {
      outputFormatter->FlagCompleted(e);
    }
  }

protected:
  // Passes a latch; the stop ends the wait as a failure, never as a result.
  static void Await(TarvoFramework::Semaphore &latch) {
    if (!TarvoFramework::StopWait::Process().Acquire(
            latch, TarvoFramework::StopWait::Clock::time_point::max()))
      Exceptions::ThrowException(Exceptions::NotReadyNumber,
                                 "The program is stopping: the command did not complete");
    latch.Post();
  }

  ControllerBase0 &controller;
  CommandID completionParams;
  TarvoFramework::Semaphore started;
  TarvoFramework::Semaphore completed;
  int exceptionNumber = 0;
  std::string text;
  FormatterPtr outputFormatter;
  bool successFlag = true;
};

} // namespace Tidings
} // namespace Brinewright
