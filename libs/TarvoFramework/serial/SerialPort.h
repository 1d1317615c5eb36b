#pragma once

#include "TarvoFramework/serial/ISerialPort.h"

#include <boost/noncopyable.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <deque>
#include <string>
#include <termios.h>

namespace Brinewright {
namespace TarvoFramework {

class Logger;
class SerialPortSettings;

// ISerialPort on a Linux terminal device through termios: raw mode, every
// settings change confirmed by reading it back, modem lines, breaks, and the
// four read modes with an unread queue. Open and Reopen take the line for this
// process alone (an exclusive flock on the device): a second program that opens
// it gets LineHeld, naming the line and, where /proc/locks tells, the process
// that holds it.
//
// Every message it raises starts with "SerialPort(<line>): ", the source line
// of the statement that raises. Every failed system call is logged at LT_DEBUG
// when the port has a logger.
//
// Locking: one recursive lock per port. Settings, modem lines, flushes, Open,
// Close and Unread hold it throughout; reads, writes and SetBreak() only pass
// through it before they start, so a blocked read never keeps a writer out.
class SerialPort : public ISerialPort, private boost::noncopyable {
public:
  SerialPort(const std::string &portName, Logger &logger);
  explicit SerialPort(const std::string &portName);
  ~SerialPort() override;

  void Open(BaudRate rate, CharacterSize characterSize, Parity parity, StopBits stopBits,
            FlowControl flowControl) override;
  bool IsOpen() const override;
  bool IsTTY() const override;
  void Close(bool throwIfClosed) override;
  void Reopen() override;
  BaudRate GetBaudRate() const override;
  void SetBaudRate(BaudRate rate) override;
  void SetBreak() override;
  void SetBreak(const boost::posix_time::time_duration &length) override;
  CharacterSize GetCharSize() const override;
  void SetCharSize(CharacterSize characterSize) override;
  bool GetCts() const override;
  bool GetDsr() const override;
  bool GetDcd() const override;
  bool GetDtr() const override;
  void SetDtr(bool on) override;
  Parity GetParity() const override;
  void SetParity(Parity parity) override;
  const std::string &GetPortName() const override;
  std::string GetTTYName() const override;
  bool GetRts() const override;
  void SetRts(bool on) override;
  StopBits GetStopBits() const override;
  void SetStopBits(StopBits stopBits) override;
  FlowControl GetFlowControl() const override;
  void SetFlowControl(FlowControl flowControl) override;
  float GetBreakTimeoutMultiplier() const override;
  void SetBreakTimeoutMultiplier(float multiplier) override;
  void FlushInput() override;
  void FlushOutput() override;
  void FlushAll() override;
  bool IsPseudoTerminal() const override;

  bool ReadFixedCount(ByteArray &data, unsigned minCount, unsigned maxCount,
                      const unsigned char *terminator) override;
  bool ReadImmediate(ByteArray &data, unsigned maxCount, const unsigned char *terminator) override;
  bool ReadWithIntervalTimer(ByteArray &data, unsigned maxCount,
                             const boost::posix_time::time_duration &interval,
                             const unsigned char *terminator, bool throwOnTimeout) override;
  bool ReadWithTimeout(ByteArray &data, unsigned maxCount,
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
  void Unread(ByteArray &data, unsigned offset, unsigned count) override;

  bool WaitForPortState(const boost::posix_time::time_duration &timeout, bool &readable,
                        bool &writeable, bool throwOnTimeout) override;
  // Polls the line and the wake at once; a Close by another thread ends the wait too
  // (PortClosed).
  bool WaitReadableOrWoken(const boost::posix_time::time_duration &timeout,
                           const WakeDescriptor &wake, bool &woken) override;

  int Write(const ByteArray &data) override;
  int Write(const ByteArray &data, const boost::posix_time::time_duration &timeout,
            bool throwOnTimeout) override;
  int Write(const std::string &text) override;
  int Write(const std::string &text, const boost::posix_time::time_duration &timeout,
            bool throwOnTimeout) override;

  void lock() const override;
  bool try_lock() const override;
  void unlock() const override;

  // Opens with the settings' line settings, then applies their RTS, DTR and
  // break multiplier; a failure in those last steps closes the port again.
  virtual void Open(const SerialPortSettings &settings);

  int GetFileDes() const;

protected:
  // Closes a descriptor; returns close()'s result.
  virtual int DoClosePort(int fd);
  // Opens the device; returns its descriptor, or -1 with errno set.
  virtual int DoOpenPort(const std::string &name);

  Logger *GetLogger() const { return logger; }

private:
  template <class E> [[noreturn]] void DoThrow(int line, const std::string &text) const;
  [[noreturn]] void DoThrowSystemError(int line, const std::string &text, int errorNumber) const;
  void ThrowIfNotOpen(int line, const char *opName) const;
  [[noreturn]] void ThrowLineHeld(int line, const char *opName, const std::string &holder) const;
  void CheckAndThrow(int result, int line, int errorNumber, const std::string &what) const;
  void TCSetAttr(int line, int action, termios &current, const termios &wanted,
                 const std::string &name);
  void CloseAfterFailure();
  void SetModemBits(int line, const char *opName, int bits, bool on);
  bool ReadModemBits(int line, const char *opName, int bits) const;
  void CheckDuration(int line, const char *what, const boost::posix_time::time_duration &duration,
                     unsigned char &deciseconds) const;
  void PassGate() const;

  bool DoReadFromQueue(ByteArray &data, unsigned maxCount, const unsigned char *terminator);
  bool DoRead(unsigned line, ByteArray &data, unsigned maxCount, unsigned char vtime,
              unsigned char vmin, const unsigned char *terminator, const std::string &name,
              bool throwOnTimeout);
  long ReadLine(int fd, unsigned char *buffer, unsigned room, unsigned char vtime,
                unsigned char vmin);
  void GiveBack(ByteArray &data);

  mutable boost::recursive_mutex portLock;
  int fd = -1;
  std::string portName;
  termios current{};
  std::deque<unsigned char> unreadQueue;
  Logger *logger = nullptr;
  float breakMultiplier = 1.0f;
  // The modem lines last asked for (-1: never set), raised again on a reopened line.
  int wantedRts = -1;
  int wantedDtr = -1;
  // The master side of a pseudo-terminal takes its line settings from the
  // slave and ignores VMIN and VTIME, so its reads time themselves.
  bool timedByPoll = false;
  // Woken by Close, cleared by Open: a wait without a time on the line ends when it closes.
  WakeDescriptor closing;
};

// Applies a parity to a termios record; returns whether anything changed.
bool AffectParity(termios &settings, ISerialPort::Parity parity);

} // namespace TarvoFramework
} // namespace Brinewright
