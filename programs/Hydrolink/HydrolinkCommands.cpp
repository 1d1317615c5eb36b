#include "HydrolinkCommands.h"

#include "HydrolinkText.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <boost/algorithm/string/predicate.hpp>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;
using Controller = HydrolinkControllerInternal;

namespace {

[[noreturn]] void Bad(const std::string &message) {
  TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", message);
}

bool Is(const CmdLineParser &tokens, const char *keyword, const char *verb) {
  return tokens.Count() >= 2 && boost::algorithm::iequals(tokens[0], keyword) &&
         boost::algorithm::iequals(tokens[1], verb);
}

// "BAM" and the verb constant, whatever case the caller typed.
std::string Name(const char *verb) {
  return std::string(HydrolinkStrings::categoryBAM) + " " + verb;
}

// The keyword and verb as the caller typed them.
std::string AsTyped(const CmdLineParser &tokens) {
  return tokens[0] + " " + tokens[1];
}

void TooMany(const CmdLineParser &tokens, unsigned most, const std::string &name) {
  if (tokens.Count() > most)
    Bad("Too many arguments for " + name);
}

// Parsers of the commands without arguments.
template <class Make>
HydrolinkCommandPtr NoArguments(const CmdLineParser &tokens, const char *verb, Make make) {
  if (!Is(tokens, HydrolinkStrings::categoryBAM, verb))
    return nullptr;
  TooMany(tokens, 2, Name(verb));
  return make();
}

} // namespace

// BREAK

HydrolinkCommandPtr BAMBreakCommand::Parse(Controller &controller, const CmdLineParser &tokens,
                                           Logger &, unsigned privilege) {
  if (!Is(tokens, categoryBAM, cmdBREAK))
    return nullptr;
  const std::string name = Name(cmdBREAK);
  if (tokens.Count() == 2)
    Bad("Not enough arguments for " + name);
  TooMany(tokens, 3, name);
  uint32_t ms = 0;
  if (!ParseUnsigned(tokens[2], ms))
    Bad(name + ": failed to convert number of milliseconds (" + tokens[2] + ")");
  if (ms == 0)
    Bad(name + ": number of milliseconds cannot be zero");
  return std::make_shared<BAMBreakCommand>(controller, tokens.GetOriginalCmdLine(), privilege, ms);
}

void BAMBreakCommand::Run() {
  Request([&](HydrolinkCommSM &sm, int32_t cookie) { sm.Input_RequestBreak(ms, cookie); }, false);
}

// ON, OFF

HydrolinkCommandPtr BAMPowerCommand::Parse(Controller &controller, const CmdLineParser &tokens,
                                           Logger &, unsigned privilege) {
  for (const bool on : {true, false}) {
    if (auto command = NoArguments(tokens, on ? cmdON : cmdOFF, [&] {
          return std::make_shared<BAMPowerCommand>(controller, tokens.GetOriginalCmdLine(),
                                                   privilege, on);
        }))
      return command;
  }
  return nullptr;
}

void BAMPowerCommand::Run() {
  if (!on) {
    Request([](HydrolinkCommSM &sm, int32_t cookie) { sm.Input_RequestModemOff(cookie); }, false);
    return;
  }
  const char *step = "its power-on";
  if (Request([](HydrolinkCommSM &sm, int32_t cookie) { sm.Input_RequestModemOn(cookie); },
              false)) {
    step = "ATS13=3";
    Request([](HydrolinkCommSM &sm,
               int32_t cookie) { sm.Input_RequestCommandExecution("ATS13=3", cookie, false); },
            false);
  }
  // A modem that does not answer its set-up is switched off again, and the caller learns which
  // modem and what it left unanswered. The controller's own stop keeps its text.
  const Exceptions::ExceptionTypes kind = FailureKind();
  if (kind == Exceptions::None || kind == Exceptions::NotReadyType)
    return;
  const std::string cause = FailureMessage();
  const bool off =
      Request([](HydrolinkCommSM &sm, int32_t cookie) { sm.Input_RequestModemOff(cookie); }, false);
  SetException(kind, "The acoustic modem on " + controller.ModemLineName() +
                         " did not answer its set-up (" + step + ": " + cause + "); " +
                         (off ? "it is switched off again" : "switching it off failed too"));
}

// CMD

