/*
 * Holds the checks and file transfer for a set of dial-up and modem settings. A setter tests its
 * argument first and stores it only afterwards, so a rejected value leaves the previous one in
 * place. CheckValues applies the same limits to the members as they stand, for an object that was
 * filled without the setters. Save and Load hand the whole object to the templates in
 * LoadSettings.h, which do the XML and file work, and the stream operator gives a readable text
 * that Load does not take back.
 */
#include "DialhostLib/DialhostSettings.h"

#include "LoadSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <boost/algorithm/string/trim.hpp>

#include <ostream>

namespace Brinewright {
namespace DialhostLib {

// Blank means empty once whitespace is trimmed from both ends, so a value of two spaces is refused
// and " a " passes. Only a copy is trimmed, and the message quotes the value as given. The flag
// picks between invalid_argument and runtime_error.
void TestForBlank(const std::string &value, const std::string &prefix, const std::string &suffix,
                  bool asInvalidArgument) {
  if (!boost::algorithm::trim_copy(value).empty())
    return;
  const std::string text = prefix + value + suffix + " cannot be blank";
  if (asInvalidArgument)
    throw std::invalid_argument(text);
  throw std::runtime_error(text);
}

DialhostSettings::DialhostSettings() = default;

// The float members are compared exactly, with no tolerance, and strings count letter case and
// surrounding spaces.
bool DialhostSettings::operator==(const DialhostSettings &other) const {
  return dialupTimeout == other.dialupTimeout &&
         modemRegistrationTimeout == other.modemRegistrationTimeout &&
         modemResponseTimeout == other.modemResponseTimeout && phoneNumber == other.phoneNumber &&
         powerOffDelay == other.powerOffDelay && powerOnDelay == other.powerOnDelay &&
         powerOffVerb == other.powerOffVerb && powerOnVerb == other.powerOnVerb &&
         protocolDaemonVerb == other.protocolDaemonVerb && sendTries == other.sendTries &&
         queueCapacity == other.queueCapacity && spSettings == other.spSettings;
}

// The lower bound of 0.001 s rules out a zero timeout; the upper one is an hour.
void DialhostSettings::SetDialupTimeoutSeconds(float seconds) {
  MustBeInRange(seconds, 0.001f, 3600.0f, "Dialup timeout (", ")", true);
  dialupTimeout = seconds;
}

void DialhostSettings::SetModemRegistrationTimeoutSeconds(float seconds) {
  MustBeInRange(seconds, 0.001f, 3600.0f, "Modem registration timeout (", ")", true);
  modemRegistrationTimeout = seconds;
}

void DialhostSettings::SetModemResponseTimeoutSeconds(float seconds) {
  MustBeInRange(seconds, 0.001f, 3600.0f, "Modem response timeout (", ")", true);
  modemResponseTimeout = seconds;
}

void DialhostSettings::SetPowerOffDelaySeconds(float seconds) {
  MustBeInRange(seconds, 0.0f, 3600.0f, "Power off delay (", ")", false);
  powerOffDelay = seconds;
}

// Unlike the timeouts, a delay may be zero.
void DialhostSettings::SetPowerOnDelaySeconds(float seconds) {
  MustBeInRange(seconds, 0.0f, 3600.0f, "Power on delay (", ")", true);
  powerOnDelay = seconds;
}

// The value is stored as passed, so spaces around a nonblank verb stay in it.
void DialhostSettings::SetProtocolDaemonVerb(const std::string &value) {
  TestForBlank(value, "Protocol daemon verb (", ")", true);
  protocolDaemonVerb = value;
}

void DialhostSettings::SetSendTries(std::uint32_t value) {
  MustBeInRange<std::uint32_t>(value, 1, 100, "Send tries (", ")", true);
  sendTries = value;
}

void DialhostSettings::SetQueueCapacity(std::uint32_t value) {
  MustBeInRange<std::uint32_t>(value, 10, 1000, "Queue capacity (", ")", true);
  queueCapacity = value;
}

// Changes nothing and stops at the first member that fails. The limits repeat those of the setters
// as literals, so a limit changed in one place has to be changed in the other too.
void DialhostSettings::CheckValues() const {
  MustBeInRange(dialupTimeout, 0.001f, 3600.0f, "Serialized dialup timeout (", ")", false);
  MustBeInRange(modemRegistrationTimeout, 0.001f, 3600.0f,
                "Serialized modem registration timeout (", ")", false);
  MustBeInRange(modemResponseTimeout, 0.001f, 3600.0f, "Serialized modem response timeout (", ")",
                false);
  MustBeInRange(powerOffDelay, 0.0f, 3600.0f, "Serialized power off delay (", ")", false);
  MustBeInRange(powerOnDelay, 0.0f, 3600.0f, "Serialized power on delay (", ")", false);
  TestForBlank(protocolDaemonVerb, "Serialized protocol daemon verb (", ")", false);
  MustBeInRange<std::uint32_t>(sendTries, 1, 100, "Send tries (", ")", false);
  MustBeInRange<std::uint32_t>(queueCapacity, 10, 1000, "Queue capacity (", ")", false);
}

void DialhostSettings::Save(const std::string &fileName) const {
  SaveSettings(fileName, *this);
}

// May write as well as read: an empty file is first filled with default settings and then loaded.
// A file that does not exist raises invalid_argument instead of being created.
void DialhostSettings::Load(const std::string &fileName) {
  LoadSettings(fileName, *this);
}

// The quotes around text values make an empty string or a stray space visible.
std::ostream &operator<<(std::ostream &stream, const DialhostSettings &settings) {
  return stream << "modemRegistrationTimeout=" << settings.GetModemRegistrationTimeoutSeconds()
                << " modemResponseTimeout=" << settings.GetModemResponseTimeoutSeconds()
                << " phoneNumber='" << settings.GetPhoneNumber() << "'"
                << " powerOffDelay='" << settings.GetPowerOffDelaySeconds() << "'"
                << " powerOnDelay='" << settings.GetPowerOnDelaySeconds() << "'"
                << " powerOffVerb='" << settings.GetPowerOffVerb() << "'"
                << " powerOnVerb='" << settings.GetPowerOnVerb() << "'"
                << " protocolDaemonVerb='" << settings.GetProtocolDaemonVerb() << "'"
                << " sendTries=" << settings.GetSendTries()
                << " queueCapacity=" << settings.GetQueueCapacity() << " spSettings={ "
                << settings.GetSerialPortSettings().ToString() << " }";
}

} // namespace DialhostLib
} // namespace Brinewright
