#pragma once

#include "Tidings/events/EventType.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <iosfwd>
#include <string>

namespace Brinewright {
namespace Tidings {

// The address of one event a program publishes or listens to: its name and its
// type. Settings files hold one per event so that installations can re-route
// events without code changes.
class EventSettings {
public:
  EventSettings() = default;
  EventSettings(const std::string &eventName, const std::string &typeName,
                const std::string &domainName)
      : eventName(eventName), eventType(typeName, domainName) {}
  EventSettings(const std::string &eventName, const EventType &eventType)
      : eventName(eventName), eventType(eventType) {}

  bool operator==(const EventSettings &other) const {
    return this == &other || (eventName == other.eventName && eventType == other.eventType);
  }
  bool operator!=(const EventSettings &other) const { return !(*this == other); }

  const std::string &GetName() const { return eventName; }
  void SetName(const std::string &name) { eventName = name; }
  const EventType &GetType() const { return eventType; }
  void SetType(const EventType &type) { eventType = type; }
  const std::string &GetTypeName() const { return eventType.GetTypeName(); }
  void SetTypeName(const std::string &name) { eventType.SetTypeName(name); }
  const std::string &GetDomainName() const { return eventType.GetDomainName(); }
  void SetDomainName(const std::string &name) { eventType.SetDomainName(name); }

  // An event without a name or a type name is not configured; the domain does
  // not count.
  bool Empty() const { return eventName.empty() || eventType.GetTypeName().empty(); }

  // One setting alone in a boost XML file with the root element "rootlevel".
  void Save(const std::string &path) const;
  // Reads such a file; an empty file is first given the default setting.
  void Load(const std::string &path);

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &boost::serialization::make_nvp("eventName", eventName);
    archive &boost::serialization::make_nvp("eventType", eventType);
  }

private:
  std::string eventName = "event-name";
  EventType eventType;
};

// "<name>:<type>/<domain>"
std::ostream &operator<<(std::ostream &stream, const EventSettings &settings);

} // namespace Tidings
} // namespace Brinewright
