#pragma once

// A test driver with the keyword "TST", built the way every instrument driver
// builds its controller from the templates.

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorController.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"
#include "Tidings/server/SensorControllerRunFileCmd.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/Semaphore.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {
namespace Testing {

typedef SensorControllerBaseCommandID CommandID;
typedef SensorCommandBase<CommandID> CommandBase;
typedef boost::shared_ptr<CommandBase> CommandPtr;

// The driver's own operations, which its commands call.
class TSTControllerBase0 : public SensorControllerBase<CommandBase, CommandID> {
public:
  // Notes that a command ran, with its argument.
  virtual void Record(const std::string &what) = 0;
  // Waits until the test opens the gate: an instrument that does not answer.
  virtual void Gate() = 0;
};

typedef SensorConcreteCommand<TSTControllerBase0, CommandBase, CommandID,
                              SensorControllerExceptions>
    TSTCommand;
typedef SensorController<TSTControllerBase0, CommandBase, CommandID, SensorControllerExceptions>
    TSTControllerTemplate;
typedef SensorControllerRunFileCmd<TSTControllerBase0, CommandBase, CommandID,
                                   SensorControllerExceptions>
    TSTRunFileCmd;

// "TST --echo <text>": writes the text as its output.
class TSTEchoCommand : public TSTCommand {
public:
  TSTEchoCommand(TSTControllerBase0 &controller, const std::string &text)
      : TSTCommand(controller), text(text) {}
  void Execute() override {
    SignalStarted();
    try {
      controller.Record("echo " + text);
      if (outputFormatter)
        outputFormatter->AppendOutput(text);
    } catch (const std::exception &e) {
      SetException(SensorControllerExceptions::NotReadyNumber,
                   std::string("echo failed: ") + e.what());
    }
  }

private:
  std::string text;
};

// "TST --fail <text>": the instrument does not answer (a recorded CommFailure).
class TSTFailCommand : public TSTCommand {
public:
  TSTFailCommand(TSTControllerBase0 &controller, const std::string &text)
      : TSTCommand(controller), text(text) {}
  void Execute() override {
    SignalStarted();
    controller.Record("fail " + text);
    SetException(SensorControllerExceptions::CommFailureNumber, text);
  }

private:
  std::string text;
};

// "TST --throw <text>": an Execute that raises instead of recording.
class TSTThrowCommand : public TSTCommand {
public:
  TSTThrowCommand(TSTControllerBase0 &controller, const std::string &text)
      : TSTCommand(controller), text(text) {}
  void Execute() override {
    controller.Record("throw " + text);
    throw std::runtime_error(text);
  }

private:
  std::string text;
};

// "TST --gate": waits for the test to open the gate.
class TSTGateCommand : public TSTCommand {
public:
  using TSTCommand::TSTCommand;
  void Execute() override {
    SignalStarted();
    controller.Record("gate");
    controller.Gate();
  }
};

// "TST --unsuccessful": completes without error but with the success flag off.
class TSTUnsuccessfulCommand : public TSTCommand {
public:
  using TSTCommand::TSTCommand;
  void Execute() override {
    SignalStarted();
    controller.Record("unsuccessful");
    SetSuccessFlag(false);
  }
};

// "TST --noop": a command that forgot to override Execute.
class TSTNoopCommand : public TSTCommand {
public:
  using TSTCommand::TSTCommand;
};

class TSTController : public TSTControllerTemplate {
public:
  using TSTControllerTemplate::TSTControllerTemplate;

  ~TSTController() override {
    OpenGate();
    Shutdown();
  }

  CommandPtr ParseCommand(ParsingContext &context, bool internal) override {
    {
      std::lock_guard<std::mutex> guard(recordMutex);
      parsedTexts.push_back(context.commandText);
    }
    TarvoFramework::CmdLineParser parser(context.commandText);
    static const std::string keywords[] = {"TST", "--run"};
    if (CommandPtr command = TSTRunFileCmd::Parse(keywords, 2, *this, parser, context, logger))
      return command;
    if (parser.Count() < 2 || !boost::algorithm::iequals(parser[0], "TST"))
      return TSTControllerTemplate::ParseCommand(context, internal);
    const std::string verb = parser[1];
    const std::string argument = parser.Count() > 2 ? parser[2] : "";
    if (verb == "--echo")
      return boost::make_shared<TSTEchoCommand>(*this, argument);
    if (verb == "--fail")
      return boost::make_shared<TSTFailCommand>(*this, argument);
    if (verb == "--throw")
      return boost::make_shared<TSTThrowCommand>(*this, argument);
    if (verb == "--gate")
      return boost::make_shared<TSTGateCommand>(*this);
    if (verb == "--unsuccessful")
      return boost::make_shared<TSTUnsuccessfulCommand>(*this);
    if (verb == "--noop")
      return boost::make_shared<TSTNoopCommand>(*this);
    throw std::invalid_argument("TST: unknown verb '" + verb + "'");
  }

  void Record(const std::string &what) override {
    std::lock_guard<std::mutex> guard(recordMutex);
    executed.push_back(what);
  }
  void Gate() override {
    gateEntered.Post();
    gate.Wait();
    gate.Post();
  }

  // Keeps a count of positions under the controller's mutex, as drivers keep
  // their last position.
  void OnGPSSampleEvent(const GPSSampleEvent &) override {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    ++gpsSamples;
  }

  void OpenGate() { gate.Post(); }
  // Waits until a gate command is running.
  bool WaitForGate(unsigned milliseconds) { return gateEntered.TimedWait(milliseconds, false); }

  std::vector<std::string> Executed() const {
    std::lock_guard<std::mutex> guard(recordMutex);
    return executed;
  }
  // Commands waiting in the queue behind the one running.
  unsigned QueuedCommands() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return worker ? worker->CountEnqueued() : 0;
  }

  std::vector<std::string> ParsedTexts() const {
    std::lock_guard<std::mutex> guard(recordMutex);
    return parsedTexts;
  }

  // A request as a driver program makes it.
  std::string Send(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    ParsingContext context(*this, text, CommandID(requester, transactionID));
    return SendCommand(context);
  }

private:
  mutable std::mutex recordMutex;
  std::vector<std::string> executed;
  std::vector<std::string> parsedTexts;
  TarvoFramework::Semaphore gate{0, false};
  TarvoFramework::Semaphore gateEntered{0, false};
  unsigned gpsSamples = 0; // guarded by the controller's mutex
};

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
