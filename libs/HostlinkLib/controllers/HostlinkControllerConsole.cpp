// Console commands from the board, their output, new files, and the relay of messages between
// the board and the payload programs.
#include "HostlinkLib/controllers/HostlinkController.h"

#include "HostlinkLib/codec/HostFormattedFileDetails.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/slave/AddressedMessageWrapper.h"
#include "HostlinkLib/slave/AddressedPacketEvent.h"
#include "HostlinkLib/store/StorageControllerFileState.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/logging/Logger.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace Brinewright::Hostlink {

using PayloadProtocol::BWTGenericAck;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// Where the board takes console output and new-file notices, and relayed messages without a
// destination of their own.
constexpr uint16_t consoleAddress = 0x0020;
constexpr uint16_t newFileAddress = 5;
constexpr uint16_t defaultBoardAddress = 1;
constexpr std::size_t consoleBlockSize = 256;

std::string Flag(bool value) {
  return value ? "true" : "false";
}

} // namespace

PayloadPortSlave::Outcome
HostlinkController::OnConsoleMessage(uint16_t sourceAddress, uint16_t destinationAddress,
                                     const FCCMessage::Level2Wrapper &message,
                                     const FCCMessage::_CMD_FMT_1E_ &record,
                                     const ByteArray &consoleBytes, bool ascii, bool answerWanted) {
  std::ostringstream line;
  line << "OnConsoleMessage (" << (ascii ? "ASCII" : "binary") << ") wantsAck=" << answerWanted
       << " source=0x" << TarvoFramework::HexText(sourceAddress, 4) << " dest=0x"
       << TarvoFramework::HexText(destinationAddress, 4) << " function=0x"
       << TarvoFramework::HexText(record.function, 2) << " dataLength=" << consoleBytes.size()
       << " data=";
  if (ascii)
    line << '"' << std::string(consoleBytes.begin(), consoleBytes.end()) << '"';
  else
    line << consoleBytes.size() << " bytes";
  logger.Write(Logger::LT_INFO, line.str().c_str());

  if (record.function > 1)
    return Outcome::Refused(NakCode::ConsoleFunction);
  if (!HaveSC(record.destinationAddress))
    return Outcome::Refused(NakCode::ConsoleNoStorageController,
                            NakReason::ConsoleNoStorageController);
  workQueue.push_back(std::make_shared<FileIDQueueMember>(
      GetSCPtr(record.destinationAddress), consoleBytes, message.GetHeader().packetID,
      sourceAddress, ascii, record.function == 1, answerWanted));
  return Outcome::Done();
}

void HostlinkController::SCCommandComplete(ProxySC &proxy, const ByteArray &data, long transNumber,
                                           unsigned destID, bool complete, unsigned resultNum,
                                           bool success) {
  {
    std::ostringstream line;
    line << "SCCommandComplete transNumber=" << transNumber << " destID=0x"
         << TarvoFramework::HexText(static_cast<uint16_t>(destID), 4)
         << " complete=" << Flag(complete) << " resultNum=" << resultNum
         << " success=" << Flag(success) << " data=" << data.size() << " bytes";
    logger.Write(Logger::LT_INFO, line.str().c_str());
  }
  if (resultNum != 1)
    return;
  const bool asNak = !success && settings.GetEnableNakWithDescription();
  const std::size_t maxBlocks = std::max<uint32_t>(1, settings.GetMaxConsoleOutputBlocks());
  for (std::size_t index = 0, offset = 0; offset < data.size() && index < maxBlocks;
       ++index, offset += consoleBlockSize) {
    const std::size_t length = std::min(consoleBlockSize, data.size() - offset);
    const ByteArray block(data.begin() + static_cast<long>(offset),
                          data.begin() + static_cast<long>(offset + length));
    PPSByteStream body;
    if (asNak)
      body << FCCMessage::NakWithDescription(static_cast<uint8_t>(index), block);
    else
      body << FCCMessage::ConsoleAck(0,
                                     offset + length < data.size()
                                         ? FCCMessage::ConsoleAck::morePartsFollow
                                         : FCCMessage::ConsoleAck::lastPart,
                                     block);
    PPSByteStream out;
    out << BWTGenericAck(0)
        << FCCMessage::ForwardInfo(2, static_cast<uint16_t>(destID), proxy.GetAddress())
        << FCCMessage::Level2Wrapper(asNak ? FCCMessage::PT_NAK_WITH_DESCRIPTION
                                           : FCCMessage::PT_ACK_CONSOLE,
                                     static_cast<uint32_t>(transNumber), body.AsBytes(),
                                     FCCMessage::Level2Wrapper::CRC_INCLUDED);
    auto message = boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, proxy.GetAddress(),
                                                      consoleAddress, 0, out.AsBytes());
    std::ostringstream line;
    line << "(" << length << " bytes at offset " << offset << ") Enqueuing message " << *message;
    logger.Write(Logger::LT_INFO, line.str().c_str());
    EnqueueMessage(message);
  }
}

