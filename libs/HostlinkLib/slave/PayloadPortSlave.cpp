#include "HostlinkLib/slave/PayloadPortSlave.h"

#include "HostlinkLib/codec/HDLCParser.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/slave/HDLCPort.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/thread.hpp>

#include <cxxabi.h>
#include <deque>
#include <ostream>
#include <sstream>
#include <typeinfo>
#include <utility>

namespace Brinewright::Hostlink {

using namespace PayloadProtocol;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

using QueueLock = boost::unique_lock<TarvoFramework::ILockableConcept>;

std::string TypeName(const std::exception &e) {
  return TarvoFramework::RunTimeTypeName(typeid(e));
}

// "Sending HDLC message of 14: 0E 00 ..."
std::string HexList(const ByteArray &bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t byte : bytes) {
    text += ' ';
    text += TarvoFramework::HexText(byte, 2);
  }
  return text;
}

template <class Record>
void ReadRecord(const PayloadMessage &request, Record &record, const char *recordName) {
  PPSByteStream in(request.GetData());
  in >> record;
  in.VerifyExhausted(recordName);
}

// An answer whose addresses are the request's swapped and whose transaction ID is the
// request's.
boost::shared_ptr<PayloadMessage> Reply(const PayloadMessage &request, uint16_t type,
                                        const ByteArray &data) {
  return boost::make_shared<PayloadMessage>(type, request.GetDestinationAddress(),
                                            request.GetSourceAddress(), request.GetTransactionID(),
                                            data);
}

ByteArray TypeOnly(uint16_t type) {
  PPSByteStream out;
  out << BWTGenericAck(type);
  return out.AsBytes();
}

} // namespace

// ---- Outgoing queues -------------------------------------------------------

boost::shared_ptr<PayloadPortSlave::WrapperQueue>
PayloadPortSlave::ThreadSafeMap::Find(uint8_t boardID) const {
  const auto found = queues_.find(boardID);
  return found == queues_.end() ? boost::shared_ptr<WrapperQueue>() : found->second;
}

PayloadPortSlave::WrapperPtr PayloadPortSlave::ThreadSafeMap::Enqueue(uint8_t boardID,
                                                                      WrapperPtr wrapper) {
  boost::lock_guard<boost::mutex> guard(mutex_);
  boost::shared_ptr<WrapperQueue> &queue = queues_[boardID];
  if (!queue)
    queue = boost::make_shared<WrapperQueue>(0);
  QueueLock lock(*queue);
  WrapperPtr oldest;
  if (queue->Size() >= MaxQueuedMessages && queue->ReadTest(oldest))
    ++dropped_[boardID];
  queue->WriteExpand(wrapper);
  return oldest;
}

PayloadPortSlave::WrapperPtr
PayloadPortSlave::ThreadSafeMap::Enqueue(uint8_t boardID,
                                         boost::shared_ptr<PayloadMessage> message) {
  return Enqueue(boardID, boost::make_shared<MessageWrapper>(message));
}

unsigned PayloadPortSlave::ThreadSafeMap::Dropped(uint8_t boardID) const {
  boost::lock_guard<boost::mutex> guard(mutex_);
  const auto found = dropped_.find(boardID);
  return found == dropped_.end() ? 0 : found->second;
}

unsigned PayloadPortSlave::ThreadSafeMap::EndDropEpisode(uint8_t boardID) {
  boost::lock_guard<boost::mutex> guard(mutex_);
  const auto found = dropped_.find(boardID);
  if (found == dropped_.end())
    return 0;
  const boost::shared_ptr<WrapperQueue> queue = Find(boardID);
  if (queue && !queue->IsEmpty())
    return 0;
  const unsigned count = found->second;
  dropped_.erase(found);
  return count;
}

