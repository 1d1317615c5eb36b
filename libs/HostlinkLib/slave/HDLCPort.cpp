#include "HostlinkLib/slave/HDLCPort.h"

#include "HostlinkLib/codec/FormatMessage.h"
#include "HostlinkLib/codec/HDLCParser.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace Brinewright::Hostlink {

using TarvoFramework::ByteArray;
using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;

const std::string IHDLCPort::noPortConfiguredMessage = "No port has been configured";

namespace {

uint32_t CheckedMaxLength(uint32_t maxLength) {
  if (maxLength < 2 || maxLength > 0x7FFF)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "maxLength range is 2..0x7FFF");
  return maxLength;
}

boost::posix_time::time_duration Wait(uint32_t milliseconds) {
  if (milliseconds == 0)
    return ISerialPort::TimeSpan_Infinite;
  return boost::posix_time::milliseconds(milliseconds);
}

} // namespace

HDLCPort::HDLCPort(boost::shared_ptr<ISerialPort> serialPort, uint32_t maxLength, Logger &logger)
    : maxLength_(CheckedMaxLength(maxLength)), logger_(logger) {
  SetSerialPort(serialPort);
}

void HDLCPort::SetSerialPort(boost::shared_ptr<ISerialPort> serialPort) {
  serialPort_ = serialPort;
  awaitingReopen_ = false;
  DropHeldBytes();
  recovery_.reset(serialPort_ ? new TarvoFramework::SerialLineRecovery(*serialPort_, &logger_)
                              : nullptr);
}

std::string HDLCPort::LineFault() const {
  return recovery_ ? recovery_->Fault() : std::string();
}

// Waits for the next reopening, but never longer than one receive wait, so the caller's
// stop flag is still looked at; the wake ends the wait too.
// Until a reopening works the line is not read again: each read would only fail once more.
void HDLCPort::OnHangUp(const std::string &reason, const boost::posix_time::time_duration &wait) {
  // What the line brought before it went away is no start of a frame after it returns.
  DropHeldBytes();
  if (!reason.empty())
    recovery_->HungUp(reason);
  const boost::posix_time::time_duration pause = recovery_->UntilNextAttempt();
  if (wait != ISerialPort::TimeSpan_Infinite && pause > wait) {
    Pause(wait);
    awaitingReopen_ = true;
    return;
  }
  if (!Pause(pause)) {
    awaitingReopen_ = true;
    return;
  }
  awaitingReopen_ = !recovery_->Reopen();
}

bool HDLCPort::Pause(const boost::posix_time::time_duration &length) {
  if (wake_)
    return !wake_->WaitFor(length);
  // allowed-wait: the reopen back-off of a port without a wake, never longer than the caller's
  // receive wait or the back-off
  boost::this_thread::sleep(length);
  return true;
}

bool HDLCPort::WaitReadable(ISerialPort &port, const boost::posix_time::time_duration &wait,
                            bool &woken) {
  woken = false;
  if (wake_)
    return port.WaitReadableOrWoken(wait, *wake_, woken);
  bool readable = true;
  bool writeable = false;
  return port.WaitForPortState(wait, readable, writeable, false) && readable;
}

HDLCPort::HDLCPort(uint32_t maxLength, Logger &logger)
    : maxLength_(CheckedMaxLength(maxLength)), logger_(logger) {}

boost::shared_ptr<ISerialPort> HDLCPort::GetSerialPort() const {
  Port(__LINE__);
  return serialPort_;
}

ISerialPort &HDLCPort::Port(int line) const {
  if (!serialPort_)
    DoThrow<NoPortConfigured>(__FILE__, line, noPortConfiguredMessage);
  return *serialPort_;
}

void HDLCPort::DropHeldBytes() {
  parser_.Reset();
}

void HDLCPort::FlushInput() {
  Port(__LINE__).FlushInput();
  DropHeldBytes();
}

void HDLCPort::SendRawBytes(const ByteArray &bytes) {
  Port(__LINE__).Write(bytes, ISerialPort::TimeSpan_Infinite, false);
}

void HDLCPort::Send(const ByteArray &frame) {
  Port(__LINE__);
  ByteArray wire;
  GetRawTransmitBytes(frame, wire);
  SendRawBytes(wire);
}

void HDLCPort::GetRawTransmitBytes(const ByteArray &frame, ByteArray &out) {
  StuffHDLCFrame(frame, out);
}