HydrolinkCommandPtr BAMCmdCommand::Parse(Controller &controller, const CmdLineParser &tokens,
                                         Logger &, unsigned privilege) {
  if (!Is(tokens, categoryBAM, cmdCMD) && !Is(tokens, categoryBENTHOS, cmdCMD))
    return nullptr;
  const bool option = tokens.Count() > 2 && tokens[2] == optionContinueOnNoResponse;
  const unsigned first = option ? 3 : 2;
  if (tokens.Count() <= first)
    Bad("Not enough arguments for " + AsTyped(tokens));
  TooMany(tokens, first + 1, AsTyped(tokens));
  return std::make_shared<BAMCmdCommand>(controller, tokens.GetOriginalCmdLine(), privilege,
                                         tokens[first], option);
}

void BAMCmdCommand::Run() {
  Request(
      [&](HydrolinkCommSM &sm, int32_t cookie) {
        sm.Input_RequestCommandExecution(modemCommand, cookie, continueOnNoResponse);
      },
      true);
}

// CONNECT, CONNECTON

HydrolinkCommandPtr BAMConnectCommand::Parse(Controller &controller, const CmdLineParser &tokens,
                                             Logger &, unsigned privilege) {
  for (const char *verb : {cmdCONNECT, cmdCONNECTON}) {
    if (!Is(tokens, categoryBAM, verb))
      continue;
    const bool option = tokens.Count() > 2 && tokens[2] == optionContinueOnNoResponse;
    const unsigned first = option ? 3 : 2;
    TooMany(tokens, first + 1, Name(verb));
    uint32_t address = 0;
    const bool hasAddress = tokens.Count() > first;
    if (hasAddress && !ParseUnsigned(tokens[first], address))
      Bad(AsTyped(tokens) + ": Address '" + tokens[first] +
          "' could not be converted to an unsigned number");
    return std::make_shared<BAMConnectCommand>(controller, tokens.GetOriginalCmdLine(), privilege,
                                               verb == cmdCONNECTON, option, hasAddress, address);
  }
  return nullptr;
}

void BAMConnectCommand::Run() {
  if (powerOnFirst &&
      !(Request([](HydrolinkCommSM &sm, int32_t cookie) { sm.Input_RequestModemOn(cookie); },
                true) &&
        Request([](HydrolinkCommSM &sm,
                   int32_t cookie) { sm.Input_RequestCommandExecution("ATS13=3", cookie, false); },
                true)))
    return;
  if (!hasAddress) {
    // Back to the link already dialled: no remote answer is awaited on the way.
    Request([](HydrolinkCommSM &sm,
               int32_t cookie) { sm.Input_RequestDataMode(cookie, false, 0, false); },
            true);
    return;
  }
  if (Request(
          [&](HydrolinkCommSM &sm, int32_t cookie) {
            sm.Input_RequestCommandExecution("ATS14=" + std::to_string(address), cookie, false);
          },
          true))
    Request(
        [&](HydrolinkCommSM &sm, int32_t cookie) {
          sm.Input_RequestDataMode(cookie, true, address, continueOnNoResponse);
        },
        true);
}

// CONNECTSTATUS

HydrolinkCommandPtr BAMConnectStatusCommand::Parse(Controller &controller,
                                                   const CmdLineParser &tokens, Logger &,
                                                   unsigned privilege) {
  return NoArguments(tokens, cmdCONNECTSTATUS, [&] {
    return std::make_shared<BAMConnectStatusCommand>(controller, tokens.GetOriginalCmdLine(),
                                                     privilege);
  });
}

void BAMConnectStatusCommand::Run() {
  Begin();
  if (!controller.IsPowered()) {
    result = "OFF";
    return;
  }
  if (!controller.IsConnected()) {
    result = "DISCONNECTED";
    return;
  }
  if (Request([](HydrolinkCommSM &sm,
                 int32_t cookie) { sm.Input_RequestCommandExecution("ATS14?", cookie, false); },
              true))
    result = "CONNECTED " + response;
}

// DISCONNECT, DISCONNECTOFF

HydrolinkCommandPtr BAMDisconnectCommand::Parse(Controller &controller, const CmdLineParser &tokens,
                                                Logger &, unsigned privilege) {
  for (const bool off : {false, true}) {
    if (auto command = NoArguments(tokens, off ? cmdDISCONNECTOFF : cmdDISCONNECT, [&] {
          return std::make_shared<BAMDisconnectCommand>(controller, tokens.GetOriginalCmdLine(),
                                                        privilege, off);
        }))
      return command;
  }
  return nullptr;
}

