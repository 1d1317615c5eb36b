/*
 * Plays the board's side of the link: it turns each request into a message, sends it as a frame
 * and matches what comes back by transaction ID. The request methods encode their data with a
 * PPSByteStream and end in Exchange, which sends the frame and waits for the answer, try after
 * try. Each step adds to one transcript, and the last request is kept so that Repeat can send it
 * under its old ID. Static helpers decode the fetched messages without touching that state.
 */
#include "BoardSimulator.h"

#include "HostlinkLib/codec/Level2Records.h"
#include "HostlinkLib/codec/Level2Wrapper.h"
#include "HostlinkLib/codec/PPSByteStream.h"
#include "HostlinkLib/slave/PayloadProtocol.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <ctime>
#include <thread>

namespace Brinewright::BoardSim {

using Hostlink::PayloadMessage;
using Hostlink::PPSByteStream;
using TarvoFramework::ByteArray;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;
using Clock = std::chrono::steady_clock;

namespace {

// A board polls with short gaps; its frames arrive in one burst.
constexpr uint32_t IntercharacterTimeoutMs = 50;

// Console input: its structure ID and the command code of ASCII text; the payload hands
// its answers to the board's console address.
constexpr uint8_t ConsoleInputID = 0x1E;
constexpr uint16_t ConsoleASCIICode = 0x9100;
constexpr uint16_t ConsoleAddress = 0x0020;

} // namespace

BoardSimulator::BoardSimulator(const std::string &linkPath, Logger &logger)
    : BoardSimulator(linkPath, logger, Settings()) {}

// The link is built on the line's port, so line_ must stay declared before link_; members are then
// also destroyed in the order the link needs, link first.
BoardSimulator::BoardSimulator(const std::string &linkPath, Logger &logger,
                               const Settings &settings)
    : settings_(settings),
      line_(linkPath, ISerialPort::BR_9600, Simulators::SimulatorLine::Unlimited, &logger),
      link_(line_.Port(), 0x7FFF, logger) {
  link_.SetIntercharacterTimeout(IntercharacterTimeoutMs);
}

// Each call uses up a transaction ID, whether or not the request is ever sent. The counter has 16
// bits, so 65535 is followed by 0.
PayloadMessage BoardSimulator::MakeRequest(uint16_t type, const ByteArray &data, bool noAck) {
  PayloadMessage request(type, settings_.boardAddress, settings_.payloadAddress,
                         nextTransactionID_++, data);
  request.SetNoAckHaveMessagesFlag(noAck);
  return request;
}

void BoardSimulator::SendFrame(const ByteArray &frame) {
  if (settings_.pauseInFrameMs == 0) {
    link_.Send(frame);
    return;
  }
  // The frame is escaped here because SendRawBytes writes bytes as they are, while Send takes the
  // unescaped frame. An escaped frame of 11 bytes goes out as 5 bytes, the pause, then 6.
  ByteArray wire;
  Hostlink::StuffHDLCFrame(frame, wire);
  const auto half = wire.begin() + wire.size() / 2;
  link_.SendRawBytes(ByteArray(wire.begin(), half));
  std::this_thread::sleep_for(std::chrono::milliseconds(settings_.pauseInFrameMs));
  link_.SendRawBytes(ByteArray(half, wire.end()));
}

void BoardSimulator::Note(Record::Kind kind, const ByteArray &frame,
                          boost::shared_ptr<PayloadMessage> message, const std::string &note) {
  transcript_.push_back(Record{kind, frame, message, note});
}

boost::shared_ptr<PayloadMessage> BoardSimulator::Exchange(const PayloadMessage &request) {
  // Repeat passes lastRequest_ itself, so the parameter may be the very member assigned here;
  // clearing the member first would lose the request.
  lastRequest_ = request;
  ByteArray frame;
  request.ToArray(frame);
  const auto sent = boost::make_shared<PayloadMessage>(request);
  // The first try is not counted as a retry: with retries at 2 the frame goes out up to three
  // times, and at 2000 ms a try the caller gets an empty pointer after about six seconds. The
  // frame is encoded once, so resends carry the same transaction ID and a late answer to an
  // earlier try still satisfies a later one.
  for (unsigned attempt = 0; attempt <= settings_.retries; ++attempt) {
    Note(Record::Request, frame, sent);
    SendFrame(frame);
    // Such a request goes out once, whatever the number of retries.
    if (request.GetNoAckHaveMessagesFlag())
      return boost::shared_ptr<PayloadMessage>();
    if (boost::shared_ptr<PayloadMessage> answer = AwaitAnswer(request.GetTransactionID()))
      return answer;
  }
  return boost::shared_ptr<PayloadMessage>();
}

boost::shared_ptr<PayloadMessage> BoardSimulator::Repeat() {
  return Exchange(lastRequest_);
}

boost::shared_ptr<PayloadMessage> BoardSimulator::AwaitAnswer(uint16_t transactionID) {
  // The deadline is fixed once per try, so strays and broken frames use up the waiting time
  // instead of extending it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.answerTimeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The cast drops fractions, so less than a whole millisecond left counts as a time-out.
    if (left <= 0)
      return boost::shared_ptr<PayloadMessage>();
    link_.SetReceiveTimeout(static_cast<uint32_t>(left));
    ByteArray frame;
    link_.Receive(frame);
    if (frame.empty())
      continue; // a broken frame went quiet; wait on until the deadline
    boost::shared_ptr<PayloadMessage> message;
    try {
      message = boost::make_shared<PayloadMessage>(frame);
    } catch (const std::exception &e) {
      // The constructor threw before the assignment, so the message stored with this record is
      // empty.
      Note(Record::Unparsable, frame, message, e.what());
      continue;
    }
    // Only the transaction ID decides, not the message type: a refusal with the right ID is
    // returned as the answer too, and callers must check the type.
    if (message->GetTransactionID() == transactionID) {
      Note(Record::Answer, frame, message);
      return message;
    }
    Note(Record::Stray, frame, message);
  }
}

