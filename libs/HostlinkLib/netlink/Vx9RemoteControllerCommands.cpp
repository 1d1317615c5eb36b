#include "HostlinkLib/netlink/Vx9RemoteController.h"

#include "HostlinkLib/codec/RemoteCommandLine.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/LexicalCast.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <functional>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;

namespace {

const char *const addressPrefix = "--boardAddress=";

bool HasAddressArgument(const CmdLineParser &tokens) {
  return tokens.Count() > 1 && boost::algorithm::istarts_with(tokens[1], addressPrefix);
}

} // namespace

void Vx9RemoteController::OnRemoteCommand(Vx9NetInterface &, unsigned short boardAddress,
                                          const std::string &transactionReference,
                                          unsigned int conformingReference, bool isFile,
                                          const std::string &commandText) {
  const bool asText = IsPrintableASCII(commandText);
  const std::string commandLine = ConvertRemoteCommandLine(commandText);
  {
    std::string line = "OnRemoteCommand boardAddress=0x" +
                       TarvoFramework::HexText(boardAddress, 4) + " ref=" + transactionReference +
                       " conformingRef=0x" + TarvoFramework::HexText(conformingReference, 8) +
                       " returnFile=" + (isFile ? "true" : "false") +
                       " cmd=" + MakeDebugCmdLine(commandLine);
    if (commandLine != commandText)
      line += " (\"" + MakeDebugCmdLine(commandText) + "\")";
    logger.Write(Logger::LT_INFO, line.c_str());
  }
  const auto channel = ChannelOf(boardAddress);
  // An empty command is answered as an error, so that the poll stays good and the vehicle
  // hears of it.
  if (commandLine.empty()) {
    AnswerRemoteCommandError(channel, transactionReference, "Empty remote command");
    return;
  }
  if (channel && HaveSC(boardAddress)) {
    GetSCPtr(boardAddress)
        ->ExecuteCommand(ByteArray(commandLine.data(), commandLine.size()),
                         static_cast<long>(conformingReference), boardAddress, asText, isFile,
                         true);
    return;
  }
  AnswerRemoteCommandError(channel, transactionReference,
                           (channel ? "No storage controller for board address 0x"
                                    : "No channel found for board address 0x") +
                               TarvoFramework::HexText(boardAddress, 4));
}

void Vx9RemoteController::AnswerRemoteCommandError(const std::shared_ptr<Vx9NetChannel> &channel,
                                                   const std::string &transactionReference,
                                                   const std::string &error) {
  logger.Write(Logger::LT_WARNING, ("OnRemoteCommand: " + error).c_str());
  if (channel) {
    try {
      channel->NoteCommandOutput(transactionReference, error, true, false);
    } catch (const std::exception &e) {
      logger.Write(Logger::LT_WARNING, e.what());
    }
  }
  try {
    network.RemoveTransactionReference(transactionReference, true);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_WARNING, e.what());
  }
}

std::shared_ptr<Vx9NetChannel> Vx9RemoteController::CommandChannel(const CmdLineParser &tokens,
                                                                   unsigned &first,
                                                                   unsigned short &address) {
  address = GetMyBoardAddress();
  first = 1;
  if (HasAddressArgument(tokens)) {
    try {
      address = TarvoFramework::LexicalCast<unsigned short>(
          tokens[1].substr(std::string(addressPrefix).size()));
    } catch (const std::exception &e) {
      BadCommand(e.what());
    }
    first = 2;
  }
  const auto channel = ChannelOf(address);
  if (!channel) {
    const std::string text = "No channel found for board address " + std::to_string(address);
    logger.Write(Logger::LT_WARNING, text.c_str());
    BadCommand(text, false);
  }
  return channel;
}

bool Vx9RemoteController::HandleAdditionalCommands(const std::string &command, const std::string &,
                                                   const std::string &, std::string &result) {
  const CmdLineParser tokens(command);
  if (tokens.Count() == 0)
    return false;
  const std::string &name = tokens[0];
  // A failed request to the vehicle is the command's answer, not an error of the command.
  const auto ask = [&](const std::string &what, unsigned short address,
                       const std::function<std::string()> &request) {
    try {
      result = request();
    } catch (const std::exception &e) {
      result = "Caught " + Tidings::RunTimeTypeName(typeid(e)) + " while " + what + " from 0x" +
               TarvoFramework::HexText(address, 4) + ": " + e.what() + "\n";
      logger.Write(Logger::LT_WARNING, result.c_str());
    }
  };
  unsigned first = 1;
  unsigned short address = 0;
  if (boost::algorithm::iequals(name, "HOSTGPS")) {
    if (tokens.Count() != 2)
      BadCommand("Unexpected number of arguments for HOSTGPS command");
    bool wanted = false;
    try {
      wanted = TarvoFramework::StringToBoolean(tokens[1]);
    } catch (const std::exception &e) {
      BadCommand(e.what());
    }
    const std::lock_guard<std::recursive_mutex> guard(controllerLock);
    hostGPSWanted = wanted;
    NoteGPSRequiredLocked();
    result = "OK";
    return true;
  }
  if (boost::algorithm::iequals(name, "KILLPOWER")) {
    if (tokens.Count() != 1)
      BadCommand("Unexpected number of arguments for KILLPOWER command");
    const auto channel = CommandChannel(tokens, first, address);
    logger.Write(
        Logger::LT_INFO,
        ("Calling TurnPayloadOff on Host from 0x" + TarvoFramework::HexText(address, 4)).c_str());
    ask("invoking TurnPayloadOff", address, [&] {
      channel->TurnPayloadOff();
      return std::string("OK");
    });
    return true;
  }
  if (boost::algorithm::iequals(name, "HOSTINVOKE")) {
    const auto channel = CommandChannel(tokens, first, address);
    const std::string script = boost::algorithm::trim_copy(tokens.GetTail(first - 1));
    logger.Write(Logger::LT_INFO, ("Invoking from 0x" + TarvoFramework::HexText(address, 4) +
                                   " script \"" + script + "\"")
                                      .c_str());
    ask("invoking script", address, [&] {
      std::string answer = channel->InvokeOnServer(script);
      logger.Write(Logger::LT_INFO,
                   ("VMC replied with " + std::to_string(answer.size()) + " bytes").c_str());
      return answer;
    });
    return true;
  }
  if (boost::algorithm::iequals(name, "SETKOVASW")) {
    const unsigned base = HasAddressArgument(tokens) ? 1 : 0;
    if (tokens.Count() != 2 + base && tokens.Count() != 3 + base)
      BadCommand("Unexpected number of arguments for SETKOVASW command");
    const auto channel = CommandChannel(tokens, first, address);
    bool on = false;
    try {
      on = TarvoFramework::StringToBoolean(tokens[tokens.Count() - 1]);
    } catch (const std::exception &e) {
      BadCommand(e.what());
    }
    const bool named = tokens.Count() == 3 + base;
    const std::string switchName = named ? tokens[tokens.Count() - 2] : "";
    logger.Write(Logger::LT_INFO,
                 ("Setting payload KOVA switch " + (named ? switchName + " " : "") + "for 0x" +
                  TarvoFramework::HexText(address, 4) + " " + (on ? "on" : "off"))
                     .c_str());
    ask("setting payload KOVA switch", address, [&] {
      if (named)
        channel->SetPayloadKOVASwitch(switchName, on);
      else
        channel->SetPayloadKOVASwitch(on);
      return std::string("OK");
    });
    return true;
  }
  return false;
}

} // namespace Brinewright::Hostlink
