#include "SimulatorLine.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Brinewright {
namespace Simulators {

using TarvoFramework::ISerialPort;
using TarvoFramework::PseudoTerminalMaster;

namespace {

boost::shared_ptr<PseudoTerminalMaster> MakePort(const std::string &linkPath,
                                                 TarvoFramework::Logger *logger) {
  return logger ? boost::make_shared<PseudoTerminalMaster>(linkPath, *logger, true)
                : boost::make_shared<PseudoTerminalMaster>(linkPath, true);
}

// Raw from the start: until the driver opens its end, a cooked line would echo what the
// simulator writes back to it as if the driver had sent it.
int OpenRawProbe(const std::string &slaveName) {
  const int slave = ::open(slaveName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave == -1)
    throw std::runtime_error("Cannot open " + slaveName + ": " + std::strerror(errno));
  termios mode{};
  if (::tcgetattr(slave, &mode) == 0 && (::cfmakeraw(&mode), true) &&
      ::tcsetattr(slave, TCSANOW, &mode) == 0)
    return slave;
  const int error = errno;
  ::close(slave);
  throw std::runtime_error("Cannot make " + slaveName + " raw: " + std::strerror(error));
}

} // namespace

SimulatorLine::SimulatorLine(const std::string &linkPath, ISerialPort::BaudRate speed,
                             int backlogLimit, TarvoFramework::Logger *logger)
    : linkPath(linkPath), backlogLimit(backlogLimit), port(MakePort(linkPath, logger)),
      logger(logger) {
  try {
    port->Open(speed, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
               ISerialPort::FC_NONE);
    slaveProbe = OpenRawProbe(port->GetSlaveName());
  } catch (const std::exception &e) {
    throw std::runtime_error("Cannot set up the pseudo-terminal " + linkPath + ": " + e.what());
  }
}

SimulatorLine::~SimulatorLine() {
  ::close(slaveProbe);
  try {
    port->Close(false);
  } catch (const std::exception &e) {
    if (logger)
      TarvoFramework::Logger::Locked(*logger)->warningStream
          << "Closing the pseudo-terminal " << linkPath << ": " << e.what() << std::endl;
  }
}

TarvoFramework::ByteArray SimulatorLine::Read(std::chrono::nanoseconds wait, unsigned maxBytes) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
  bool readable = true;
  bool writeable = false;
  port->WaitForPortState(boost::posix_time::microseconds(std::max<long>(0, micros)), readable,
                         writeable, false);
  TarvoFramework::ByteArray bytes;
  if (readable)
    port->ReadImmediate(bytes, maxBytes, nullptr);
  return bytes;
}

TarvoFramework::ByteArray SimulatorLine::Read(std::unique_lock<std::mutex> &lock,
                                              std::chrono::nanoseconds wait, unsigned maxBytes) {
  lock.unlock();
  struct Relock {
    std::unique_lock<std::mutex> &lock;
    ~Relock() { lock.lock(); }
  } relock{lock};
  return Read(wait, maxBytes);
}

bool SimulatorLine::Write(const std::string &bytes) {
  std::lock_guard<std::mutex> hold(writing);
  if (Unread() > backlogLimit)
    return false;
  // A simulator writes under its own lock, so a write must never wait for the driver's reads:
  // a writeable pseudo-terminal buffers tens of kilobytes for its other end beside what that
  // end has unread (at most the backlog limit, a few kilobytes), so a piece of kPieceLimit
  // goes in without waiting; a line that has had no room for a while drops the rest, as an
  // unread serial line would. A record goes in as one piece, as an instrument's serial
  // hardware hands it on: written a byte at a time, it would wake the driver for every byte.
  constexpr auto kNoRoomLimit = std::chrono::seconds(1);
  constexpr std::size_t kPieceLimit = 1024;
  auto lastProgress = std::chrono::steady_clock::now();
  for (std::size_t done = 0; done < bytes.size();) {
    bool readable = false, writeable = true;
    port->WaitForPortState(boost::posix_time::milliseconds(full ? 0 : 20), readable, writeable,
                           false);
    if (!writeable) {
      if (full || std::chrono::steady_clock::now() - lastProgress > kNoRoomLimit) {
        full = true;
        return false;
      }
      continue;
    }
    full = false;
    const int written = port->Write(bytes.substr(done, std::min(kPieceLimit, bytes.size() - done)));
    if (written <= 0)
      throw std::runtime_error("Write to the pseudo-terminal " + linkPath + " wrote nothing");
    done += static_cast<std::size_t>(written);
    lastProgress = std::chrono::steady_clock::now();
  }
  return true;
}

int SimulatorLine::Unread() const {
  int unread = 0;
  return ::ioctl(slaveProbe, FIONREAD, &unread) == 0 ? unread : 0;
}

unsigned long SimulatorLine::Speed() const {
  // The slave reports the settings the driver gave it.
  termios settings{};
  if (::tcgetattr(slaveProbe, &settings) != 0)
    return 0;
  try {
    return ISerialPort::BaudRate2Num(static_cast<ISerialPort::BaudRate>(cfgetospeed(&settings)));
  } catch (const std::invalid_argument &) {
    return 0;
  }
}

} // namespace Simulators
} // namespace Brinewright
