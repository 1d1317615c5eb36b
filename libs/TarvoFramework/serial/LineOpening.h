#pragma once

#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace TarvoFramework {

class Logger;

// A line that cannot be opened, told the same way by every driver: "the line <path> cannot
// be opened (<cause>)", the cause as the system or the port gives it.
class LineCannotBeOpened : public ISerialPort::PortException {
public:
  LineCannotBeOpened(const std::string &portName, const std::string &cause);
  const std::string &GetPortName() const { return portName; }

private:
  std::string portName;
};

// Opens the line through the factory. Any failure is thrown as LineCannotBeOpened, except a
// line held by another process (ISerialPort::LineHeld), whose own text names the line and its
// holder and which passes unchanged.
boost::shared_ptr<ISerialPort> OpenLine(const SerialPortFactory &openPort,
                                        const SerialPortSettings &settings, Logger &logger);

// Whether the line's device is there to be opened for reading and writing, found without
// opening it: a driver that opens its line only when it starts must neither take the line
// nor stir its control lines before then. Empty when it is; else the text of
// LineCannotBeOpened with the system's cause.
std::string LineAccessFault(const std::string &portName);
// The same check for a start that must fail when the line cannot be opened: throws
// LineCannotBeOpened with the system's cause. Only for lines that openPort takes from the
// system's devices (OpenSerialPort); another factory (a test's in-memory line) knows its own
// lines, and a start through it is not refused here.
void RequireLineAccess(const std::string &portName,
                       const SerialPortFactory &openPort = OpenSerialPort);

// At a program's start: logs the fault above at LT_ERROR, once, when there is one; true when
// there was none. The program goes on, and its start fails until the line can be opened.
bool ReportLineAtStart(const std::string &portName, Logger &logger);

} // namespace TarvoFramework
} // namespace Brinewright
