#include "TarvoFramework/serial/ISerialPort.h"

#include "TarvoFramework/values/Exception.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace Brinewright {
namespace TarvoFramework {

const boost::posix_time::time_duration ISerialPort::TimeSpan_Zero(0, 0, 0, 0);
const boost::posix_time::time_duration ISerialPort::TimeSpan_Infinite(boost::posix_time::pos_infin);
const boost::posix_time::time_duration ISerialPort::WakeStep = boost::posix_time::milliseconds(50);

namespace {

struct RateEntry {
  ISerialPort::BaudRate rate;
  unsigned long bitsPerSecond;
};

const RateEntry Rates[] = {
    {ISerialPort::BR_50, 50},         {ISerialPort::BR_75, 75},
    {ISerialPort::BR_110, 110},       {ISerialPort::BR_134, 134},
    {ISerialPort::BR_150, 150},       {ISerialPort::BR_200, 200},
    {ISerialPort::BR_300, 300},       {ISerialPort::BR_600, 600},
    {ISerialPort::BR_1200, 1200},     {ISerialPort::BR_1800, 1800},
    {ISerialPort::BR_2400, 2400},     {ISerialPort::BR_4800, 4800},
    {ISerialPort::BR_9600, 9600},     {ISerialPort::BR_19200, 19200},
    {ISerialPort::BR_38400, 38400},   {ISerialPort::BR_57600, 57600},
    {ISerialPort::BR_115200, 115200}, {ISerialPort::BR_230400, 230400},
    {ISerialPort::BR_460800, 460800},
};

} // namespace

bool ISerialPort::WaitReadableOrWoken(const boost::posix_time::time_duration &timeout,
                                      const WakeDescriptor &wake, bool &woken) {
  typedef std::chrono::steady_clock Clock;
  const bool endless = timeout == TimeSpan_Infinite;
  const Clock::time_point until =
      endless ? Clock::time_point::max()
              : Clock::now() + std::chrono::milliseconds(WakeDescriptor::PollTimeout(timeout));
  for (;;) {
    woken = wake.Woken();
    if (woken)
      return false;
    boost::posix_time::time_duration step = WakeStep;
    if (!endless) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      const boost::posix_time::time_duration rest =
          boost::posix_time::milliseconds(std::max<long long>(left, 0));
      if (rest < step)
        step = rest;
    }
    bool readable = true;
    bool writeable = false;
    if (WaitForPortState(step, readable, writeable, false) && readable)
      return true;
    if (!endless && Clock::now() >= until)
      return false;
  }
}

std::string ISerialPort::SystemError::describe(int errorNumber) {
  return GetErrorDescription(errorNumber);
}

bool ISerialPort::ValidBaudRate(BaudRate rate) {
  for (const RateEntry &entry : Rates)
    if (entry.rate == rate)
      return true;
  return false;
}

bool ISerialPort::ValidCharacterSize(CharacterSize size) {
  return size == CS_5 || size == CS_6 || size == CS_7 || size == CS_8;
}

bool ISerialPort::ValidParity(Parity parity) {
  return static_cast<unsigned>(parity) < 3;
}

bool ISerialPort::ValidStopBits(StopBits stopBits) {
  return static_cast<unsigned>(stopBits) < 2;
}

bool ISerialPort::ValidFlowControl(FlowControl flowControl) {
  return static_cast<unsigned>(flowControl) < 3;
}

unsigned long ISerialPort::BaudRate2Num(BaudRate rate) {
  for (const RateEntry &entry : Rates)
    if (entry.rate == rate)
      return entry.bitsPerSecond;
  throw std::invalid_argument("Unknown value for baud rate enumeration (" +
                              std::to_string(static_cast<int>(rate)) + ")");
}

ISerialPort::BaudRate ISerialPort::NumToBaudRate(unsigned long bitsPerSecond) {
  for (const RateEntry &entry : Rates)
    if (entry.bitsPerSecond == bitsPerSecond)
      return entry.rate;
  throw std::invalid_argument("Unknown value for baud rate (" + std::to_string(bitsPerSecond) +
                              ")");
}

std::string ISerialPort::BaudRate2Str(BaudRate rate) {
  return std::to_string(BaudRate2Num(rate));
}

} // namespace TarvoFramework
} // namespace Brinewright
