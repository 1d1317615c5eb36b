#pragma once

#include "TarvoFramework/serial/WakeDescriptor.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The abstract serial line. Drivers and the board link hold their port as
// boost::shared_ptr<ISerialPort> and use nothing beyond this interface, so a
// terminal, a pseudo-terminal and a test fake are interchangeable.
//
// The enumerators are the Linux termios constants, handed to termios unchanged.
class ISerialPort {
public:
  enum BaudRate {
    BR_50 = 1,
    BR_75 = 2,
    BR_110 = 3,
    BR_134 = 4,
    BR_150 = 5,
    BR_200 = 6,
    BR_300 = 7,
    BR_600 = 8,
    BR_1200 = 9,
    BR_1800 = 10,
    BR_2400 = 11,
    BR_4800 = 12,
    BR_9600 = 13,
    BR_19200 = 14,
    BR_38400 = 15,
    BR_57600 = 0x1001,
    BR_115200 = 0x1002,
    BR_230400 = 0x1003,
    BR_460800 = 0x1004
  };
  enum CharacterSize { CS_5 = 0, CS_6 = 0x10, CS_7 = 0x20, CS_8 = 0x30 };
  enum Parity { PAR_EVEN = 0, PAR_ODD = 1, PAR_NONE = 2 };
  enum StopBits { SB_1 = 0, SB_2 = 1 };
  enum FlowControl { FC_HARDWARE = 0, FC_XONXOFF = 1, FC_NONE = 2 };

  static const boost::posix_time::time_duration TimeSpan_Zero;
  // No limit, where a wait time is asked for.
  static const boost::posix_time::time_duration TimeSpan_Infinite;

  class PortClosed : public std::logic_error {
  public:
    explicit PortClosed(const std::string &what) : std::logic_error(what) {}
  };
  class PortAlreadyOpen : public std::logic_error {
  public:
    explicit PortAlreadyOpen(const std::string &what) : std::logic_error(what) {}
  };
  // Declared for callers; no operation raises it.
  class ConcurrentIORequested : public std::logic_error {
  public:
    explicit ConcurrentIORequested(const std::string &what) : std::logic_error(what) {}
  };
  class SettingsReadbackFailure : public std::runtime_error {
  public:
    explicit SettingsReadbackFailure(const std::string &what) : std::runtime_error(what) {}
  };
  class PortException : public std::runtime_error {
  public:
    explicit PortException(const std::string &what) : std::runtime_error(what) {}
  };
  // Another process has the line open and locked: one program reads a line.
  class LineHeld : public PortException {
  public:
    explicit LineHeld(const std::string &what) : PortException(what) {}
  };
  class ReadTimeout : public std::runtime_error {
  public:
    explicit ReadTimeout(const std::string &what) : std::runtime_error(what) {}
  };
  class WriteTimeout : public std::runtime_error {
  public:
    explicit WriteTimeout(const std::string &what) : std::runtime_error(what) {}
  };
  class SystemError : public std::runtime_error {
  public:
    SystemError(const std::string &what, int errorNumber)
        : std::runtime_error(what), errorNumber(errorNumber) {}
    int GetErrno() const { return errorNumber; }
    static std::string describe(int errorNumber);

  private:
    int errorNumber;
  };
  class SystemCallInterrupted : public SystemError {
  public:
    explicit SystemCallInterrupted(const std::string &what) : SystemError(what, 4) {}
  };

  static bool ValidBaudRate(BaudRate rate);
  static bool ValidCharacterSize(CharacterSize size);
  static bool ValidParity(Parity parity);
  static bool ValidStopBits(StopBits stopBits);
  static bool ValidFlowControl(FlowControl flowControl);
  static unsigned long BaudRate2Num(BaudRate rate);
  static BaudRate NumToBaudRate(unsigned long bitsPerSecond);
  static std::string BaudRate2Str(BaudRate rate);

  virtual ~ISerialPort() = default;

