#include "TarvoFramework/serial/LineOpening.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::string CannotBeOpenedText(const std::string &portName, const std::string &cause) {
  if (portName.empty())
    return "the line cannot be opened (" + cause + "): name it in the settings' portName";
  return "the line " + portName + " cannot be opened (" + cause + ")";
}

// Why the device cannot be opened, found without opening it; empty when it can be.
std::string AccessCause(const std::string &portName) {
  if (portName.empty())
    return "no device is named";
  struct stat status {};
  if (::stat(portName.c_str(), &status) != 0)
    return GetErrorDescription(errno);
  if (S_ISDIR(status.st_mode))
    return GetErrorDescription(EISDIR);
  // What the port's own open would find once it asked the file for its line settings.
  if (!S_ISCHR(status.st_mode))
    return GetErrorDescription(ENOTTY);
  if (::access(portName.c_str(), R_OK | W_OK) != 0)
    return GetErrorDescription(errno);
  return std::string();
}

} // namespace

LineCannotBeOpened::LineCannotBeOpened(const std::string &portName, const std::string &cause)
    : ISerialPort::PortException(CannotBeOpenedText(portName, cause)), portName(portName) {}

boost::shared_ptr<ISerialPort> OpenLine(const SerialPortFactory &openPort,
                                        const SerialPortSettings &settings, Logger &logger) {
  try {
    return openPort(settings, logger);
  } catch (const ISerialPort::LineHeld &) {
    throw;
  } catch (const LineCannotBeOpened &) {
    throw;
  } catch (const ISerialPort::SystemError &e) {
    // The system's reason is the whole story; the port's text adds only the call that failed.
    throw LineCannotBeOpened(settings.GetPortName(), GetErrorDescription(e.GetErrno()));
  } catch (const std::exception &e) {
    throw LineCannotBeOpened(settings.GetPortName(), e.what());
  }
}

std::string LineAccessFault(const std::string &portName) {
  const std::string cause = AccessCause(portName);
  return cause.empty() ? cause : CannotBeOpenedText(portName, cause);
}

void RequireLineAccess(const std::string &portName, const SerialPortFactory &openPort) {
  using Opener = boost::shared_ptr<ISerialPort> (*)(const SerialPortSettings &, Logger &);
  const Opener *opener = openPort.target<Opener>();
  if (opener == nullptr || *opener != &OpenSerialPort)
    return;
  const std::string cause = AccessCause(portName);
  if (!cause.empty())
    throw LineCannotBeOpened(portName, cause);
}

bool ReportLineAtStart(const std::string &portName, Logger &logger) {
  const std::string fault = LineAccessFault(portName);
  if (fault.empty())
    return true;
  Logger::Locked log(logger);
  log->Write(Logger::LT_ERROR,
             (fault + ": a start fails until it can be opened; check the device and the "
                      "settings' portName")
                 .c_str());
  return false;
}

} // namespace TarvoFramework
} // namespace Brinewright
