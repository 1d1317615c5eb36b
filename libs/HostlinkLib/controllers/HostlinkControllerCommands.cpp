// The text commands that act on the command-and-control board: SETPARAM, EXECFCC, FLOATREBOOT,
// LIGHTOFFTEST and WCS, and the waits for the board's acknowledgements.
#include "HostlinkLib/controllers/HostlinkController.h"

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/BooleanParser.h"
#include "TarvoFramework/values/LexicalCast.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string.hpp>
#include <boost/make_shared.hpp>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace Brinewright::Hostlink {

using PayloadProtocol::BWTGenericAckWithFormat;
using TarvoFramework::ByteArray;
using TarvoFramework::LexicalCast;
using TarvoFramework::Logger;

namespace {

// Commands for the board go to its address 1.
constexpr uint16_t boardCommandAddress = 1;

std::string Lower(const std::string &text) {
  return boost::algorithm::to_lower_copy(text);
}

// Put into an await's queue when its message will never reach the board, so that the wait ends
// at once with that result instead of the acknowledgement time-out.
const HostlinkController::MessagePtr &DiscardedMark() {
  static const HostlinkController::MessagePtr mark = boost::make_shared<PayloadMessage>();
  return mark;
}

// A command message whose wait for the board's acknowledgement learns of its discard (a full
// outgoing queue dropped it, or the queue was flushed).
class AwaitedMessage : public PayloadPortSlave::MessageWrapper {
public:
  AwaitedMessage(const HostlinkController::MessagePtr &message,
                 HostlinkController::MessageQueuePtr queue)
      : MessageWrapper(message), queue(std::move(queue)) {}
  void OnDiscard() override { queue->WriteExpand(DiscardedMark()); }

private:
  const HostlinkController::MessageQueuePtr queue;
};

const char *AwaitName(int kind) {
  static const char *const names[] = {"AwaitSetParamAck", "AwaitExecFCC", "AwaitWCS"};
  return names[kind];
}

// One SETPARAM item: the size byte and the value in its width.
void PutParameter(PPSByteStream &out, const std::string &name, const std::string &type,
                  const std::string &value) {
  const std::string kind = boost::algorithm::to_upper_copy(type);
  if (kind == "BOOLEAN")
    out << uint8_t(1) << uint8_t(TarvoFramework::StringToBoolean(value) ? 1 : 0);
  else if (kind == "UINT8")
    out << uint8_t(1) << static_cast<uint8_t>(LexicalCast<uint16_t>(value).value);
  else if (kind == "INT8")
    out << uint8_t(1) << static_cast<int8_t>(LexicalCast<int16_t>(value).value);
  else if (kind == "UINT16")
    out << uint8_t(2) << LexicalCast<uint16_t>(value).value;
  else if (kind == "INT16")
    out << uint8_t(2) << LexicalCast<int16_t>(value).value;
  else if (kind == "UINT32")
    out << uint8_t(4) << LexicalCast<uint32_t>(value).value;
  else if (kind == "INT32")
    out << uint8_t(4) << LexicalCast<int32_t>(value).value;
  else
    throw std::invalid_argument("Item " + name + " configured for unknown type " + type);
}

} // namespace

void HostlinkController::SetAcknowledgementTimeouts(unsigned commandMs, unsigned consoleMs) {
  commandTimeoutMs = commandMs;
  consoleTimeoutMs = consoleMs;
}

bool HostlinkController::HandleAdditionalCommands(const std::string &command,
                                                  const std::string &requester,
                                                  const std::string &transactionID,
                                                  std::string &result) {
  const TarvoFramework::CmdLineParser parser(command);
  const std::vector<std::string> &tokens = parser.GetTokens();
  if (tokens.empty())
    return false;
  const std::string keyword = Lower(tokens[0]);
  if (keyword == "setparam")
    return SetParam(tokens, requester, transactionID);
  if (keyword == "execfcc")
    return ExecFCC(tokens, requester, transactionID);
  if (keyword == "floatreboot")
    return FloatReboot(tokens, result);
  if (keyword == "lightofftest")
    return LightOffTest(result);
  if (keyword == "wcs")
    return WriteConsole(command, requester, transactionID);
  return false;
}

HostlinkController::MessagePtr HostlinkController::CommandForBoard(const ByteArray &level2) {
  PPSByteStream out;
  out << BWTGenericAckWithFormat(0, 1);
  out.Put(level2);
  return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, GetMyBoardAddress(),
                                            boardCommandAddress, 0, out.AsBytes());
}

