#pragma once

#include "TarvoFramework/values/PayloadDescription.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <iosfwd>
#include <string>

namespace Brinewright {
namespace Tidings {

// Where a program finds the payload registry, the names of the registry's
// announcements, and the payload description the program registers.
class RegistrarClientSettings {
public:
  RegistrarClientSettings() = default;
  RegistrarClientSettings(const RegistrarClientSettings &) = default;
  RegistrarClientSettings &operator=(const RegistrarClientSettings &) = default;

  bool operator==(const RegistrarClientSettings &other) const;
  bool operator!=(const RegistrarClientSettings &other) const { return !(*this == other); }

  const std::string &GetServiceName() const { return serviceName; }
  void SetServiceName(const std::string &name) { serviceName = name; }
  const std::string &GetServiceKind() const { return serviceKind; }
  void SetServiceKind(const std::string &kind) { serviceKind = kind; }
  const std::string &GetDeviceAddedEventName() const { return deviceAddedEventName; }
  void SetDeviceAddedEventName(const std::string &name) { deviceAddedEventName = name; }
  const std::string &GetDeviceChangedEventName() const { return deviceChangedEventName; }
  void SetDeviceChangedEventName(const std::string &name) { deviceChangedEventName = name; }
  const std::string &GetDeviceRemovedEventName() const { return deviceRemovedEventName; }
  void SetDeviceRemovedEventName(const std::string &name) { deviceRemovedEventName = name; }
  const std::string &GetCommonEventType() const { return commonEventType; }
  void SetCommonEventType(const std::string &type) { commonEventType = type; }
  const std::string &GetCommonEventDomain() const { return commonEventDomain; }
  void SetCommonEventDomain(const std::string &domain) { commonEventDomain = domain; }
  const TarvoFramework::PayloadDescription &GetPayloadDescription() const {
    return payloadDescription;
  }
  void SetPayloadDescription(const TarvoFramework::PayloadDescription &description) {
    payloadDescription = description;
  }

  // These settings alone in a boost XML file with the root element "rootlevel".
  void Save(const std::string &path) const;
  // Reads such a file; an empty file is first given the defaults.
  void Load(const std::string &path);

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &BOOST_SERIALIZATION_NVP(serviceName);
    archive &BOOST_SERIALIZATION_NVP(serviceKind);
    archive &BOOST_SERIALIZATION_NVP(deviceAddedEventName);
    archive &BOOST_SERIALIZATION_NVP(deviceChangedEventName);
    archive &BOOST_SERIALIZATION_NVP(deviceRemovedEventName);
    archive &BOOST_SERIALIZATION_NVP(commonEventType);
    archive &BOOST_SERIALIZATION_NVP(commonEventDomain);
    archive &BOOST_SERIALIZATION_NVP(payloadDescription);
  }

private:
  // The registry's naming-service entry.
  std::string serviceName = "Registrar";
  std::string serviceKind;
  // The registry's announcements; an empty name is not listened to.
  std::string deviceAddedEventName = "PayloadDeviceAdded";
  std::string deviceChangedEventName = "PayloadDeviceChanged";
  std::string deviceRemovedEventName = "PayloadDeviceRemoved";
  std::string commonEventType = "PayloadRegistrationEvent";
  std::string commonEventDomain = "Brinewright-Pelm";
  // Board and task ID 255 until an installation sets them; board 255 stands
  // for the registry's default board.
  TarvoFramework::PayloadDescription payloadDescription;
};

// The names and the event type, without the payload description; the
// misspelt labels are what existing log readers know.
std::ostream &operator<<(std::ostream &stream, const RegistrarClientSettings &settings);

} // namespace Tidings
} // namespace Brinewright