  virtual void Open(BaudRate rate, CharacterSize characterSize, Parity parity, StopBits stopBits,
                    FlowControl flowControl) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool IsTTY() const = 0;
  virtual void Close(bool throwIfClosed) = 0;
  // After a hang-up: opens the port's path again with the line settings in
  // force and puts the new line in place of the old one, so that every holder
  // of the port goes on with it. Throws, keeping the old line, when the path
  // cannot be opened (the device is still away).
  virtual void Reopen() = 0;
  virtual BaudRate GetBaudRate() const = 0;
  virtual void SetBaudRate(BaudRate rate) = 0;
  // A break of the terminal driver's standard length.
  virtual void SetBreak() = 0;
  // A break of length times the break multiplier.
  virtual void SetBreak(const boost::posix_time::time_duration &length) = 0;
  virtual CharacterSize GetCharSize() const = 0;
  virtual void SetCharSize(CharacterSize characterSize) = 0;
  virtual bool GetCts() const = 0;
  virtual bool GetDsr() const = 0;
  virtual bool GetDcd() const = 0;
  virtual bool GetDtr() const = 0;
  virtual void SetDtr(bool on) = 0;
  virtual Parity GetParity() const = 0;
  virtual void SetParity(Parity parity) = 0;
  virtual const std::string &GetPortName() const = 0;
  virtual std::string GetTTYName() const = 0;
  virtual bool GetRts() const = 0;
  virtual void SetRts(bool on) = 0;
  virtual StopBits GetStopBits() const = 0;
  virtual void SetStopBits(StopBits stopBits) = 0;
  virtual FlowControl GetFlowControl() const = 0;
  virtual void SetFlowControl(FlowControl flowControl) = 0;
  virtual float GetBreakTimeoutMultiplier() const = 0;
  virtual void SetBreakTimeoutMultiplier(float multiplier) = 0;
  virtual void FlushInput() = 0;
  virtual void FlushOutput() = 0;
  virtual void FlushAll() = 0;
  virtual bool IsPseudoTerminal() const = 0;

  // Reads. Each empties data first and returns at most maxCount bytes, serving
  // the unread queue before the line. A terminator (one byte, or null for
  // none) ends the read; bytes after it are kept for the next read. A read
  // that ends with an exception gives back every byte it had gathered.
  virtual bool ReadFixedCount(ByteArray &data, unsigned minCount, unsigned maxCount,
                              const unsigned char *terminator) = 0;
  virtual bool ReadImmediate(ByteArray &data, unsigned maxCount,
                             const unsigned char *terminator) = 0;
  virtual bool ReadWithIntervalTimer(ByteArray &data, unsigned maxCount,
                                     const boost::posix_time::time_duration &interval,
                                     const unsigned char *terminator, bool throwOnTimeout) = 0;
  virtual bool ReadWithTimeout(ByteArray &data, unsigned maxCount,
                               const boost::posix_time::time_duration &timeout,
                               const unsigned char *terminator, bool throwOnTimeout) = 0;
  virtual bool ReadFixedCount(std::string &text, unsigned minCount, unsigned maxCount,
                              const char *terminator) = 0;
  virtual bool ReadImmediate(std::string &text, unsigned maxCount, const char *terminator) = 0;
  virtual bool ReadWithIntervalTimer(std::string &text, unsigned maxCount,
                                     const boost::posix_time::time_duration &interval,
                                     const char *terminator, bool throwOnTimeout) = 0;
  virtual bool ReadWithTimeout(std::string &text, unsigned maxCount,
                               const boost::posix_time::time_duration &timeout,
                               const char *terminator, bool throwOnTimeout) = 0;

  // Gives bytes back: they are the next bytes any read returns.
  virtual void Unread(unsigned char byte) = 0;
  // count 0xFFFFFFFF means: from offset to the end of data.
  virtual void Unread(ByteArray &data, unsigned offset, unsigned count) = 0;

  // On entry the flags say which states to wait for; on return, which hold.
  virtual bool WaitForPortState(const boost::posix_time::time_duration &timeout, bool &readable,
                                bool &writeable, bool throwOnTimeout) = 0;
  // Waits until the line is readable (as WaitForPortState sees it: unread bytes, a hang-up or
  // an error count), the wake descriptor is woken, or the time passes; returns whether the line
  // is readable and sets woken when the wake was (both may hold). An idle reader waits so
  // without a time of its own, and another thread ends its wait at once. This default, for a
  // port with no descriptor of its own, waits for the line in steps of WakeStep and looks at
  // the wake between them; the terminal port polls both descriptors at once.
  virtual bool WaitReadableOrWoken(const boost::posix_time::time_duration &timeout,
                                   const WakeDescriptor &wake, bool &woken);
  static const boost::posix_time::time_duration WakeStep;

  virtual int Write(const ByteArray &data) = 0;
  virtual int Write(const ByteArray &data, const boost::posix_time::time_duration &timeout,
                    bool throwOnTimeout) = 0;
  virtual int Write(const std::string &text) = 0;
  virtual int Write(const std::string &text, const boost::posix_time::time_duration &timeout,
                    bool throwOnTimeout) = 0;

  // The port's recursive lock, for boost::unique_lock<const ISerialPort>.
  virtual void lock() const = 0;
  virtual bool try_lock() const = 0;
  virtual void unlock() const = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