bool PayloadPortSlave::ThreadSafeMap::TryDequeue(uint8_t boardID,
                                                 boost::shared_ptr<PayloadMessage> &message) {
  boost::lock_guard<boost::mutex> guard(mutex_);
  const boost::shared_ptr<WrapperQueue> queue = Find(boardID);
  if (!queue)
    return false;
  QueueLock lock(*queue);
  if (queue->IsEmpty())
    return false;
  // Removed only once OnTransmit has passed, so a failing announcement loses nothing.
  const WrapperPtr wrapper = queue->Peek();
  wrapper->OnTransmit();
  queue->Read();
  message = wrapper->GetMessage();
  return true;
}

PayloadPortSlave::WrapperPtr PayloadPortSlave::ThreadSafeMap::Dequeue(uint8_t boardID) {
  boost::lock_guard<boost::mutex> guard(mutex_);
  const boost::shared_ptr<WrapperQueue> queue = Find(boardID);
  if (!queue)
    return WrapperPtr();
  return queue->Read();
}

bool PayloadPortSlave::ThreadSafeMap::Empty(uint8_t boardID) const {
  return Size(boardID) == 0;
}

unsigned PayloadPortSlave::ThreadSafeMap::Size(uint8_t boardID) const {
  boost::lock_guard<boost::mutex> guard(mutex_);
  const boost::shared_ptr<WrapperQueue> queue = Find(boardID);
  return queue ? queue->Size() : 0;
}

bool PayloadPortSlave::ThreadSafeMap::Empty() const {
  boost::lock_guard<boost::mutex> guard(mutex_);
  return queues_.empty();
}

unsigned PayloadPortSlave::ThreadSafeMap::Size() const {
  boost::lock_guard<boost::mutex> guard(mutex_);
  return static_cast<unsigned>(queues_.size());
}

void PayloadPortSlave::ThreadSafeMap::Flush(uint8_t boardID) {
  std::deque<WrapperPtr> discarded;
  {
    boost::lock_guard<boost::mutex> guard(mutex_);
    const boost::shared_ptr<WrapperQueue> queue = Find(boardID);
    if (!queue)
      return;
    QueueLock lock(*queue);
    WrapperPtr wrapper;
    while (queue->ReadTest(wrapper))
      discarded.push_back(wrapper);
  }
  for (const WrapperPtr &wrapper : discarded)
    wrapper->OnDiscard();
}

void PayloadPortSlave::ThreadSafeMap::Flush() {
  boost::lock_guard<boost::mutex> guard(mutex_);
  queues_.clear();
  dropped_.clear();
}

// ---- The slave -------------------------------------------------------------

PayloadPortSlave::PayloadPortSlave(const TarvoFramework::SerialPortSettings &settings,
                                   Logger &logger, TarvoFramework::SerialPortFactory openPort)
    : logger(logger), settings_(settings), openPort_(std::move(openPort)),
      wake_(boost::make_shared<TarvoFramework::WakeDescriptor>()) {}

boost::shared_ptr<IHDLCPort> PayloadPortSlave::InitHDLC() {
  auto port = boost::make_shared<HDLCPort>(openPort_(settings_, logger), MaxLength, logger);
  port->SetIntercharacterTimeout(20);
  port->SetReceiveTimeout(IHDLCPort::NO_TIMEOUT);
  port->SetWake(wake_);
  return port;
}

void PayloadPortSlave::WakeLoop() {
  wake_->Wake();
}

void PayloadPortSlave::Run() {
  Run(InitHDLC());
}

