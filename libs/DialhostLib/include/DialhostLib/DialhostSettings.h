#pragma once

#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace DialhostLib {

// Throws when value lies outside minimum to maximum (both allowed):
// prefix + value + suffix + " must be between " + minimum + " and " + maximum,
// as std::invalid_argument or else std::runtime_error.
template <class T>
void MustBeInRange(T value, T minimum, T maximum, const std::string &prefix,
                   const std::string &suffix, bool asInvalidArgument) {
  if (value >= minimum && value <= maximum)
    return;
  std::ostringstream text;
  text << prefix << value << suffix << " must be between " << minimum << " and " << maximum;
  if (asInvalidArgument)
    throw std::invalid_argument(text.str());
  throw std::runtime_error(text.str());
}

// Throws when nothing but white space is left of value: prefix + value + suffix +
// " cannot be blank".
void TestForBlank(const std::string &value, const std::string &prefix, const std::string &suffix,
                  bool asInvalidArgument);

// Every tunable of the dial-up host. The defaults are placeholders that an
// installation replaces.
class DialhostSettings {
public:
  DialhostSettings();
  DialhostSettings(const DialhostSettings &) = default;
  DialhostSettings &operator=(const DialhostSettings &) = default;
  virtual ~DialhostSettings() = default;

  bool operator==(const DialhostSettings &other) const;
  bool operator!=(const DialhostSettings &other) const { return !(*this == other); }

  float GetDialupTimeoutSeconds() const { return dialupTimeout; }
  void SetDialupTimeoutSeconds(float seconds);
  float GetModemRegistrationTimeoutSeconds() const { return modemRegistrationTimeout; }
  void SetModemRegistrationTimeoutSeconds(float seconds);
  float GetModemResponseTimeoutSeconds() const { return modemResponseTimeout; }
  void SetModemResponseTimeoutSeconds(float seconds);
  const std::string &GetPhoneNumber() const { return phoneNumber; }
  void SetPhoneNumber(const std::string &value) { phoneNumber = value; }
  float GetPowerOffDelaySeconds() const { return powerOffDelay; }
  // Refused with std::runtime_error, unlike the other setters.
  void SetPowerOffDelaySeconds(float seconds);
  float GetPowerOnDelaySeconds() const { return powerOnDelay; }
  void SetPowerOnDelaySeconds(float seconds);
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetProtocolDaemonVerb() const { return protocolDaemonVerb; }
  void SetProtocolDaemonVerb(const std::string &value);
  std::uint32_t GetSendTries() const { return sendTries; }
  void SetSendTries(std::uint32_t value);
  std::uint32_t GetQueueCapacity() const { return queueCapacity; }
  void SetQueueCapacity(std::uint32_t value);
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const { return spSettings; }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    spSettings = value;
  }

  // The checks of a whole object, as std::runtime_error.
  void CheckValues() const;

  void Save(const std::string &fileName) const;
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("dialupTimeout", dialupTimeout);
    archive &make_nvp("modemRegistrationTimeout", modemRegistrationTimeout);
    archive &make_nvp("modemResponseTimeout", modemResponseTimeout);
    archive &make_nvp("phoneNumber", phoneNumber);
    archive &make_nvp("powerOffDelay", powerOffDelay);
    archive &make_nvp("powerOnDelay", powerOnDelay);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("protocolDaemonVerb", protocolDaemonVerb);
    archive &make_nvp("sendTries", sendTries);
    archive &make_nvp("queueCapacity", queueCapacity);
    archive &make_nvp("spSettings", spSettings);
    CheckValues();
  }

  float dialupTimeout = 60;             // for the one reply to the dial command
  float modemRegistrationTimeout = 180; // from the first registration query
  float modemResponseTimeout = 5;       // per try of an AT command
  std::string phoneNumber = "sample phone number like";
  float powerOffDelay = 0;
  float powerOnDelay = 0;
  std::string powerOffVerb = "sample power off verb";
  std::string powerOnVerb = "sample power on verb";
  std::string protocolDaemonVerb = "sudo -n pppd /dev/ttyS99 19200 sample options";
  std::uint32_t sendTries = 5;
  std::uint32_t queueCapacity = 100;
  TarvoFramework::SerialPortSettings spSettings;
};

std::ostream &operator<<(std::ostream &stream, const DialhostSettings &settings);

} // namespace DialhostLib
} // namespace Brinewright
