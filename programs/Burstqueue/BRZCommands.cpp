#include "BRZCommands.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace Brinewright {
namespace Burstqueue {

using TarvoFramework::Logger;

namespace {

// Unsigned decimal in the field's width: "+" is accepted and a minus sign
// gives the two's complement, as the operators' tools have always sent them.
template <class T> T ConvertOption(const std::string &name, const std::string &value) {
  try {
    return boost::lexical_cast<T>(value);
  } catch (const boost::bad_lexical_cast &) {
    throw std::invalid_argument("Failed to convert argument to " + name);
  }
}

BRZControllerBase0::QueuePosition ConvertQueue(const std::string &value) {
  if (boost::algorithm::iequals(value, "end"))
    return BRZControllerBase0::END;
  if (boost::algorithm::iequals(value, "front"))
    return BRZControllerBase0::FRONT;
  if (boost::algorithm::iequals(value, "latest"))
    return BRZControllerBase0::LATEST_FRONT;
  // Any other code is kept and places like END.
  return static_cast<BRZControllerBase0::QueuePosition>(
      ConvertOption<std::uint16_t>("--queue", value));
}

void ApplyOption(const std::string &token, BRZEnqueueCmd::Message &message) {
  const std::string::size_type equals = token.find('=');
  const std::string name = token.substr(0, equals);
  const std::string value = token.substr(equals + 1);
  if (boost::algorithm::iequals(name, "--priority"))
    message.priority = ConvertOption<std::uint16_t>("--priority", value);
  else if (boost::algorithm::iequals(name, "--senderid"))
    message.senderID = ConvertOption<std::uint16_t>("--senderid", value);
  else if (boost::algorithm::iequals(name, "--sendertransaction"))
    message.senderTransaction = ConvertOption<std::uint32_t>("--sendertransaction", value);
  else if (boost::algorithm::iequals(name, "--queue"))
    message.queuePos = ConvertQueue(value);
  else if (boost::algorithm::iequals(name, "--ttl"))
    message.timeToLive = ConvertOption<std::uint32_t>("--ttl", value);
  // Other names are ignored, so that newer senders do not fail here.
}

} // namespace

BRZCommandPtr BRZEnqueueCmd::Parse(const std::string &keyword, const std::string &verb,
                                   bool mailboxCheck, BRZControllerBase0 &controller,
                                   const TarvoFramework::CmdLineParser &parser, Logger &logger) {
  // A mailbox check takes no arguments.
  if (!Matches(keyword, verb, parser, mailboxCheck ? 2 : parser.Count()))
    return BRZCommandPtr();
  Message message;
  bool haveMessage = false;
  for (unsigned i = 2; i < parser.Count(); ++i) {
    const std::string &token = parser[i];
    if (token.find('=') != std::string::npos) {
      ApplyOption(token, message);
      continue;
    }
    if (haveMessage)
      throw std::invalid_argument("Message was specified twice");
    if (token.size() % 2 != 0)
      throw std::invalid_argument("Message is not a valid hex string");
    message.bytes.FromHexString(token);
    haveMessage = true;
  }
  // A runtime error, not a bad argument: callers have always seen NotReady here.
  if (!mailboxCheck && !haveMessage)
    throw std::runtime_error("Message was not specified");
  return boost::make_shared<BRZEnqueueCmd>(controller, parser.GetOriginalCmdLine(), logger,
                                           mailboxCheck, message);
}

const char *BRZEnqueueCmd::FailurePrefix() const {
  return mailboxCheck ? "Caught exception while checking the mailbox: "
                      : "Caught exception while enqueuing: ";
}

bool BRZEnqueueCmd::Action(std::string &) {
  if (mailboxCheck)
    controller.RequestMailboxCheck();
  else
    controller.EnqueueMessage(message.priority, message.bytes, message.senderID,
                              message.senderTransaction, message.queuePos, message.timeToLive);
  return false;
}

BRZCommandPtr BRZStartCmd::Parse(const std::string &keyword, const std::string &verb,
                                 BRZControllerBase0 &controller,
                                 const TarvoFramework::CmdLineParser &parser, Logger &logger) {
  return ParseWithoutArguments<BRZStartCmd>(keyword, verb, parser, controller,
                                            parser.GetOriginalCmdLine(), logger);
}

void BRZStartCmd::Execute() {
  BRZCommand::Execute();
  Logger::Locked(logger)->Write(Logger::LT_DEBUG, "BRZStartCmd leaving Execute function");
}

bool BRZStartCmd::Action(std::string &) {
  controller.Start();
  Logger::Locked(logger)->Write(Logger::LT_DEBUG, "BRZStartCmd back from calling Start");
  return false;
}

BRZCommandPtr BRZStopCmd::Parse(const std::string &keyword, const std::string &verb,
                                BRZControllerBase0 &controller,
                                const TarvoFramework::CmdLineParser &parser, Logger &logger) {
  return ParseWithoutArguments<BRZStopCmd>(keyword, verb, parser, controller,
                                           parser.GetOriginalCmdLine(), logger);
}

} // namespace Burstqueue
} // namespace Brinewright