HostlinkController::MessagePtr
HostlinkController::GetSetParamMessage(const std::vector<std::string> &tokens, std::size_t first,
                                       uint32_t transactionNumber) {
  PPSByteStream items;
  uint8_t count = 0;
  for (std::size_t i = first; i < tokens.size(); ++i) {
    std::vector<std::string> parts;
    boost::algorithm::split(parts, tokens[i], boost::algorithm::is_any_of("="));
    if (parts.size() != 2)
      throw std::invalid_argument("Expected 2 items like paramName=value in equation '" +
                                  tokens[i] + "', but " + std::to_string(parts.size()) + " found");
    const auto entry = paramsByName.find(Lower(parts[0]));
    if (entry == paramsByName.end())
      throw std::invalid_argument("Unknown item " + parts[0]);
    ++count;
    items << entry->second->paramID;
    PutParameter(items, parts[0], entry->second->paramType, parts[1]);
  }
  FCCMessage::_CMD_FMT_COMMON_ prefix;
  prefix.structID = 21;
  prefix.command = 0x6000;
  PPSByteStream body;
  body << prefix << count;
  body.Put(items.AsBytes());
  PPSByteStream level2;
  level2 << FCCMessage::Level2Wrapper(FCCMessage::PT_COMMAND, transactionNumber, body.AsBytes(),
                                      FCCMessage::Level2Wrapper::CRC_INCLUDED);
  return CommandForBoard(level2.AsBytes());
}

HostlinkController::MessagePtr HostlinkController::GetGenericCommandMessage(
    uint8_t packetType, uint32_t packetID, uint8_t structID, uint16_t command, uint8_t p0,
    uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint32_t param1, uint32_t param2) {
  FCCMessage::_CMD_FMT_COMMON_ prefix;
  prefix.structID = structID;
  prefix.command = command;
  FCCMessage::_CMD_FMT_10_ record;
  const uint8_t params[] = {p0, p1, p2, p3, p4};
  std::copy(std::begin(params), std::end(params), record.params);
  record.param1 = param1;
  record.param2 = param2;
  PPSByteStream body;
  body << prefix << record;
  PPSByteStream level2;
  level2 << FCCMessage::Level2Wrapper(packetType, packetID, body.AsBytes(),
                                      FCCMessage::Level2Wrapper::CRC_INCLUDED);
  return CommandForBoard(level2.AsBytes());
}

bool HostlinkController::SetParam(const std::vector<std::string> &tokens,
                                  const std::string &requester, const std::string &transactionID) {
  if (tokens.size() < 2)
    BadCommand("SETPARAM requires at least one argument");
  ThrowIfEmptyOrNull("requester", requester.c_str());
  ThrowIfEmptyOrNull("transactionID", transactionID.c_str());
  const uint32_t number = Next();
  MessagePtr message;
  try {
    message = GetSetParamMessage(tokens, 1, number);
  } catch (const std::exception &e) {
    BadCommand(e.what());
  }
  std::ostringstream line;
  line << "Enqueuing set parameter message with transaction 0x"
       << TarvoFramework::HexText(number, 8) << ": " << *message;
  logger.Write(Logger::LT_INFO, line.str().c_str());
  SendAndAwait(message, AwaitKind::SetParam, number, requester, transactionID);
  TarvoFramework::ThrowCORBAException<Tarvo::WillCompleteAsynchronously>();
}

bool HostlinkController::ExecFCC(const std::vector<std::string> &tokens,
                                 const std::string &requester, const std::string &transactionID) {
  if (tokens.size() != 2)
    BadCommand("EXECFCC requires one argument (the hex string for the ack message less the CRC)");
  const std::string &hex = tokens[1];
  if (hex.empty())
    BadCommand("EXECFCC argument is nil");
  if (hex.size() % 2 != 0)
    BadCommand("EXECFCC expected an even-length string");
  ThrowIfEmptyOrNull("requester", requester.c_str());
  ThrowIfEmptyOrNull("transactionID", transactionID.c_str());
  const uint32_t number = Next();
  ByteArray bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    char *end = nullptr;
    const long value = std::strtol(pair.c_str(), &end, 16);
    // strtol takes a sign or a blank too: "-1" would be the byte FF.
    if (end != pair.c_str() + 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])))
      BadCommand("EXECFCC hex string conversion error at " + std::to_string(i));
    bytes.push_back(static_cast<uint8_t>(value));
  }
  PPSByteStream out;
  out << BWTGenericAckWithFormat(0, 1);
  out.Put(bytes);
  out << CRC16(bytes.data(), static_cast<uint32_t>(bytes.size())).GetValue();
  auto message = boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, GetMyBoardAddress(),
                                                    boardCommandAddress, 0, out.AsBytes());
  std::ostringstream line;
  line << "Enqueuing exec FCC message with transaction 0x" << TarvoFramework::HexText(number, 8)
       << ": " << *message;
  logger.Write(Logger::LT_INFO, line.str().c_str());
  SendAndAwait(message, AwaitKind::ExecFCC, number, requester, transactionID);
  TarvoFramework::ThrowCORBAException<Tarvo::WillCompleteAsynchronously>();
}

