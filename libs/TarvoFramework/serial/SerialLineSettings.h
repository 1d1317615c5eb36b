#pragma once

#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

namespace Brinewright {
namespace TarvoFramework {

// The serial line of an instrument controller: its port and how its listener reads it. A
// controller's settings class derives from it and writes both itself, as the elements its
// file has for them, in the file's order.
class SerialLineSettings {
public:
  const SerialListenerSettings &GetSerialListenerSettings() const { return listenerSettings; }
  void SetSerialListenerSettings(const SerialListenerSettings &value) { listenerSettings = value; }
  const SerialPortSettings &GetSerialPortSettings() const { return serialPortSettings; }
  void SetSerialPortSettings(const SerialPortSettings &value) { serialPortSettings = value; }

protected:
  ~SerialLineSettings() = default;

  SerialListenerSettings listenerSettings;
  SerialPortSettings serialPortSettings;
};

} // namespace TarvoFramework
} // namespace Brinewright