void PayloadPortSlave::Run(boost::shared_ptr<IHDLCPort> port) {
  // After a wait that ended without a frame the separator is not repeated, so a quiet link
  // does not fill the log.
  bool idle = false;
  std::string lastFailure; // a failure that repeats every pass is logged once
  for (;;) {
    // A wake before this look is answered by it; one after it ends the next wait.
    wake_->Clear();
    if (!Running()) {
      Logger::Locked(logger)->infoStream << "Exited message handling loop" << std::endl;
      return;
    }
    if (!idle)
      Logger::Locked(logger)->infoStream << "----------" << std::endl;
    boost::shared_ptr<PayloadMessage> request;
    badFrame_ = false;
    try {
      request = WaitForMessage(port);
    } catch (const std::exception &e) {
      const std::string failure = TypeName(e) + " (" + e.what() + ")";
      if (failure != lastFailure)
        Logger::Locked(logger)->errorStream << "Caught " << failure
                                            << " while waiting for/receiving message" << std::endl;
      lastFailure = failure;
      // A port that fails at once would otherwise be retried in a tight loop. A frame that
      // does not parse came off a line that works: the request behind it is read at once.
      if (!badFrame_)
        wake_->WaitFor(boost::posix_time::milliseconds(FailurePauseMs));
      idle = true;
      continue;
    }
    lastFailure.clear();
    idle = !request;
    if (!request)
      continue;
    try {
      Serve(port, request);
    } catch (CORBA::Exception &e) {
      Logger::Locked(logger)->errorStream
          << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
    } catch (const std::exception &e) {
      Logger::Locked(logger)->errorStream << "Caught " << TypeName(e) << ": " << e.what()
                                          << std::endl;
    } catch (abi::__forced_unwind &) {
      throw; // thread cancellation must unwind
    } catch (...) {
      Logger::Locked(logger)->errorStream << "Caught some generic exception" << std::endl;
    }
  }
}

void PayloadPortSlave::Serve(const boost::shared_ptr<IHDLCPort> &port,
                             const boost::shared_ptr<PayloadMessage> &request) {
  const bool repeat = lastAnswer_ && request->GetHeader() == lastRequestHeader_;
  boost::shared_ptr<PayloadMessage> answer;
  if (!repeat) {
    lastRequestHeader_ = request->GetHeader();
    lastAnswer_.reset();
    answer = OnMessageReceived(request, false);
  }
  const bool noAck = request->GetNoAckHaveMessagesFlag();
  if (!noAck)
    port->FlushInput();
  const char *notSent = noAck ? "[NOT] " : "";
  ByteArray bytes;
  if (answer) {
    Logger::Locked(logger)->infoStream << "Sending " << *answer << std::endl;
    answer->ToArray(bytes);
    Logger::Locked(logger)->infoStream << notSent << "Sending HDLC message of " << bytes.size()
                                       << ":" << HexList(bytes) << std::endl;
    if (!noAck)
      SendBytes(port, bytes);
    lastAnswer_ = answer;
  } else if (repeat) {
    Logger::Locked(logger)->infoStream << "Resending " << *lastAnswer_ << std::endl;
    lastAnswer_->ToArray(bytes);
    Logger::Locked(logger)->infoStream << notSent << "Resending HDLC message of " << bytes
                                       << std::endl;
    if (!noAck)
      SendBytes(port, bytes);
  }
}

boost::shared_ptr<PayloadMessage>
PayloadPortSlave::WaitForMessage(boost::shared_ptr<IHDLCPort> port) {
  ByteArray frame;
  port->Receive(frame);
  if (logger.LogEnabled(Logger::LT_DEBUG))
    Logger::Locked(logger)->debugStream << "HDLC received block of " << frame << std::endl;
  if (frame.empty())
    return boost::shared_ptr<PayloadMessage>();
  try {
    return boost::make_shared<PayloadMessage>(frame);
  } catch (...) {
    badFrame_ = true;
    throw;
  }
}

void PayloadPortSlave::SendBytes(boost::shared_ptr<IHDLCPort> port, const ByteArray &frame) {
  ByteArray wire;
  StuffHDLCFrame(frame, wire);
  if (logger.LogEnabled(Logger::LT_DEBUG))
    Logger::Locked(logger)->debugStream << "HDLC sending block of " << wire << std::endl;
  port->SendRawBytes(wire);
}

bool PayloadPortSlave::PendingMessages(uint16_t address, const char *trueText) {
  const bool queued = HaveMessagesQueued(address);
  if (queued || logger.LogEnabled(Logger::LT_DEBUG))
    Logger::Locked(logger)->infoStream
        << "Have pending messages = " << (queued ? trueText : "false") << std::endl;
  return queued;
}