bool HostlinkController::FloatReboot(const std::vector<std::string> &tokens, std::string &result) {
  if (tokens.size() > 1)
    BadCommand("FLOATREBOOT does not take any parameters");
  const uint32_t number = Next();
  const MessagePtr message =
      GetGenericCommandMessage(FCCMessage::PT_COMMAND, number, 16, 0xA000, 0, 0, 0, 0, 0, 0, 0);
  std::ostringstream line;
  line << "Enqueuing reboot message with transaction 0x" << TarvoFramework::HexText(number, 8)
       << ": " << *message;
  logger.Write(Logger::LT_INFO, line.str().c_str());
  EnqueueMessage(message);
  result = "OK";
  return true;
}

bool HostlinkController::LightOffTest(std::string &result) {
  const MessagePtr message =
      GetGenericCommandMessage(FCCMessage::PT_COMMAND, Next(), 16, 0x2001, 0, 0, 0, 0, 0, 0, 0);
  std::ostringstream line;
  line << "Enqueuing message " << *message;
  logger.Write(Logger::LT_INFO, line.str().c_str());
  EnqueueMessage(message);
  result = "OK";
  return true;
}

bool HostlinkController::WriteConsole(const std::string &command, const std::string &requester,
                                      const std::string &transactionID) {
  const TarvoFramework::CmdLineParser parser(command);
  if (parser.Count() < 3)
    BadCommand("Missing target address or command detail", false);
  uint16_t target = 0;
  try {
    target = LexicalCast<uint16_t>(parser[1]).value;
  } catch (const std::exception &e) {
    BadCommand(e.what(), false);
  }
  const std::string text = boost::algorithm::trim_copy(parser.GetTail(1));
  const uint32_t number = Next();
  FCCMessage::_CMD_FMT_1E_ record;
  record.destinationAddress = target;
  record.function = 0;
  record.textCount = static_cast<uint16_t>(text.size());
  FCCMessage::_CMD_FMT_COMMON_ prefix;
  prefix.structID = 30;
  prefix.command = 0x9100;
  PPSByteStream body;
  body << prefix << record;
  body.Put(ByteArray(text.data(), text.size()));
  PPSByteStream level2;
  level2 << FCCMessage::Level2Wrapper(FCCMessage::PT_COMMAND, number, body.AsBytes(),
                                      FCCMessage::Level2Wrapper::CRC_INCLUDED);
  logger.Write(Logger::LT_INFO, "Enqueuing FCC Message");
  SendAndAwait(CommandForBoard(level2.AsBytes()), AwaitKind::WCS, number, requester, transactionID);
  TarvoFramework::ThrowCORBAException<Tarvo::WillCompleteAsynchronously>();
}