void HDLCPort::Receive(ByteArray &frame) {
  frame.clear();
  if (!serialPort_)
    throw NoPortConfigured(noPortConfiguredMessage);
  const boost::posix_time::time_duration first = Wait(receiveTimeout_);
  // A frame the last call left incomplete goes on, as do the bytes after the last frame.
  if (awaitingReopen_) {
    OnHangUp(std::string(), first);
    return;
  }
  boost::posix_time::time_duration wait = first;
  // Without a frame in sight the call ends after one receive time-out even while bytes
  // keep coming.
  const auto started = std::chrono::steady_clock::now();
  const auto noFrameLimit = std::chrono::milliseconds(receiveTimeout_);
  ByteArray scratch;
  for (;;) {
    // The bytes held from the last read are looked at before the port is read again.
    if (parser_.HeldBytes() == 0) {
      const Read read = ReadBurst(wait, started, scratch);
      if (read == Read::End)
        return;
      if (read == Read::Quiet) {
        wait = Remaining(started, first);
        continue;
      }
    }
    const HDLCParser::Fed fed = parser_.Feed(scratch);
    scratch.clear();
    if (fed.abandoned > 0) {
      Logger::Locked log(logger_);
      log->warningStream << "HDLC:Receive discarding " << fed.abandoned
                         << " bytes because block receive was incomplete" << std::endl;
    }
    if (fed.complete) {
      if (parser_.HeldBytes() > 0 && logger_.LogEnabled(Logger::LT_DEBUG)) {
        Logger::Locked log(logger_);
        log->debugStream << "HDLC unreading " << parser_.HeldBytes() << " bytes" << std::endl;
      }
      frame.swap(assembled_);
      return;
    }
    if (fed.tooLong) {
      Logger::Locked log(logger_);
      log->warningStream << "HDLC:Receive discarding a frame of more than "
                         << HDLCParser::LongestWireForm(maxLength_) << " bytes on the wire"
                         << std::endl;
      return;
    }
    if (!parser_.InFrame() && receiveTimeout_ != NO_TIMEOUT &&
        std::chrono::steady_clock::now() - started >= noFrameLimit)
      return;
    wait = Wait(intercharacterTimeout_);
  }
}

HDLCPort::Read HDLCPort::ReadBurst(const boost::posix_time::time_duration &wait,
                                   std::chrono::steady_clock::time_point started,
                                   ByteArray &bytes) {
  ISerialPort &port = *serialPort_;
  const boost::posix_time::time_duration between = Wait(intercharacterTimeout_);
  const bool debug = logger_.LogEnabled(Logger::LT_DEBUG);
  if (debug) {
    Logger::Locked log(logger_);
    log->debugStream << "HDLC waiting for readable port with timeout="
                     << boost::posix_time::to_simple_string(wait) << std::endl;
  }
  bool ready = false;
  try {
    bool woken = false;
    ready = WaitReadable(port, wait, woken);
    // What the line holds, a frame in progress included, waits for the next call.
    if (woken)
      return Read::End;
    if (ready) {
      if (debug) {
        Logger::Locked log(logger_);
        log->debugStream << "HDLC reading with interval timer="
                         << boost::posix_time::to_simple_string(between) << std::endl;
      }
      port.ReadWithIntervalTimer(bytes, HDLCParser::LongestWireForm(maxLength_), between, nullptr,
                                 false);
      if (debug) {
        Logger::Locked log(logger_);
        log->debugStream << "HDLC received " << bytes << std::endl;
      }
    }
  } catch (const std::exception &e) {
    if (!TarvoFramework::SerialLineRecovery::IsHangUp(e))
      throw;
    OnHangUp(e.what(), Wait(receiveTimeout_));
    return Read::End;
  }
  // Readable but no bytes: the line has hung up, and would be readable again at once.
  if (ready && bytes.empty()) {
    OnHangUp("readable but no bytes", Wait(receiveTimeout_));
    return Read::End;
  }
  recovery_->Served();
  if (ready)
    return Read::Bytes;
  // Quiet inside a frame does not end it: its length says more is to come. It waits as a
  // quiet line does, for the rest of the receive time-out and into the next call, until its
  // rest or a new frame's flag comes.
  if (parser_.InFrame() &&
      (receiveTimeout_ == NO_TIMEOUT ||
       std::chrono::steady_clock::now() < started + std::chrono::milliseconds(receiveTimeout_)))
    return Read::Quiet;
  return Read::End;
}

boost::posix_time::time_duration
HDLCPort::Remaining(std::chrono::steady_clock::time_point started,
                    const boost::posix_time::time_duration &first) const {
  if (receiveTimeout_ == NO_TIMEOUT)
    return first;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      started + std::chrono::milliseconds(receiveTimeout_) - std::chrono::steady_clock::now());
  return boost::posix_time::milliseconds(std::max<long long>(left.count(), 1));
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
