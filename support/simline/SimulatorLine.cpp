#include "SimulatorLine.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <fcntl.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Brinewright {
namespace SimLine {

SimulatorLine::SimulatorLine(const std::string &linkPath, int backlogLimit)
    : linkPath(linkPath), backlogLimit(backlogLimit), port(linkPath, true) {
  port.Open(TarvoFramework::ISerialPort::BR_9600, TarvoFramework::ISerialPort::CS_8,
            TarvoFramework::ISerialPort::PAR_NONE, TarvoFramework::ISerialPort::SB_1,
            TarvoFramework::ISerialPort::FC_NONE);
  slaveProbe = ::open(port.GetSlaveName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (slaveProbe == -1) {
    port.Close(false);
    throw std::runtime_error("SimulatorLine: cannot open " + port.GetSlaveName());
  }
}

SimulatorLine::~SimulatorLine() {
  ::close(slaveProbe);
  port.Close(false);
}

TarvoFramework::ByteArray SimulatorLine::Read(std::chrono::microseconds wait) {
  bool readable = true;
  bool writeable = false;
  port.WaitForPortState(boost::posix_time::microseconds(wait.count()), readable, writeable, false);
  TarvoFramework::ByteArray bytes;
  if (readable)
    port.ReadImmediate(bytes, 256, nullptr);
  return bytes;
}

void SimulatorLine::Write(const std::string &bytes) {
  if (!Backlogged())
    port.Write(bytes);
}

bool SimulatorLine::Backlogged() const {
  int unread = 0;
  return ::ioctl(slaveProbe, FIONREAD, &unread) == 0 && unread > backlogLimit;
}

} // namespace SimLine
} // namespace Brinewright