void BAMDisconnectCommand::Run() {
  Request([](HydrolinkCommSM &sm, int32_t cookie) { sm.Input_RequestDisconnect("ATH", cookie); },
          true);
  if (!powerOffAfter)
    return;
  // Not communicating: the modem is off or still powering up. Either way it is switched
  // off, so a modem on its way up is not left on.
  if (FailureKind() == Exceptions::UnavailableInPowerOffStateType) {
    SetException(Exceptions::None, "");
    response.clear();
  }
  if (FailureKind() != Exceptions::None)
    return;
  if (Request([](HydrolinkCommSM &sm, int32_t cookie) { sm.Input_RequestModemOff(cookie); },
              false) &&
      response.empty())
    response = "OK";
}

// READDATALOGGER

HydrolinkCommandPtr BAMReadDataLoggerCommand::Parse(Controller &controller,
                                                    const CmdLineParser &tokens, Logger &,
                                                    unsigned privilege) {
  if (!Is(tokens, categoryBAM, cmdREADDATALOGGER))
    return nullptr;
  const std::string name = Name(cmdREADDATALOGGER);
  if (tokens.Count() < 4)
    Bad("Not enough arguments for " + name);
  TooMany(tokens, 4, name);
  uint32_t address = 0;
  if (!ParseUnsigned(tokens[2], address))
    Bad("Failed to convert parameter 3 to unsigned target address");
  const std::string &blocks = tokens[3];
  const std::size_t dash = blocks.find('-');
  const std::string lowText = dash == std::string::npos ? blocks : blocks.substr(0, dash);
  const std::string highText = dash == std::string::npos ? blocks : blocks.substr(dash + 1);
  uint32_t low = 0;
  uint32_t high = 4294967295u;
  if (!lowText.empty() && !ParseUnsigned(lowText, low))
    Bad("Failed to convert parameter 3 low block number (" + lowText + ")");
  if (!highText.empty() && !ParseUnsigned(highText, high))
    Bad("Failed to convert parameter 3 high block number (" + highText + ")");
  if (low > high)
    std::swap(low, high);
  return std::make_shared<BAMReadDataLoggerCommand>(controller, tokens.GetOriginalCmdLine(),
                                                    privilege, address, low, high);
}

void BAMReadDataLoggerCommand::Run() {
  std::string output;
  for (uint64_t block = lowBlock; block <= highBlock; ++block) {
    const std::string command = "AT$BS" + std::to_string(address) + "," + std::to_string(block);
    if (!Request([&](HydrolinkCommSM &sm,
                     int32_t cookie) { sm.Input_RequestCommandExecution(command, cookie, false); },
                 true))
      return; // the failure is the command's; what was read is not returned
    if (boost::algorithm::iequals(response, "Block Empty"))
      break;
    output += response;
  }
  result = output;
}

// READRANGE

HydrolinkCommandPtr BAMReadRangeCommand::Parse(Controller &controller, const CmdLineParser &tokens,
                                               Logger &logger, unsigned privilege) {
  using S = HydrolinkStrings;
  if (!Is(tokens, S::categoryBAM, S::cmdREADRANGE))
    return nullptr;
  const std::string name = Name(S::cmdREADRANGE);
  if (tokens.Count() == 2)
    Bad("Not enough arguments for " + name);
  TooMany(tokens, 3, name);
  uint32_t address = 0;
  if (!ParseUnsigned(tokens[2], address))
    Bad("Address '" + tokens[2] + "' could not be converted to an unsigned number");
  const std::string bam = S::categoryBAM;
  const std::string cmd = bam + " " + S::cmdCMD;
  const std::string option = S::optionContinueOnNoResponse;
  const std::string attention = cmd + "  AT";
  const std::vector<std::string> lines = {
      attention,
      bam + " " + S::cmdCONNECT + " " + option + " " + tokens[2],
      cmd + " " + option + " ATY" + tokens[2],
      cmd + " " + option + " ATR" + tokens[2],
      attention,
  };
  return MultipleLinesCommand::Parse(controller, lines, logger, privilege);
}

// SETPRIV