void HostlinkController::SCNewFileAvailable(ProxySC &proxy, const std::string &fileName,
                                            std::string &) {
  logger.Write(Logger::LT_INFO,
               ("New file available sc=0x" + TarvoFramework::HexText(proxy.GetAddress(), 4) +
                " actualFileName=" + fileName)
                   .c_str());
  const StorageController::FileStatePtr state = proxy.GetSC().GetFileState(fileName);
  FCCMessage::NewFileAvailable record;
  record.storageControllerAddress = proxy.GetAddress();
  GetHostFormattedFileDetails_WithoutFileID(*state, record);
  GetHostFormattedAdditionalDetails(*state, record);
  GetHostFormattedCalculations(*state, record);
  PPSByteStream body;
  body << record;
  PPSByteStream out;
  out << BWTGenericAck(0)
      << FCCMessage::Level2Wrapper(FCCMessage::PT_NEW_FILE_AVAILABLE, body.AsBytes(),
                                   FCCMessage::Level2Wrapper::CRC_NOT_INCLUDED, false);
  EnqueueForBoard(proxy.GetAddress(), newFileAddress, out.AsBytes(), "new file");
}

void HostlinkController::FCCIncomingMessageEventHandler(EventTransceiver &,
                                                        const Tidings::IEventBase &event) {
  try {
    const auto &incoming = dynamic_cast<const Tidings::FCCMessageEvent &>(event);
    std::ostringstream line;
    line << "FCC Message Event: ";
    incoming.Describe(line);
    logger.Write(Logger::LT_INFO, line.str().c_str());
    const auto bytes = incoming.GetMessage();
    if (!bytes || bytes->empty()) {
      logger.Write(Logger::LT_WARNING, "FCC Message Event without message dropped");
      return;
    }
    PPSByteStream out;
    out << BWTGenericAck(0);
    out.Put(ByteArray(bytes->begin(), bytes->end()));
    const uint16_t destination =
        incoming.HasDestination() ? incoming.GetDestination() : defaultBoardAddress;
    logger.Write(Logger::LT_INFO, "Enqueuing FCC Message");
    EnqueueMessage(boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, incoming.GetSource(),
                                                      destination, 0, out.AsBytes()));
  } catch (const std::exception &e) {
    logger.Write(Logger::LT_ERROR, "Error when handling FCCMessageEvent");
    logger.Write(Logger::LT_ERROR, ("Caught exception " + Tidings::RunTimeTypeName(typeid(e)) +
                                    " '" + e.what() + "' while processing event FCC Message Event")
                                       .c_str());
  }
}

void HostlinkController::AddressableMessageHandler(EventTransceiver &,
                                                   const Tidings::IEventBase &event) {
  const auto &packet = UpcastEventRef<AddressedPacketEvent>(
      event, settings.GetAddressedMessageEventSettings().GetType(),
      "HostlinkController::AddressableMessageHandler");
  // Each field in its own guard, so that the log names the one that was missing.
  const auto read = [this](const char *failure, const auto &getter) {
    try {
      getter();
      return true;
    } catch (const std::exception &) {
      logger.Write(Logger::LT_ERROR, failure);
      return false;
    }
  };
  uint16_t source = 0;
  uint16_t destination = 0;
  uint16_t transactionID = 0;
  boost::shared_ptr<ByteArray> bytes;
  AddressedPacketEvent::NotifyType notify = AddressedPacketEvent::Primary;
  if (!read("Failed to get source address for addressed packet",
            [&] { source = packet.GetSourceAddress(); }) ||
      !read("Failed to get destination address for addressed packet",
            [&] { destination = packet.GetDestAddress(); }) ||
      !read("Failed to get transaction ID for addressed packet",
            [&] { transactionID = packet.GetTransactionID(); }) ||
      !read("Failed during addressed message extraction",
            [&] {
              if (packet.HasMessage())
                bytes = packet.GetMessage();
            }) ||
      !read("Failed while reading the notify type from addressed packet",
            [&] { notify = packet.GetNotify(); }))
    return;
  const std::string notifyName = AddressedPacketEvent::ToString(notify);
  if (notify != AddressedPacketEvent::Primary && notify != AddressedPacketEvent::Secondary) {
    logger.Write(Logger::LT_DEBUG,
                 ("Ignoring addressed '" + notifyName + "' packet due to status").c_str());
    return;
  }
  const uint8_t ownBoard = static_cast<uint8_t>(MainTaskAddress() >> 8);
  if ((destination >> 8) == ownBoard) {
    logger.Write(Logger::LT_DEBUG,
                 ("Ignoring locally targetted message of type " + notifyName).c_str());
    return;
  }
  if ((source >> 8) != ownBoard) {
    logger.Write(Logger::LT_ERROR, ("Cannot transmit message from a board ID other than 0x" +
                                    TarvoFramework::HexText(ownBoard, 2))
                                       .c_str());
    return;
  }
  if (!bytes) {
    logger.Write(Logger::LT_ERROR,
                 ("Addressed message missing message data in " + notifyName).c_str());
    return;
  }
  EnqueueAddressedMessage(source, destination, transactionID, *bytes);
}

