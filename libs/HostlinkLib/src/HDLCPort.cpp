/*
 * Sends and receives byte-stuffed frames over a serial port. Send checks the port, lets
 * GetRawTransmitBytes build the escaped form and writes it in one go. Receive works the other way:
 * it reads chunks, feeds them to an HDLCParser that fills the caller's frame, and hands surplus
 * bytes back to the port for the next call. An object may exist without a port; operations that
 * need one then throw NoPortConfigured, while GetRawTransmitBytes and ToString still work.
 */
#include "HostlinkLib/HDLCPort.h"

#include "HostlinkLib/FormatMessage.h"
#include "HostlinkLib/HDLCParser.h"
#include "TarvoFramework/SerialPortSettings.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <sstream>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;

const std::string IHDLCPort::noPortConfiguredMessage = "No port has been configured";

namespace {

// Called from the constructors' initialiser lists, so a length out of range throws before an
// object exists. The upper limit keeps the read size in Receive, 2 * maxLength_ + 1, at 65535 or
// less.
uint32_t CheckedMaxLength(uint32_t maxLength) {
  if (maxLength < 2 || maxLength > 0x7FFF)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "maxLength range is 2..0x7FFF");
  return maxLength;
}

// A timeout of zero means wait forever, not return at once.
boost::posix_time::time_duration Wait(uint32_t milliseconds) {
  if (milliseconds == 0)
    return ISerialPort::TimeSpan_Infinite;
  return boost::posix_time::milliseconds(milliseconds);
}

} // namespace

HDLCPort::HDLCPort(boost::shared_ptr<ISerialPort> serialPort, uint32_t maxLength, Logger &logger)
    : serialPort_(serialPort), maxLength_(CheckedMaxLength(maxLength)), logger_(logger) {}

HDLCPort::HDLCPort(uint32_t maxLength, Logger &logger)
    : maxLength_(CheckedMaxLength(maxLength)), logger_(logger) {}

// Throws when there is no port, so the returned pointer is never null.
boost::shared_ptr<ISerialPort> HDLCPort::GetSerialPort() const {
  Port(__LINE__);
  return serialPort_;
}

// The caller passes its own line number, so the exception points at the operation that needed the
// port and not at this helper.
ISerialPort &HDLCPort::Port(int line) const {
  if (!serialPort_)
    DoThrow<NoPortConfigured>(__FILE__, line, noPortConfiguredMessage);
  return *serialPort_;
}

void HDLCPort::FlushInput() {
  Port(__LINE__).FlushInput();
}

void HDLCPort::SendRawBytes(const ByteArray &bytes) {
  Port(__LINE__).Write(bytes, ISerialPort::TimeSpan_Infinite, false);
}

void HDLCPort::Send(const ByteArray &frame) {
  // Checked first so that a missing port is reported ahead of a malformed frame.
  Port(__LINE__);
  ByteArray wire;
  GetRawTransmitBytes(frame, wire);
  SendRawBytes(wire);
}

void HDLCPort::GetRawTransmitBytes(const ByteArray &frame, ByteArray &out) {
  if (HDLCParser::LengthFromBlock(frame) != frame.size())
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "data size does not match embedded block length");
  // Worst case is every byte escaped plus the leading SOF: 10 frame bytes need up to 21. The
  // encoding is appended, so whatever out already holds is kept.
  out.reserve(out.size() + 2 * frame.size() + 1);
  out.push_back(HDLCParser::SOF);
  for (uint8_t byte : frame) {
    // Only bytes of the frame are escaped. The SOF pushed before the loop goes out as it is, since
    // it marks the start of the frame.
    if (byte == HDLCParser::SOF || byte == HDLCParser::ESC) {
      out.push_back(HDLCParser::ESC);
      out.push_back(static_cast<uint8_t>(byte ^ HDLCParser::ESCMask));
    } else {
      out.push_back(byte);
    }
  }
}

void HDLCPort::Receive(ByteArray &frame) {
  // Cleared before the port check, so the caller never keeps an old frame, even when this throws.
  frame.clear();
  if (!serialPort_)
    throw NoPortConfigured(noPortConfiguredMessage);
  ISerialPort &port = *serialPort_;
  const boost::posix_time::time_duration between = Wait(intercharacterTimeout_);
  // The first wait uses the receive timeout; once bytes have arrived, the end of the loop switches
  // to the intercharacter timeout.
  boost::posix_time::time_duration wait = Wait(receiveTimeout_);
  const bool debug = logger_.LogEnabled(Logger::LT_DEBUG);
  HDLCParser parser(frame, maxLength_);
  ByteArray scratch;
  for (;;) {
    if (debug) {
      Logger::Locked log(logger_);
      log->debugStream << "HDLC waiting for readable port with timeout="
                       << boost::posix_time::to_simple_string(wait) << std::endl;
    }
    // Both flags go in as the request and come back as the result, so they are set again on every
    // pass.
    bool readable = true;
    bool writeable = false;
    const bool ready = port.WaitForPortState(wait, readable, writeable, false) && readable;
    if (ready) {
      if (debug) {
        Logger::Locked log(logger_);
        log->debugStream << "HDLC reading with interval timer="
                         << boost::posix_time::to_simple_string(between) << std::endl;
      }
      // Room for the largest frame with every byte escaped, plus its SOF; a maxLength_ of 256
      // gives 513 bytes.
      port.ReadWithIntervalTimer(scratch, 2 * maxLength_ + 1, between, nullptr, false);
      if (debug) {
        Logger::Locked log(logger_);
        log->debugStream << "HDLC received " << scratch << std::endl;
      }
    }
    // A readable port that yields nothing is as quiet as one that never became readable.
    if (!ready || scratch.empty()) {
      // Silence is not an exception: the caller gets an empty frame and has to test for it. A
      // partial frame is dropped so that it cannot be taken for a complete one.
      if (!frame.empty()) {
        Logger::Locked log(logger_);
        log->warningStream << "HDLC:Receive discarding " << frame.size()
                           << " bytes because block receive was incomplete" << std::endl;
        frame.clear();
      }
      return;
    }
    // Feed tells how many bytes it used. If 10 were read and 7 used, the 3 from index 7 on go back
    // to the port and start the next Receive.
    const uint32_t consumed = parser.Feed(scratch, 0);
    if (consumed < scratch.size()) {
      if (debug) {
        Logger::Locked log(logger_);
        log->debugStream << "HDLC unreading " << scratch.size() - consumed << " bytes" << std::endl;
      }
      port.Unread(scratch, consumed, 0xFFFFFFFF);
    }
    if (parser.IsComplete())
      return;
    wait = between;
  }
}

std::string HDLCPort::ToString() const {
  std::ostringstream text;
  text << "pSerialPort=";
  if (serialPort_)
    text << TarvoFramework::SerialPortSettings("?", *serialPort_);
  else
    text << "null";
  text << " intercharacterTimeout=" << intercharacterTimeout_
       << " receiveTimeout=" << receiveTimeout_ << " maxLength=" << maxLength_;
  return text.str();
}

std::ostream &operator<<(std::ostream &os, const HDLCPort &port) {
  return os << port.ToString();
}

} // namespace Brinewright::Hostlink