HydrolinkCommandPtr BAMSetPrivCommand::Parse(Controller &controller, const CmdLineParser &tokens,
                                             Logger &, unsigned privilege) {
  if (!Is(tokens, categoryBAM, cmdSETPRIV))
    return nullptr;
  TooMany(tokens, 3, Name(cmdSETPRIV));
  uint32_t threshold = 0;
  const bool query = tokens.Count() == 2;
  if (!query && !ParseUnsigned(tokens[2], threshold))
    Bad("Cound not convert '" + tokens[2] + "' to new privilege level");
  return std::make_shared<BAMSetPrivCommand>(controller, tokens.GetOriginalCmdLine(), privilege,
                                             query, threshold);
}

void BAMSetPrivCommand::Run() {
  SignalStarted();
  controller.CheckPriv(privilege);
  if (queryOnly) {
    result = std::to_string(controller.GetPriv());
    return;
  }
  controller.SetPriv(newThreshold);
  result = "OK";
}

// START-RANGING, STOP-RANGING

HydrolinkCommandPtr BAMStartStopRangingCommand::Parse(Controller &controller,
                                                      const CmdLineParser &tokens, Logger &,
                                                      unsigned privilege) {
  if (Is(tokens, categoryBAM, cmdSTOP_RANGING)) {
    if (tokens.Count() > 2)
      Bad("Incorrect number of arguments for " + Name(cmdSTOP_RANGING));
    return std::make_shared<BAMStartStopRangingCommand>(controller, tokens.GetOriginalCmdLine(),
                                                        privilege, false, 0, 0);
  }
  if (!Is(tokens, categoryBAM, cmdSTART_RANGING))
    return nullptr;
  const std::string name = Name(cmdSTART_RANGING);
  if (tokens.Count() != 4)
    Bad("Incorrect number of arguments for " + name);
  uint32_t address = 0;
  uint32_t minutes = 0;
  if (!ParseUnsigned(tokens[2], address))
    Bad("Failed to convert target address for " + name);
  if (address > 249)
    Bad(name + "  target address must be 0..249");
  if (!ParseUnsigned(tokens[3], minutes))
    Bad("Failed to convert number of minutes between samples for " + name);
  if (minutes == 0 || minutes > 1440)
    Bad("Number of minutes between samples must be 1..1440");
  return std::make_shared<BAMStartStopRangingCommand>(controller, tokens.GetOriginalCmdLine(),
                                                      privilege, true, address, minutes);
}

void BAMStartStopRangingCommand::Run() {
  if (start && !controller.IsPowered()) {
    SetException(Exceptions::UnavailableInPowerOffStateType, "The modem is not powered up");
    return;
  }
  SignalStarted();
  controller.CheckPriv(privilege);
  if (start)
    controller.StartRangeTelemetry(address, minutes);
  else
    controller.StopRangeTelemetry();
}

// The parser

HydrolinkCommandPtr ParseHydrolinkCommand(Controller &controller, const std::string &text,
                                          bool internal, unsigned privilege, bool rangingActive,
                                          Logger &logger) {
  CmdLineParser tokens(text);
  const std::string option = HydrolinkStrings::optionPriv;
  if (tokens.Count() >= 2 && boost::algorithm::istarts_with(tokens[1], option)) {
    const std::string level = tokens[1].substr(option.size());
    uint32_t named = 0;
    if (!ParseUnsigned(level, named))
      Bad("Invalid parameter '" + level + "' for " + option);
    privilege = named;
    std::vector<std::string> rest = tokens.GetTokens();
    rest.erase(rest.begin() + 1);
    tokens.SetTokens(rest);
  }
  if (auto command = BAMStartStopRangingCommand::Parse(controller, tokens, logger, privilege))
    return command;
  if (rangingActive && !internal)
    throw Exceptions::NotReady("Cannot accept new commands while producing telemetry");
  using Parser = HydrolinkCommandPtr (*)(Controller &, const CmdLineParser &, Logger &, unsigned);
  static const Parser parsers[] = {
      BAMBreakCommand::Parse,          BAMCmdCommand::Parse,        BAMConnectStatusCommand::Parse,
      BAMConnectCommand::Parse,        BAMDisconnectCommand::Parse, BAMPowerCommand::Parse,
      BAMReadDataLoggerCommand::Parse, BAMReadRangeCommand::Parse,  BAMSetPrivCommand::Parse};
  for (const Parser parse : parsers)
    if (auto command = parse(controller, tokens, logger, privilege))
      return command;
  throw std::invalid_argument("Unrecognized command: " + text);
}

} // namespace Hydrolink
} // namespace Brinewright
