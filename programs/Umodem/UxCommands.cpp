#include "UxCommands.h"

#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemEncoders.h"

#include "Tidings/server/SensorControllerTrace.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace Brinewright {
namespace UmodemProg {

using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;
using Tidings::SensorControllerExceptions;

namespace {

unsigned SourceID(const std::string &text) {
  return UmodemLib::Umodem::ReadUnitID("Umodem --protocol source unit ID", text);
}

unsigned DestinationID(const std::string &text) {
  return UmodemLib::Umodem::ReadUnitID("Umodem --protocol destination unit ID", text);
}

// Whether the line is keyword and verb, in any letter case.
bool Matches(const CmdLineParser &parser, const std::string &keyword, const std::string &verb) {
  return parser.Count() >= 2 && boost::algorithm::iequals(parser[0], keyword) &&
         boost::algorithm::iequals(parser[1], verb);
}

// A remote command's parameter text goes into a modem sentence: a reserved character would
// forge fields or a second sentence.
void CheckForSentence(const std::string &text, const char *what) {
  UmodemLib::CheckFieldText(text, "Umodem", what);
}

} // namespace

void UxCommand::Output(const std::string &text) {
  if (auto formatter = GetOutputFormatter())
    formatter->AppendOutput(text);
}

void UxCommand::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

UxPowerCmd::UxPowerCmd(UxControllerBase0 &controller, const std::string &commandLine, bool on,
                       Logger &logger)
    : UxCommand(controller, logger), commandLine(commandLine), on(on) {}

UxCommandPtr UxPowerCmd::Parse(const std::string &keyword, const std::string &verb, bool on,
                               UxControllerBase0 &controller, const CmdLineParser &parser,
                               UxParsingContext &, Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return {};
  if (parser.Count() > 2)
    throw std::invalid_argument("Too many arguments");
  return boost::make_shared<UxPowerCmd>(controller, parser.GetOriginalCmdLine(), on, logger);
}

void UxPowerCmd::Execute() {
  SignalStarted();
  try {
    controller.SetPower(on);
  } catch (const std::exception &e) {
    Fail<SensorControllerExceptions::NotReady>(
        std::string("Caught exception while setting power ") + (on ? "ON" : "OFF") + Described(e));
  }
}

UxCycleCmd::UxCycleCmd(UxControllerBase0 &controller, const std::string &commandLine, bool start,
                       const std::vector<std::string> &arguments, Logger &logger)
    : UxCommand(controller, logger), commandLine(commandLine), start(start), arguments(arguments) {}

UxCommandPtr UxCycleCmd::Parse(const std::string &keyword, const std::string &verb, bool start,
                               UxControllerBase0 &controller, const CmdLineParser &parser,
                               UxParsingContext &, Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return {};
  const auto &words = parser.GetTokens();
  return boost::make_shared<UxCycleCmd>(controller, parser.GetOriginalCmdLine(), start,
                                        std::vector<std::string>(words.begin() + 2, words.end()),
                                        logger);
}

void UxCycleCmd::Execute() {
  SignalStarted();
  try {
    if (start)
      controller.StartCycling(arguments);
    else
      controller.StopCycling();
  } catch (const std::exception &e) {
    Fail<SensorControllerExceptions::NotReady>("Caught " + Described(e));
  }
}

UxGetParamCmd::UxGetParamCmd(UxControllerBase0 &controller, const std::string &commandLine,
                             const std::string &name, Logger &logger)
    : UxCommand(controller, logger), commandLine(commandLine), name(name) {}

UxCommandPtr UxGetParamCmd::Parse(const std::string &keyword, const std::string &verb,
                                  UxControllerBase0 &controller, const CmdLineParser &parser,
                                  UxParsingContext &, Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return {};
  if (parser.Count() > 3)
    throw std::invalid_argument("Too many arguments");
  if (parser.Count() < 3)
    throw std::invalid_argument("Parameter name was not specified");
  CheckForSentence(parser[2], "parameter name");
  return boost::make_shared<UxGetParamCmd>(controller, parser.GetOriginalCmdLine(), parser[2],
                                           logger);
}

void UxGetParamCmd::Execute() {
  SignalStarted();
  try {
    const auto modem = controller.GetUmodem();
    if (!modem)
      throw std::runtime_error("Modem is not powered up");
    Output(modem->GetNVMRAMParameter(name));
  } catch (const std::exception &e) {
    Fail<SensorControllerExceptions::NotReady>("Caught exception while reading parameter '" + name +
                                               "' from modem: " + Described(e));
  }
}

UxSetParamCmd::UxSetParamCmd(UxControllerBase0 &controller, const std::string &commandLine,
                             const std::string &name, const std::string &value, Logger &logger)
    : UxCommand(controller, logger), commandLine(commandLine), name(name), value(value) {}

UxCommandPtr UxSetParamCmd::Parse(const std::string &keyword, const std::string &verb,
                                  UxControllerBase0 &controller, const CmdLineParser &parser,
                                  UxParsingContext &, Logger &logger) {
  if (!Matches(parser, keyword, verb))
    return {};
  if (parser.Count() > 4)
    throw std::invalid_argument("Too many arguments");
  if (parser.Count() < 3)
    throw std::invalid_argument("Parameter name was not specified");
  if (parser.Count() == 3)
    throw std::invalid_argument("Parameter value was not specified");
  CheckForSentence(parser[2], "parameter name");
  CheckForSentence(parser[3], "parameter value");
  // An ID the modem cannot have never reaches it: its echo would be read back as ours.
  if (boost::algorithm::iequals(parser[2], "SRC"))
    UmodemLib::Umodem::ReadUnitID("Umodem --set SRC", parser[3]);
  return boost::make_shared<UxSetParamCmd>(controller, parser.GetOriginalCmdLine(), parser[2],
                                           parser[3], logger);
}

void UxSetParamCmd::Execute() {
  SignalStarted();
  try {
    const auto modem = controller.GetUmodem();
    if (!modem)
      throw std::runtime_error("Modem is not powered up");
    modem->ConfigureNVRAMParameter(name, value);
  } catch (const std::exception &e) {
    Fail<SensorControllerExceptions::NotReady>("Caught exception while setting modem parameter '" +
                                               name + "' to '" + value + "': " + Described(e));
  }
}

UxProtocolCmd::UxProtocolCmd(UxControllerBase0 &controller, const std::vector<std::string> &words,
                             Logger &logger)
    : UxCommand(controller, logger), words(words) {}

UxCommandPtr UxProtocolCmd::Parse(UxControllerBase0 &controller, const CmdLineParser &parser,
                                  UxParsingContext &, Logger &logger) {
  if (parser.Count() < 3 || !Matches(parser, "Umodem", "--protocol"))
    return {};
  const std::string &action = parser[2];
  if (boost::algorithm::iequals(action, "on")) {
    if (parser.Count() > 5)
      throw std::invalid_argument("Too many arguments");
    if (parser.Count() < 5)
      throw std::invalid_argument("Too few arguments");
    // Refused here, before the modem is switched on or configured: a negative ID would
    // reach the modem's memory as a large unsigned number.
    SourceID(parser[3]);
    DestinationID(parser[4]);
  } else if (boost::algorithm::iequals(action, "off") ||
             boost::algorithm::iequals(action, "state")) {
    if (parser.Count() > 3)
      throw std::invalid_argument("Too many arguments");
  }
  return boost::make_shared<UxProtocolCmd>(controller, parser.GetTokens(), logger);
}

// "on" tells the caller that packets are relayed: a line that hung up and is being reopened
// is named with it, since until it is back nothing reaches the modem.
std::string UxProtocolCmd::ProtocolStateToString() {
  if (!controller.GetProtocolState())
    return "off";
  const boost::shared_ptr<UmodemLib::Umodem> modem = controller.GetUmodem();
  const std::string fault = modem ? modem->LineFault() : std::string();
  return fault.empty() ? "on" : "on; " + fault;
}

void UxProtocolCmd::Execute() {
  SignalStarted();
  const std::string &action = words[2];
  const auto answer = [this](const std::string &text) {
    Output(text + "; protocolState=" + ProtocolStateToString());
  };
  if (boost::algorithm::iequals(action, "on")) {
    if (controller.GetProtocolState()) {
      answer("quillon protocol already enabled");
      return;
    }
    try {
      controller.StartProtocol(SourceID(words[3]), DestinationID(words[4]));
      answer("quillon protocol started");
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, "UxProtocolCmd::Execute Caught " + Described(e));
      Fail<SensorControllerExceptions::Aborted>(Tidings::SensorControllerTypeName(typeid(e)) + " " +
                                                e.what());
    }
  } else if (boost::algorithm::iequals(action, "off")) {
    if (!controller.GetProtocolState()) {
      answer("Quillon protocol already disabled");
      return;
    }
    try {
      controller.StopProtocol();
      answer("Quillon protocol halted");
    } catch (const std::exception &e) {
      Log(Logger::LT_WARNING, "UxProtocolCmd::Execute Caught " + Described(e));
      Fail<SensorControllerExceptions::Aborted>(Tidings::SensorControllerTypeName(typeid(e)));
    }
  } else if (boost::algorithm::iequals(action, "state")) {
    Output("protocolState=" + ProtocolStateToString());
  } else {
    Fail<SensorControllerExceptions::Aborted>("invalid argument: use 'on', 'off', or 'state'");
  }
}

} // namespace UmodemProg
} // namespace Brinewright