boost::shared_ptr<PayloadMessage>
PayloadPortSlave::OnMessageReceived(boost::shared_ptr<PayloadMessage> request,
                                    bool duplicateHeader) {
  Logger::Locked(logger)->infoStream << "Received HDLC message { " << *request
                                     << " } duplicateHeader " << (duplicateHeader ? 1 : 0)
                                     << std::endl;
  const uint16_t type = request->GetMessageType();
  const uint16_t destination = request->GetDestinationAddress();
  switch (type) {
  case PayloadMessage::BWT_NAK:
  case PayloadMessage::BWT_ACK:
  case PayloadMessage::DATA_LINK_NAK:
  case PayloadMessage::DATA_LINK_ACK:
    Logger::Locked(logger)->warningStream << "Unexpectedly received "
                                          << PayloadMessage::ToString(type) << std::endl;
    return boost::shared_ptr<PayloadMessage>();

  case PayloadMessage::REQUEST_ID: {
    _BWT_REQUEST_ID_ record;
    ReadRecord(*request, record, "REQUEST_ID");
    std::vector<_BWT_ID_PACKET_> packets;
    OnRequestIDReceived(record, packets);
    if (request->GetNoAckHaveMessagesFlag() || packets.empty())
      return boost::shared_ptr<PayloadMessage>();
    const auto count = static_cast<uint16_t>(packets.size());
    PPSByteStream out;
    out << BWTAckCountWrapper(PayloadMessage::REQUEST_ID, count, count);
    for (const _BWT_ID_PACKET_ &packet : packets)
      out << packet;
    return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, packets.front().boardAddress,
                                              request->GetSourceAddress(),
                                              request->GetTransactionID(), out.AsBytes());
  }

  case PayloadMessage::FLOAT_TELEMETRY_DATA:
    Logger::Locked(logger)->infoStream << "Received Telemetry" << std::endl;
    OnTelemetryReceived(request);
    return boost::shared_ptr<PayloadMessage>();

  case PayloadMessage::REQUEST_PIB_STATUS: {
    _BWT_REQUEST_PIB_STATUS_ record;
    ReadRecord(*request, record, "BWT_REQUEST_PIB_STATUS");
    _BWT_PIB_STATUS_ status;
    bool ok = false;
    ENakSummary reason = PresetNakSummary;
    OnStatusRequest(record, status, ok, reason);
    if (!ok)
      return Reply(*request, PayloadMessage::BWT_NAK, TypeOnly(type));
    const bool queued = PendingMessages(destination, "true");
    PPSByteStream out;
    out << BWTAckCountWrapper(queued ? type | PayloadMessage::flagMask : type, 1, 1) << status;
    return Reply(*request, PayloadMessage::BWT_ACK, out.AsBytes());
  }

  case PayloadMessage::SEND_FWD_ICD_CMD:
    return OnICDMessageReceived(request);

  case PayloadMessage::POWER_NOTIFICATION: {
    _PYLD_POWER_NOTIFICATION_ record;
    ReadRecord(*request, record, "PYLD_POWER_NOTIFICATION");
    _ACK_PYLD_POWER_NOTIFICATION_RECORD_ answer;
    answer.one = 0; // zeroed until the handler fills it
    bool ok = false;
    ENakSummary reason = PresetNakSummary;
    OnPowerNotification(record, answer, ok, reason);
    if (!ok)
      return Reply(*request, PayloadMessage::BWT_NAK, TypeOnly(type));
    const bool queued = PendingMessages(destination, "TRUE");
    PPSByteStream out;
    out << BWTAckCountWrapper(queued ? type | PayloadMessage::flagMask : type, 1, 1) << answer;
    return Reply(*request, PayloadMessage::BWT_ACK, out.AsBytes());
  }

  case PayloadMessage::REQUEST_WAITING_PACKET: {
    if (request->GetDataLength() == 0 && HaveMessagesQueued(destination)) {
      if (boost::shared_ptr<PayloadMessage> waiting = TakeWaitingPacket(*request))
        return waiting;
    }
    return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_NAK, MainTaskAddress(),
                                              request->GetSourceAddress(),
                                              request->GetTransactionID(), TypeOnly(type));
  }

  case PayloadMessage::ACK_REQUESTED_PACKET:
    Logger::Locked(logger)->infoStream << "Received Ack to Requested Packet" << std::endl;
    OnACKRequestedPacketReceived(request);
    return boost::shared_ptr<PayloadMessage>();

  default:
    return boost::make_shared<PayloadMessage>(PayloadMessage::BWT_NAK, MainTaskAddress(),
                                              request->GetSourceAddress(),
                                              request->GetTransactionID(), TypeOnly(type));
  }
}