boost::shared_ptr<PayloadMessage> BoardSimulator::RequestStatus(bool noAck) {
  Hostlink::PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ status;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  status.time.second = static_cast<int8_t>(utc.tm_sec);
  status.time.minute = static_cast<int8_t>(utc.tm_min);
  status.time.hour = static_cast<int8_t>(utc.tm_hour);
  status.time.day = static_cast<int8_t>(utc.tm_mday);
  // tm_mon counts from 0, so January becomes 1.
  status.time.month = static_cast<int8_t>(utc.tm_mon + 1);
  // tm_year counts from 1900 and the field from 2000: for 2024, 124 + 1900 - 2000 gives 24.
  status.time.year = static_cast<uint8_t>(utc.tm_year + 1900 - 2000);
  // Positions are in ten-thousandths of a minute, 600000 to the degree: 21600000 + 480000 =
  // 22080000. West is negative.
  status.latitude = 36 * 600000 + 48 * 10000;      // 36°48'N
  status.longitude = -(121 * 600000 + 47 * 10000); // 121°47'W
  status.fix = Hostlink::PayloadProtocol::_BWT_REQUEST_PIB_STATUS_::validFix;
  return RequestStatus(status, noAck);
}

boost::shared_ptr<PayloadMessage>
BoardSimulator::RequestStatus(const Hostlink::PayloadProtocol::_BWT_REQUEST_PIB_STATUS_ &status,
                              bool noAck) {
  PPSByteStream out;
  out << status;
  return Exchange(MakeRequest(PayloadMessage::REQUEST_PIB_STATUS, out.AsBytes(), noAck));
}

boost::shared_ptr<PayloadMessage> BoardSimulator::RequestWaitingPacket() {
  return Exchange(MakeRequest(PayloadMessage::REQUEST_WAITING_PACKET, ByteArray()));
}

boost::shared_ptr<PayloadMessage> BoardSimulator::RequestID() {
  PPSByteStream out;
  out << Hostlink::PayloadProtocol::_BWT_REQUEST_ID_();
  return Exchange(MakeRequest(PayloadMessage::REQUEST_ID, out.AsBytes()));
}

boost::shared_ptr<PayloadMessage> BoardSimulator::NotifyPower() {
  PPSByteStream out;
  out << Hostlink::PayloadProtocol::_PYLD_POWER_NOTIFICATION_();
  return Exchange(MakeRequest(PayloadMessage::POWER_NOTIFICATION, out.AsBytes()));
}

boost::shared_ptr<PayloadMessage> BoardSimulator::ForwardCommand(const ByteArray &level2Message,
                                                                 bool noAck) {
  Hostlink::PayloadProtocol::_SEND_FWD_ICD_MESSAGE_HEADER_ header;
  // Declares that the level-2 message ends in its CRC; the bytes are passed on unchanged, so the
  // caller must have included it.
  header.level2Form = Hostlink::FCCMessage::Level2Wrapper::CRC_INCLUDED;
  PPSByteStream out;
  out << header;
  out.Put(level2Message);
  return Exchange(MakeRequest(PayloadMessage::SEND_FWD_ICD_CMD, out.AsBytes(), noAck));
}