void HostlinkController::EnqueueAddressedMessage(uint16_t source, uint16_t destination,
                                                 uint16_t transactionID, const ByteArray &bytes) {
  PPSByteStream out;
  out << BWTGenericAck(0) << uint16_t(1);
  out.Put(bytes);
  auto message = boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, source, destination, 0,
                                                    out.AsBytes());
  auto wrapper = boost::make_shared<AddressedMessageWrapper>(
      message, *this, source, destination, bytes, transactionID,
      settings.GetAddressedMessageEventSettings(), broker);
  std::ostringstream line;
  line << "Enqueuing addressed message " << *message;
  logger.Write(Logger::LT_INFO, line.str().c_str());
  EnqueueMessage(wrapper);
}

void HostlinkController::OnTelemetryReceived(boost::shared_ptr<PayloadMessage> request) {
  ByteArray whole;
  request->ToArray(whole);
  Tidings::FCCMessageEvent event(settings.GetFCCOutgoingMessageEventSettings(), broker);
  event.SetMessage(std::vector<unsigned char>(whole.begin(), whole.end()));
  event.SetSource(request->GetSourceAddress());
  event.SetDestination(request->GetDestinationAddress());
  TransmitEvent(event);
}

void HostlinkController::OnACKRequestedPacketReceived(boost::shared_ptr<PayloadMessage> request) {
  OnTelemetryReceived(request);
  if (request->GetDestinationAddress() == MainTaskAddress())
    PMQDistributeMessage(request);
}

void HostlinkController::PMQRegister(const MessageQueuePtr &queue) {
  std::size_t count = 0;
  bool present;
  {
    std::lock_guard<std::recursive_mutex> guard(queuesMutex);
    present = std::any_of(messageQueues.begin(), messageQueues.end(),
                          [&](const RegisteredQueue &entry) { return entry.queue == queue; });
    if (!present)
      messageQueues.emplace_back(queue);
    count = messageQueues.size();
  }
  if (present)
    logger.Write(Logger::LT_WARNING, "Warning: payload message queue is already registered");
  else
    logger.Write(Logger::LT_DEBUG, ("Registered new payload message queue (new total = " +
                                    std::to_string(count) + ")")
                                       .c_str());
}

void HostlinkController::PMQUnregister(const MessageQueuePtr &queue) {
  std::size_t count = 0;
  bool found;
  {
    std::lock_guard<std::recursive_mutex> guard(queuesMutex);
    const auto it =
        std::find_if(messageQueues.begin(), messageQueues.end(),
                     [&](const RegisteredQueue &entry) { return entry.queue == queue; });
    found = it != messageQueues.end();
    if (found) {
      it->drops.End(logger);
      messageQueues.erase(it);
    }
    count = messageQueues.size();
  }
  if (found)
    logger.Write(
        Logger::LT_DEBUG,
        ("Payload message queue unregistered (new count = " + std::to_string(count) + ")").c_str());
  else
    logger.Write(Logger::LT_WARNING,
                 "Warning: payload message queue was not found, not unregistered");
}

void HostlinkController::PMQDistributeMessage(const MessagePtr &message) {
  std::lock_guard<std::recursive_mutex> guard(queuesMutex);
  for (RegisteredQueue &entry : messageQueues) {
    MessageQueue &queue = *entry.queue;
    const MessageQueue::Lock lock(queue);
    MessagePtr oldest;
    if (queue.IsEmpty())
      entry.drops.End(logger); // the waiting command has read what was kept
    else if (entry.drops.Full(queue.Size()) && queue.ReadTest(oldest))
      entry.drops.Dropped(logger);
    queue.WriteExpand(message);
  }
}

} // namespace Brinewright::Hostlink
