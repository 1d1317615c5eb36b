#include "SimulatorPort.h"

#include <boost/core/demangle.hpp>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <termios.h>
#include <typeinfo>
#include <unistd.h>

namespace Brinewright {
namespace Simulators {

using TarvoFramework::ISerialPort;

namespace {

// Raw from the start: until the driver opens its end, a cooked line would echo what the
// simulator writes back to it as if the driver had sent it.
void MakeSlaveRaw(const std::string &slaveName) {
  const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave == -1)
    throw std::runtime_error("Cannot open " + slaveName + ": " + std::strerror(errno));
  termios mode{};
  const bool raw = ::tcgetattr(slave, &mode) == 0 && (::cfmakeraw(&mode), true) &&
                   ::tcsetattr(slave, TCSANOW, &mode) == 0;
  const int error = errno;
  ::close(slave);
  if (!raw)
    throw std::runtime_error("Cannot make " + slaveName + " raw: " + std::strerror(error));
}

} // namespace

SimulatorPort::SimulatorPort(const std::string &linkPath, unsigned maxReadSize,
                             boost::posix_time::time_duration gap, const Handler &handler,
                             TarvoFramework::Logger *logger) {
  try {
    port = logger ? std::make_unique<TarvoFramework::PseudoTerminalMaster>(linkPath, *logger, true)
                  : std::make_unique<TarvoFramework::PseudoTerminalMaster>(linkPath, true);
    port->Open(ISerialPort::BR_57600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
               ISerialPort::FC_NONE);
    MakeSlaveRaw(port->GetSlaveName());
  } catch (const std::exception &e) {
    throw std::runtime_error("Cannot set up the pseudo-terminal " + linkPath + ": " + e.what());
  }
  listener = std::make_unique<TarvoFramework::SerialListener>(*port, maxReadSize, gap);
  connection = listener->Subscribe(handler);
  listener->Initialize();
}

SimulatorPort::~SimulatorPort() {
  listener->Shutdown();
  connection.reset();
  port->Close(false);
}

void SimulatorPort::Write(const std::string &bytes) {
  std::lock_guard<std::mutex> hold(writing);
  for (size_t done = 0; done < bytes.size();) {
    const int written = port->Write(bytes.substr(done));
    if (written <= 0)
      throw std::runtime_error("Write to the pseudo-terminal wrote nothing");
    done += static_cast<size_t>(written);
  }
}

int ReportFailure(const std::exception &e) {
  std::cerr << "\nCaught exception " << boost::core::demangle(typeid(e).name()) << ": " << e.what()
            << std::endl;
  return 1;
}

} // namespace Simulators
} // namespace Brinewright
