#pragma once

#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Magnetometer {

// The serial dialogue with the magnetometer: the port, how its bytes are read,
// how long each command waits for its answer and how often it is sent.
class MagnetometerProtocolSettings {
public:
  MagnetometerProtocolSettings() = default;
  MagnetometerProtocolSettings(const MagnetometerProtocolSettings &) = default;
  MagnetometerProtocolSettings &operator=(const MagnetometerProtocolSettings &) = default;
  virtual ~MagnetometerProtocolSettings() = default;

  std::uint32_t GetAckTimeoutMS() const { return ackTimeoutMS; }
  void SetAckTimeoutMS(std::uint32_t value) { ackTimeoutMS = value; }
  std::uint32_t GetMaxTries() const { return maxTries; }
  void SetMaxTries(std::uint32_t value) { maxTries = value; }
  std::uint32_t GetMessageLength() const { return messageLength; }
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const {
    return serialPortSettings;
  }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }
  const TarvoFramework::SerialListenerSettings &GetSerialListenerSettings() const {
    return serialListenerSettings;
  }
  void SetSerialListenerSettings(const TarvoFramework::SerialListenerSettings &value) {
    serialListenerSettings = value;
  }

  void Save(const std::string &fileName) const;
  // Writes "<file>.upgraded" beside a file that differs from the current form.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("ackTimeoutMS", ackTimeoutMS);
    archive &make_nvp("maxTries", maxTries);
    if (version >= 3)
      archive &make_nvp("messageLength", messageLength);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("serialListenerSettings", serialListenerSettings);
  }

  std::uint32_t ackTimeoutMS = 5000; // per transmission of a command
  std::uint32_t maxTries = 5;        // transmissions before an exchange fails
  std::uint32_t messageLength = 69;  // characters of a data record, terminator excluded
  TarvoFramework::SerialPortSettings serialPortSettings;
  TarvoFramework::SerialListenerSettings serialListenerSettings;
};

} // namespace Magnetometer
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Magnetometer::MagnetometerProtocolSettings, 3)