void HostlinkController::SendAndAwait(const MessagePtr &message, AwaitKind kind,
                                      uint32_t transactionNumber, const std::string &requester,
                                      const std::string &transactionID) {
  auto queue = boost::make_shared<MessageQueue>(0);
  PMQRegister(queue);
  if (!EnqueueMessage(boost::make_shared<AwaitedMessage>(message, queue))) {
    // Too long for the board link's frame: the slave has logged it; the caller is told.
    PMQUnregister(queue);
    BadCommand(FrameFault(*message), false);
  }
  const unsigned timeoutMs = kind == AwaitKind::WCS ? consoleTimeoutMs : commandTimeoutMs;
  std::lock_guard<std::mutex> guard(awaitsMutex);
  awaits.remove_if([](const std::future<void> &wait) {
    return wait.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  awaits.push_back(std::async(std::launch::async, [=] {
    Await(kind, transactionNumber, queue, requester, transactionID, timeoutMs);
  }));
}

void HostlinkController::Await(AwaitKind kind, uint32_t transactionNumber,
                               const MessageQueuePtr &queue, const std::string &requester,
                               const std::string &transactionID, unsigned timeoutMs) {
  const char *name = AwaitName(static_cast<int>(kind));
  logger.Write(Logger::LT_INFO,
               (std::string(name) + " for transaction 0x" +
                TarvoFramework::HexText(transactionNumber, 8) + " requester=" + requester +
                " transactionID=" + transactionID + " for " + std::to_string(timeoutMs) + " ms")
                   .c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string result;
  bool acknowledged = false;
  try {
    while (result.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      MessagePtr message;
      if (left <= 0 || !queue->ReadTest(message, static_cast<unsigned>(left))) {
        result = "Timeout";
      } else if (!message) {
        result = "Cancelled: the board link is stopping"; // the controller's destructor
      } else if (message == DiscardedMark()) {
        result = "Discarded before the board took it: its outgoing queue was full or flushed";
      } else {
        result = DecodeAcknowledgement(kind, name, transactionNumber, *message);
        acknowledged = !result.empty();
      }
    }
  } catch (const std::exception &e) {
    result = std::string("Caught exception: ") + e.what();
  }
  logger.Write(Logger::LT_INFO,
               (std::string(name) + " returning result string '" + result + "'").c_str());
  PMQUnregister(queue);
  try {
    Tidings::SendCommandCompleteEvent event(settings.GetCommandCompleteEventSettings(), broker);
    event.Complete(true);
    event.Requester(requester);
    event.TransactionID(transactionID);
    event.Successful(acknowledged);
    event.ResultVariantString(result);
    TransmitEvent(event);
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_ERROR, (std::string(name) + ": result for " + requester + " " +
                                    transactionID + " not published: " + e.what())
                                       .c_str());
  } catch (CORBA::Exception &e) {
    logger.Write(Logger::LT_ERROR,
                 (std::string(name) + ": result for " + requester + " " + transactionID +
                  " not published: " + TarvoFramework::DecodeCORBAException(e))
                     .c_str());
  }
}

std::string HostlinkController::DecodeAcknowledgement(AwaitKind kind, const char *name,
                                                      uint32_t transactionNumber,
                                                      const PayloadMessage &message) {
  if (message.GetDestinationAddress() != MainTaskAddress() ||
      message.GetMessageType() != PayloadMessage::ACK_REQUESTED_PACKET) {
    logger.Write(
        Logger::LT_DEBUG,
        (std::string(name) + ": message not an Ack to an output message or not directed to me")
            .c_str());
    return "";
  }
  PayloadProtocol::_BWT_FLOAT_COMMAND_ACK_WRAPPER_ words;
  FCCMessage::_COMM_HEADER_ header;
  uint16_t first = 0;
  uint16_t count = 0;
  std::string console;
  try {
    PPSByteStream in(message.GetData());
    in >> words >> header;
    if (kind == AwaitKind::WCS && header.packetType == FCCMessage::PT_ACK_CONSOLE) {
      in >> first >> count;
      ByteArray text;
      TarvoFramework::ContainerIn<ByteArray>(text, count).StreamIn(in);
      console = ":" + std::string(text.begin(), text.end());
    }
  } catch (const std::exception &e) {
    if (kind == AwaitKind::SetParam)
      logger.Write(
          Logger::LT_WARNING,
          (std::string("AwaitSetParamAck: caught exception while unpacking message: ") + e.what())
              .c_str());
    return "";
  }
  if (header.packetID != transactionNumber) {
    const uint32_t shown =
        kind == AwaitKind::SetParam ? message.GetTransactionID() : header.packetID;
    logger.Write(Logger::LT_INFO,
                 (std::string(name) + ": transaction ID being acked (0x" +
                  TarvoFramework::HexText(shown, 8) + ") does not match the command transaction " +
                  "number (0x" + TarvoFramework::HexText(transactionNumber, 8) + ")")
                     .c_str());
    return "";
  }
  std::ostringstream result;
  result << (words.word1 != 0 ? "NAK" : "ACK") << TarvoFramework::HexText(header.packetType, 2)
         << console;
  return result.str();
}

} // namespace Brinewright::Hostlink