boost::shared_ptr<PayloadMessage>
PayloadPortSlave::TakeWaitingPacket(const PayloadMessage &request) {
  const uint16_t destination = request.GetDestinationAddress();
  boost::shared_ptr<PayloadMessage> message = DequeueMessage(destination);
  if (!message || message->GetDataLength() < 2)
    return boost::shared_ptr<PayloadMessage>();
  ByteArray data = message->GetData();
  uint16_t first = PayloadMessage::REQUEST_WAITING_PACKET;
  if (HaveMessagesQueued(destination))
    first |= PayloadMessage::flagMask;
  data[0] = static_cast<uint8_t>(first & 0xFF);
  data[1] = static_cast<uint8_t>(first >> 8);
  message->SetData(data);
  message->SetTransactionID(request.GetTransactionID());
  return message;
}

void PayloadPortSlave::OnACKRequestedPacketReceived(boost::shared_ptr<PayloadMessage> request) {
  Logger::Locked(logger)->infoStream << "Received Ack to Requested Packet: " << *request
                                     << std::endl;
}

void PayloadPortSlave::OnTelemetryReceived(boost::shared_ptr<PayloadMessage> request) {
  Logger::Locked(logger)->infoStream << "Received Telemetry: " << *request << std::endl;
}

void PayloadPortSlave::OnPowerNotification(const _PYLD_POWER_NOTIFICATION_ &,
                                           _ACK_PYLD_POWER_NOTIFICATION_RECORD_ &answer, bool &ok,
                                           ENakSummary &) {
  Logger::Locked(logger)->warningStream << "WARNING: using default handler for OnPowerNotification"
                                        << std::endl;
  answer.mainTaskAddress = MainTaskAddress();
  answer.boardID = static_cast<uint8_t>(answer.mainTaskAddress >> 8);
  answer.one = 1;
  answer.powerOffDelay = 5;
  answer.powerOnDelay = 0;
  ok = true;
}

void PayloadPortSlave::OnRequestIDReceived(const _BWT_REQUEST_ID_ &,
                                           std::vector<_BWT_ID_PACKET_> &) {
  Logger::Locked(logger)->warningStream << "WARNING: no handler available for OnRequestIDReceived"
                                        << std::endl;
}

void PayloadPortSlave::OnStatusRequest(const _BWT_REQUEST_PIB_STATUS_ &, _BWT_PIB_STATUS_ &status,
                                       bool &ok, ENakSummary &) {
  Logger::Locked(logger)->warningStream << "WARNING: using default handler OnStatusRequest"
                                        << std::endl;
  status.field0 = 1;
  ok = true;
}

bool PayloadPortSlave::Running() {
  return true;
}

bool PayloadPortSlave::SendNaksForAddress(uint16_t address) {
  return (address >> 8) != (MainTaskAddress() >> 8);
}

uint16_t PayloadPortSlave::MainTaskAddress() {
  return 0x0100;
}

// ---- Queue operations ------------------------------------------------------

uint8_t PayloadPortSlave::QueueBoardID(uint16_t address) {
  const auto boardID = static_cast<uint8_t>(address >> 8);
  return boardID == 0xFF ? static_cast<uint8_t>(MainTaskAddress() >> 8) : boardID;
}

