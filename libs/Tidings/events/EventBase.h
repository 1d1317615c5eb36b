#pragma once

#include "Tidings/events/IEventBase.h"

#include <boost/make_shared.hpp>

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Tidings {

std::string PropertyNotFound_text(const std::string &name);
std::string PropertyValueNotSupported_text(const std::string &name);

// The concrete base of every event. Typed events add no data: they read and
// write properties under fixed names and override only Describe and Duplicate.
// The broker must outlive the event; an event is used by one thread at a time.
class EventBase : public IEventBase {
public:
  // The name under which the sender IOR travels in the filterable data.
  static const std::string SenderIORTag;

  class InvalidField : public std::runtime_error {
  public:
    explicit InvalidField(const std::string &message) : std::runtime_error(message) {}
  };
  class IORNotSet : public std::runtime_error {
  public:
    explicit IORNotSet(const std::string &message) : std::runtime_error(message) {}
  };
  class PropertyNotFound : public std::runtime_error {
  public:
    explicit PropertyNotFound(const std::string &message) : std::runtime_error(message) {}
  };
  class PropertyValueNotSupported : public std::runtime_error {
  public:
    explicit PropertyValueNotSupported(const std::string &message) : std::runtime_error(message) {}
  };

  explicit EventBase(TarvoFramework::IObjectBroker &broker);
  EventBase(const EventSettings &settings, TarvoFramework::IObjectBroker &broker);
  EventBase(const std::string &eventName, const EventType &eventType,
            TarvoFramework::IObjectBroker &broker);
  EventBase(const std::string &eventName, const EventType &eventType, const std::string &senderIOR,
            TarvoFramework::IObjectBroker &broker);
  EventBase(const EventBase &other);
  EventBase &operator=(const EventBase &other);

  boost::shared_ptr<EventPropertyValue> CreateValue() const override;
  std::ostream &Describe(std::ostream &stream) const override;
  std::string Describe() const override;
  std::ostream &DescribeGeneric(std::ostream &stream) const override;
  std::string DescribeGeneric() const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;
  const std::string &GetEventName() const override { return eventSettings.GetName(); }
  void SetEventName(const std::string &name) override { eventSettings.SetName(name); }
  const EventSettings &GetEventSettings() const override { return eventSettings; }
  void SetEventSettings(const EventSettings &settings) override { eventSettings = settings; }
  const EventType &GetEventType() const override { return eventSettings.GetType(); }
  void SetEventType(const EventType &type) override { eventSettings.SetType(type); }
  bool ContainsSenderIOR() const override { return !senderIOR.empty(); }
  const std::string &GetSenderIOR() const override;
  void SetSenderIOR(const std::string &ior) override { senderIOR = ior; }
  void ClearProperties() override { properties.clear(); }
  void ClearProperty(const std::string &name) override;
  bool ContainsProperty(const std::string &name, bool checkSupported = false) const override;
  EventPropertyValue &GetProperty(const std::string &name, bool checkSupported = false) override;
  const EventPropertyValue &GetProperty(const std::string &name,
                                        bool checkSupported = false) const override;
  boost::shared_ptr<std::vector<std::string>> GetPropertyNames() const override;
  void SetProperty(const std::string &name, const EventPropertyValue &value) override;
  CosNotification::StructuredEvent_var CreateStructuredEvent() const override;
  void InitFromStructuredEvent(const CosNotification::StructuredEvent &event) override;

  // Takes the other event's settings and sender IOR and a copy of each of its
  // properties; properties the other event lacks stay.
  void Copy(const EventBase &other);

protected:
  // For the typed accessors of derived events: remove if present.
  void ClearPropertyIfPresent(const std::string &name) { properties.erase(name); }

  // Duplicate of a typed event, in its two forms. FreshCopyOf: a new Event from the event's
  // broker alone (a telemetry event so first takes the time of the copy), given the event's
  // content by Copy; CopyOf: the Event's copy constructor, an exact copy (a source without a
  // generation time gives a copy without one).
  template <class Event> static boost::shared_ptr<IEventBase> FreshCopyOf(const Event &event) {
    const auto copy = boost::make_shared<Event>(static_cast<const EventBase &>(event).objectBroker);
    copy->Copy(event);
    return copy;
  }
  template <class Event> static boost::shared_ptr<IEventBase> CopyOf(const Event &event) {
    return boost::make_shared<Event>(event);
  }

  // Pieces of a typed event's Describe, each of the property under tag.
  // " label='name'" when the text is present.
  void DescribeName(std::ostream &stream, const std::string &label, const std::string &tag) const;
  // " label=value" with the significant digits, or "missing".
  void DescribeDouble(std::ostream &stream, const std::string &label, const std::string &tag,
                      int digits = 10) const;
  // " label={a,b,c}", 10 significant digits; an empty vector is "}" alone; or "missing".
  void DescribeVector(std::ostream &stream, const std::string &label, const std::string &tag) const;
  // " label=n" or "missing".
  void DescribeInt16(std::ostream &stream, const std::string &label, const std::string &tag) const;

  EventSettings eventSettings;
  std::string senderIOR;
  TarvoFramework::IObjectBroker &objectBroker;
  // std::string's ordering is byte-wise, which fixes the wire order of properties.
  std::map<std::string, boost::shared_ptr<EventPropertyValue>> properties;
};

} // namespace Tidings
} // namespace Brinewright