boost::shared_ptr<PayloadMessage>
BoardSimulator::SendConsole(uint16_t target, const std::string &text, uint32_t packetID) {
  Hostlink::FCCMessage::_CMD_FMT_1E_ record;
  record.destinationAddress = target;
  record.textCount = static_cast<uint16_t>(text.size());
  PPSByteStream body;
  body << record;
  body.Put(ByteArray(text.begin(), text.end()));
  Hostlink::PayloadProtocol::_SEND_FWD_ICD_MESSAGE_HEADER_ header;
  header.level2Form = Hostlink::FCCMessage::Level2Wrapper::CRC_INCLUDED;
  PPSByteStream out;
  out << header;
  out.Put(MakeCommand(ConsoleInputID, ConsoleASCIICode, body.AsBytes(), packetID));
  // MakeRequest would address the payload's main task, so the message is built here with the
  // target as its destination, drawing its ID from the same counter.
  return Exchange(PayloadMessage(PayloadMessage::SEND_FWD_ICD_CMD, settings_.boardAddress, target,
                                 nextTransactionID_++, out.AsBytes()));
}

// Nothing is waited for here; whatever the payload sends back is read by the next exchange that
// waits.
void BoardSimulator::SendRaw(const ByteArray &bytes) {
  Note(Record::Raw, bytes, boost::shared_ptr<PayloadMessage>());
  link_.SendRawBytes(bytes);
}

std::vector<boost::shared_ptr<PayloadMessage>> BoardSimulator::Poll() {
  std::vector<boost::shared_ptr<PayloadMessage>> fetched;
  boost::shared_ptr<PayloadMessage> answer = RequestStatus();
  // A time-out or a refusal ends the round. If the status answer and the first packet carry the
  // waiting bit and the second packet does not, two packets are requested and both are returned.
  while (answer && MessagesWaiting(*answer)) {
    answer = RequestWaitingPacket();
    if (answer && answer->GetMessageType() != PayloadMessage::BWT_NAK)
      fetched.push_back(answer);
  }
  return fetched;
}

ByteArray BoardSimulator::MakeCommand(uint8_t structID, uint16_t command, const ByteArray &record,
                                      uint32_t packetID) {
  Hostlink::FCCMessage::_CMD_FMT_COMMON_ prefix;
  prefix.structID = structID;
  prefix.command = command;
  PPSByteStream body;
  // The prefix and record together form the level-2 body, which the wrapper then encloses with the
  // packet type, packet ID and CRC.
  body << prefix;
  body.Put(record);
  PPSByteStream out;
  out << Hostlink::FCCMessage::Level2Wrapper(Hostlink::FCCMessage::PT_COMMAND, packetID,
                                             body.AsBytes(),
                                             Hostlink::FCCMessage::Level2Wrapper::CRC_INCLUDED);
  return out.AsBytes();
}

// The block is written only once the answer has been decoded, so a message that fails to decode
// leaves the caller's block as it was.
bool BoardSimulator::ReadConsoleBlock(const PayloadMessage &message, ConsoleBlock &block) {
  using namespace Hostlink::FCCMessage;
  if (message.GetMessageType() != PayloadMessage::BWT_ACK ||
      message.GetDestinationAddress() != ConsoleAddress)
    return false;
  try {
    PPSByteStream in(message.GetData());
    Hostlink::PayloadProtocol::BWTGenericAck ack;
    _BWT_FORWARD_INFO_ forward;
    Level2Wrapper level2(Level2Wrapper::CRC_INCLUDED);
    in >> ack >> forward >> level2;
    // This check comes before the body is read; if it throws, the message is reported as no
    // console answer.
    level2.VerifyReceived();
    PPSByteStream body(level2.GetBody());
    ByteArray text;
    if (level2.GetHeader().packetType == PT_ACK_CONSOLE) {
      ConsoleAck answer;
      body >> answer;
      block.failure = false;
      block.last = answer.continuation != ConsoleAck::morePartsFollow;
      text = answer.output;
    } else if (level2.GetHeader().packetType == PT_NAK_WITH_DESCRIPTION) {
      NakWithDescription answer;
      body >> answer;
      block.failure = true;
      block.last = true;
      text = answer.description;
    } else {
      return false;
    }
    block.source = forward.sourceAddress;
    block.packetID = level2.GetHeader().packetID;
    block.text.assign(text.begin(), text.end());
    return true;
  } catch (const std::exception &) {
    return false; // not a console answer
  }
}

bool BoardSimulator::MessagesWaiting(const PayloadMessage &answer) {
  // The size is tested before the second byte is read, so short data means that nothing waits. The
  // flag is that byte's top bit: data 00 80 gives true, 80 00 gives false.
  const ByteArray &data = answer.GetData();
  return answer.GetMessageType() == PayloadMessage::BWT_ACK && data.size() >= 2 &&
         (data[1] & 0x80) != 0;
}

// Returns copies, which stay valid while the transcript grows, though their message pointers share
// the messages with it.
std::vector<BoardSimulator::Record> BoardSimulator::Records(Record::Kind kind) const {
  std::vector<Record> result;
  for (const Record &record : transcript_)
    if (record.kind == kind)
      result.push_back(record);
  return result;
}

} // namespace Brinewright::BoardSim