boost::shared_ptr<PayloadMessage> PayloadPortSlave::DequeueMessage(uint16_t address) {
  boost::shared_ptr<PayloadMessage> message;
  const uint8_t boardID = QueueBoardID(address);
  queues_.TryDequeue(boardID, message);
  EndDropEpisode(boardID);
  return message;
}

std::string PayloadPortSlave::FrameFault(const PayloadMessage &message) {
  if (message.GetData().size() <= MaxDataLength)
    return "";
  std::ostringstream text;
  text << "A message of " << message.GetData().size() << " data bytes from 0x"
       << TarvoFramework::HexText(message.GetSourceAddress(), 4) << " to 0x"
       << TarvoFramework::HexText(message.GetDestinationAddress(), 4)
       << " does not fit the board link's frame of " << MaxLength << " bytes (at most "
       << MaxDataLength << " data bytes)";
  return text.str();
}

bool PayloadPortSlave::EnqueueMessage(boost::shared_ptr<MessageWrapper> wrapper) {
  const std::string fault = FrameFault(*wrapper->GetMessage());
  if (!fault.empty()) {
    Logger::Locked(logger)->errorStream << "Refused to queue: " << fault << std::endl;
    wrapper->OnDiscard();
    return false;
  }
  const auto boardID = static_cast<uint8_t>(wrapper->GetMessage()->GetSourceAddress() >> 8);
  const WrapperPtr dropped = queues_.Enqueue(boardID, wrapper);
  wrapper->OnEnqueue();
  if (!dropped)
    return true;
  dropped->OnDiscard();
  if (queues_.Dropped(boardID) == 1)
    Logger::Locked(logger)->warningStream
        << "The outgoing queue of board " << static_cast<unsigned>(boardID) << " is full ("
        << ThreadSafeMap::MaxQueuedMessages << " messages): dropping its oldest messages"
        << std::endl;
  return true;
}

void PayloadPortSlave::EndDropEpisode(uint8_t boardID) {
  const unsigned dropped = queues_.EndDropEpisode(boardID);
  if (dropped > 0)
    Logger::Locked(logger)->warningStream << "The outgoing queue of board "
                                          << static_cast<unsigned>(boardID) << " dropped "
                                          << dropped << " messages" << std::endl;
}

bool PayloadPortSlave::EnqueueMessage(boost::shared_ptr<PayloadMessage> message) {
  return EnqueueMessage(boost::make_shared<MessageWrapper>(message));
}

void PayloadPortSlave::FlushMessageQueue(uint16_t address) {
  const uint8_t boardID = QueueBoardID(address);
  queues_.Flush(boardID);
  EndDropEpisode(boardID);
}

bool PayloadPortSlave::HaveMessagesQueued(uint16_t address) {
  return !queues_.Empty(QueueBoardID(address));
}

void PayloadPortSlave::EnqueueDebugMessage(const std::string &text, uint8_t value) {
  if (text.empty()) {
    Logger::Locked(logger)->warningStream << "Not enqueuing debug message of 0 length" << std::endl;
    return;
  }
  std::string note;
  std::string kept = text;
  if (kept.size() > MaxDebugMessageLength) {
    note = " (message truncated from " + std::to_string(text.size()) + " bytes)";
    kept.resize(MaxDebugMessageLength);
  }
  Logger::Locked(logger)->infoStream << "Enqueuing debug message of " << kept.size() << " bytes"
                                     << note << std::endl;
  PPSByteStream out;
  out << BWTGenericAck(0)
      << FCCMessage::XBeeDataRequestWrapper(kept, value,
                                            FCCMessage::XBeeDataRequestWrapper::DefaultFormat);
  EnqueueMessage(boost::make_shared<PayloadMessage>(PayloadMessage::BWT_ACK, MainTaskAddress(), 3,
                                                    0, out.AsBytes()));
}

} // namespace Brinewright::Hostlink
