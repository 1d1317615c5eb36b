#pragma once

#include "HostlinkLib/codec/HDLCParser.h"
#include "HostlinkLib/slave/IHDLCPort.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialLineRecovery.h"
#include "TarvoFramework/serial/WakeDescriptor.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <memory>
#include <ostream>
#include <utility>

namespace Brinewright::Hostlink {

// Frames of the board link over a framework serial port. Holds no lock: one thread at a
// time uses it. The port is opened by whoever creates it.
class HDLCPort : public IHDLCPort {
public:
  // maxLength must lie in 2..0x7FFF.
  HDLCPort(boost::shared_ptr<TarvoFramework::ISerialPort> serialPort, uint32_t maxLength,
           TarvoFramework::Logger &logger);
  HDLCPort(uint32_t maxLength, TarvoFramework::Logger &logger);

  uint32_t GetMaxLength() const { return maxLength_; }
  bool HaveSerialPort() const { return static_cast<bool>(serialPort_); }
  boost::shared_ptr<TarvoFramework::ISerialPort> GetSerialPort() const;
  void SetSerialPort(boost::shared_ptr<TarvoFramework::ISerialPort> serialPort);

  void FlushInput() override;
  // The wake its waits poll beside the line: once it is woken, Receive returns at its next
  // wait (a frame in progress stays for the next call), and the pause before a reopening ends.
  void SetWake(boost::shared_ptr<const TarvoFramework::WakeDescriptor> wake) {
    wake_ = std::move(wake);
  }

  // Waits up to the receive time-out for the first byte, then up to the intercharacter
  // time-out for each further burst; bytes read beyond the frame stay in the parser and
  // begin the next call. A frame the line goes quiet in is kept: its length says more is to
  // come, so it waits up to the receive time-out again and, past that, into the next call,
  // until its rest comes or a flag starts a new frame (the paused one is then discarded).
  // Bytes that start no frame (line noise, a stream of NULs) end
  // the call once the receive time-out has passed (or at the wake), and flags and cut frames
  // that run longer than a frame's longest wire form are discarded and end it, so a caller
  // looks at its stop flag however the line behaves. A line that hangs up is reopened by its path
  // (SerialLineRecovery): the call returns empty after at most one receive time-out (or the
  // back-off, without one) while the board is away.
  void Receive(TarvoFramework::ByteArray &frame) override;
  // Empty while the line serves; else why not, naming the port.
  std::string LineFault() const;
  void Send(const TarvoFramework::ByteArray &frame) override;
  // Appends the wire form of an unescaped frame to out (StuffHDLCFrame).
  static void GetRawTransmitBytes(const TarvoFramework::ByteArray &frame,
                                  TarvoFramework::ByteArray &out);
  void SendRawBytes(const TarvoFramework::ByteArray &bytes) override;
  uint32_t GetIntercharacterTimeout() const override { return intercharacterTimeout_; }
  void SetIntercharacterTimeout(uint32_t milliseconds) override {
    intercharacterTimeout_ = milliseconds;
  }
  uint32_t GetReceiveTimeout() const override { return receiveTimeout_; }
  void SetReceiveTimeout(uint32_t milliseconds) override { receiveTimeout_ = milliseconds; }
  std::string ToString() const override;

private:
  TarvoFramework::ISerialPort &Port(int line) const;

  void OnHangUp(const std::string &reason, const boost::posix_time::time_duration &wait);
  // Waits for the line, and for the wake where there is one; woken tells the wake ended it.
  bool WaitReadable(TarvoFramework::ISerialPort &port, const boost::posix_time::time_duration &wait,
                    bool &woken);
  // A pause that the wake ends; returns false when it did.
  bool Pause(const boost::posix_time::time_duration &length);
  void DropHeldBytes();
  // How one wait for the line ended: bytes read, quiet inside a frame (wait on), or the end
  // of the call (quiet outside a frame, the wake, a hang-up).
  enum class Read { Bytes, Quiet, End };
  Read ReadBurst(const boost::posix_time::time_duration &wait,
                 std::chrono::steady_clock::time_point started, TarvoFramework::ByteArray &bytes);
  // What is left of the receive time-out since started; the whole of it without one.
  boost::posix_time::time_duration Remaining(std::chrono::steady_clock::time_point started,
                                             const boost::posix_time::time_duration &first) const;

  boost::shared_ptr<TarvoFramework::ISerialPort> serialPort_;
  std::unique_ptr<TarvoFramework::SerialLineRecovery> recovery_;
  boost::shared_ptr<const TarvoFramework::WakeDescriptor> wake_;
  bool awaitingReopen_ = false; // the line hung up and no reopening has worked yet
  uint32_t intercharacterTimeout_ = 1000;
  uint32_t receiveTimeout_ = NO_TIMEOUT;
  uint32_t maxLength_;
  TarvoFramework::Logger &logger_;
  // The frame being assembled, and the parser that holds the bytes read after the last one.
  TarvoFramework::ByteArray assembled_;
  HDLCParser parser_{assembled_, maxLength_};
};

std::ostream &operator<<(std::ostream &os, const HDLCPort &port);

} // namespace Brinewright::Hostlink
