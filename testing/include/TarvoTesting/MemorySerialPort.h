#pragma once

#include "TarvoFramework/serial/ISerialPort.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace Brinewright::Testing {

// A serial line in memory, for controller tests that need no pseudo-terminal: the test feeds
// what the instrument sends and reads what the driver wrote. Reads follow the real port's
// rules (terminator, counts, unread bytes first), and a read that would wait on a real line
// waits here for fed bytes, for at most its time-out; a read without a time-out also ends
// when the line is closed or hung up. One instance serves one driver and one test thread.
class MemorySerialPort : public Brinewright::TarvoFramework::ISerialPort {
public:
  explicit MemorySerialPort(std::string portName = "memory");

  // --- the instrument's side, for the test
  // Bytes the instrument sends: the driver's next reads return them.
  void Feed(const std::string &bytes);
  void Feed(const Brinewright::TarvoFramework::ByteArray &bytes);
  // Everything the driver wrote so far, and the same while clearing it.
  std::string Written() const;
  std::string TakeWritten();
  // Waits until what the driver wrote holds needle; false at the deadline.
  bool WaitForWritten(const std::string &needle,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Answers each write as an instrument would: what respond returns is fed at once.
  void Respond(std::function<std::string(const std::string &written)> respond);
  // The line goes away: reads throw a system error (EIO), as a pseudo-terminal whose other
  // side closed does, until Reopen succeeds. SetReopenable(false) makes Reopen fail (the
  // device is still away).
  void HangUp();
  void SetReopenable(bool reopenable);
  int ReopenCount() const;

  // --- ISerialPort
  void Open(BaudRate rate, CharacterSize characterSize, Parity parity, StopBits stopBits,
            FlowControl flowControl) override;
  bool IsOpen() const override;
  bool IsTTY() const override { return false; }
  void Close(bool throwIfClosed) override;
  void Reopen() override;
  BaudRate GetBaudRate() const override;
  void SetBaudRate(BaudRate rate) override;
  void SetBreak() override {}
  void SetBreak(const boost::posix_time::time_duration &) override {}
  CharacterSize GetCharSize() const override;
  void SetCharSize(CharacterSize characterSize) override;
  bool GetCts() const override { return true; }
  bool GetDsr() const override { return true; }
  bool GetDcd() const override { return true; }
  bool GetDtr() const override;
  void SetDtr(bool on) override;
  Parity GetParity() const override;
  void SetParity(Parity parity) override;
  const std::string &GetPortName() const override { return portName; }
  std::string GetTTYName() const override { return portName; }
  bool GetRts() const override;
  void SetRts(bool on) override;
  StopBits GetStopBits() const override;
  void SetStopBits(StopBits stopBits) override;
  FlowControl GetFlowControl() const override;
  void SetFlowControl(FlowControl flowControl) override;
  float GetBreakTimeoutMultiplier() const override;
  void SetBreakTimeoutMultiplier(float multiplier) override;
  void FlushInput() override;
  void FlushOutput() override {}
  void FlushAll() override { FlushInput(); }
  bool IsPseudoTerminal() const override { return false; }

  bool ReadFixedCount(Brinewright::TarvoFramework::ByteArray &data, unsigned minCount,
                      unsigned maxCount, const unsigned char *terminator) override;
  bool ReadImmediate(Brinewright::TarvoFramework::ByteArray &data, unsigned maxCount,
                     const unsigned char *terminator) override;
  bool ReadWithIntervalTimer(Brinewright::TarvoFramework::ByteArray &data, unsigned maxCount,
                             const boost::posix_time::time_duration &interval,
                             const unsigned char *terminator, bool throwOnTimeout) override;
  bool ReadWithTimeout(Brinewright::TarvoFramework::ByteArray &data, unsigned maxCount,
                       const boost::posix_time::time_duration &timeout,
                       const unsigned char *terminator, bool throwOnTimeout) override;
  bool ReadFixedCount(std::string &text, unsigned minCount, unsigned maxCount,
                      const char *terminator) override;
  bool ReadImmediate(std::string &text, unsigned maxCount, const char *terminator) override;
  bool ReadWithIntervalTimer(std::string &text, unsigned maxCount,
                             const boost::posix_time::time_duration &interval,
                             const char *terminator, bool throwOnTimeout) override;
  bool ReadWithTimeout(std::string &text, unsigned maxCount,
                       const boost::posix_time::time_duration &timeout, const char *terminator,
                       bool throwOnTimeout) override;
  void Unread(unsigned char byte) override;
  void Unread(Brinewright::TarvoFramework::ByteArray &data, unsigned offset,
              unsigned count) override;
  bool WaitForPortState(const boost::posix_time::time_duration &timeout, bool &readable,
                        bool &writeable, bool throwOnTimeout) override;
  int Write(const Brinewright::TarvoFramework::ByteArray &data) override;
  int Write(const Brinewright::TarvoFramework::ByteArray &data,
            const boost::posix_time::time_duration &timeout, bool throwOnTimeout) override;
  int Write(const std::string &text) override;
  int Write(const std::string &text, const boost::posix_time::time_duration &timeout,
            bool throwOnTimeout) override;
  void lock() const override { portLock.lock(); }
  bool try_lock() const override { return portLock.try_lock(); }
  void unlock() const override { portLock.unlock(); }

private:
  using Clock = std::chrono::steady_clock;
  // Takes queued bytes into data up to maxCount or the terminator; true when either ended it.
  bool TakeLocked(std::string &data, unsigned maxCount, const unsigned char *terminator);
  void ThrowIfUnusableLocked(const char *operation) const;
  // Waits for a fed byte, a hang-up or a close, until the deadline (none: without limit).
  bool WaitForInputLocked(std::unique_lock<std::mutex> &lock, const Clock::time_point *deadline);
  bool Read(std::string &data, unsigned minCount, unsigned maxCount,
            const unsigned char *terminator, const boost::posix_time::time_duration *firstWait,
            const boost::posix_time::time_duration *gap, bool throwOnTimeout,
            const char *operation);

  const std::string portName;
  mutable std::recursive_mutex portLock;
  mutable std::mutex stateLock;
  mutable std::condition_variable changed;
  std::deque<unsigned char> input;
  std::string written;
  std::function<std::string(const std::string &)> respond;
  bool open = true;
  bool hungUp = false;
  bool reopenable = true;
  int reopens = 0;
  BaudRate baudRate = BR_9600;
  CharacterSize characterSize = CS_8;
  Parity parity = PAR_NONE;
  StopBits stopBits = SB_1;
  FlowControl flowControl = FC_NONE;
  bool dtr = true;
  bool rts = true;
  float breakMultiplier = 1.0f;
};

} // namespace Brinewright::Testing
