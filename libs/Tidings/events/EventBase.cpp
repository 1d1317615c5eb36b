#include "Tidings/events/EventBase.h"

#include "Tidings/events/EventPropertyValue.h"

#include <boost/make_shared.hpp>
#include <sstream>

namespace Brinewright {
namespace Tidings {

const std::string EventBase::SenderIORTag = "SENDERIOR";

std::string PropertyNotFound_text(const std::string &name) {
  return "Named property (" + name + ") was not found in event";
}

std::string PropertyValueNotSupported_text(const std::string &name) {
  return "Named property (" + name + ") found in event, but type of value is not supported";
}

EventBase::EventBase(TarvoFramework::IObjectBroker &broker) : objectBroker(broker) {}

EventBase::EventBase(const EventSettings &settings, TarvoFramework::IObjectBroker &broker)
    : eventSettings(settings), objectBroker(broker) {}

EventBase::EventBase(const std::string &eventName, const EventType &eventType,
                     TarvoFramework::IObjectBroker &broker)
    : eventSettings(eventName, eventType), objectBroker(broker) {}

EventBase::EventBase(const std::string &eventName, const EventType &eventType,
                     const std::string &senderIOR, TarvoFramework::IObjectBroker &broker)
    : eventSettings(eventName, eventType), senderIOR(senderIOR), objectBroker(broker) {}

EventBase::EventBase(const EventBase &other) : IEventBase(), objectBroker(other.objectBroker) {
  Copy(other);
}

EventBase &EventBase::operator=(const EventBase &other) {
  if (&other != this)
    Copy(other);
  return *this;
}

void EventBase::Copy(const EventBase &other) {
  eventSettings = other.eventSettings;
  senderIOR = other.senderIOR;
  for (const auto &property : other.properties)
    properties[property.first] = boost::make_shared<EventPropertyValue>(*property.second);
}

boost::shared_ptr<EventPropertyValue> EventBase::CreateValue() const {
  return boost::make_shared<EventPropertyValue>(objectBroker);
}

std::ostream &EventBase::Describe(std::ostream &stream) const {
  return stream << eventSettings;
}

std::string EventBase::Describe() const {
  std::ostringstream text;
  Describe(text);
  return text.str();
}

std::ostream &EventBase::DescribeGeneric(std::ostream &stream) const {
  stream << eventSettings;
  if (ContainsSenderIOR())
    stream << " ior=" << senderIOR;
  stream << " properties={";
  for (const auto &property : properties) {
    stream << " (" << property.first << ",";
    property.second->Describe(stream, true);
    stream << ")";
  }
  return stream << " }";
}

std::string EventBase::DescribeGeneric() const {
  std::ostringstream text;
  DescribeGeneric(text);
  return text.str();
}

boost::shared_ptr<IEventBase> EventBase::Duplicate() const {
  return FreshCopyOf(*this);
}

namespace {

// Writes with the given significant digits and puts the stream back.
class DescribedPrecision {
public:
  DescribedPrecision(std::ostream &stream, int digits)
      : stream(stream), saved(stream.precision(digits)) {}
  ~DescribedPrecision() { stream.precision(saved); }

private:
  std::ostream &stream;
  std::streamsize saved;
};

} // namespace

void EventBase::DescribeName(std::ostream &stream, const std::string &label,
                             const std::string &tag) const {
  if (ContainsProperty(tag))
    stream << " " << label << "='" << GetProperty(tag).GetString() << "'";
}

void EventBase::DescribeDouble(std::ostream &stream, const std::string &label,
                               const std::string &tag, int digits) const {
  stream << " " << label << "=";
  if (!ContainsProperty(tag)) {
    stream << "missing";
    return;
  }
  DescribedPrecision precision(stream, digits);
  stream << GetProperty(tag).GetDoubleFloat();
}

void EventBase::DescribeVector(std::ostream &stream, const std::string &label,
                               const std::string &tag) const {
  stream << " " << label << "=";
  if (!ContainsProperty(tag)) {
    stream << "missing";
    return;
  }
  DescribedPrecision precision(stream, 10);
  const boost::shared_ptr<std::vector<double>> values = GetProperty(tag).GetDoubleFloatVector();
  for (std::size_t i = 0; i < values->size(); ++i)
    stream << (i == 0 ? "{" : ",") << (*values)[i];
  stream << "}";
}

void EventBase::DescribeInt16(std::ostream &stream, const std::string &label,
                              const std::string &tag) const {
  stream << " " << label << "=";
  if (ContainsProperty(tag))
    stream << GetProperty(tag).GetInt16();
  else
    stream << "missing";
}

const std::string &EventBase::GetSenderIOR() const {
  if (senderIOR.empty())
    throw IORNotSet("SenderIOR has not been set");
  return senderIOR;
}

void EventBase::ClearProperty(const std::string &name) {
  if (properties.erase(name) == 0)
    throw PropertyNotFound(PropertyNotFound_text(name));
}

bool EventBase::ContainsProperty(const std::string &name, bool checkSupported) const {
  const auto found = properties.find(name);
  if (found == properties.end())
    return false;
  if (checkSupported && found->second->GetStorageType() == EventPropertyValue::UNSUPPORTED)
    throw PropertyValueNotSupported(PropertyValueNotSupported_text(name));
  return true;
}

EventPropertyValue &EventBase::GetProperty(const std::string &name, bool checkSupported) {
  const auto &self = *this;
  return const_cast<EventPropertyValue &>(self.GetProperty(name, checkSupported));
}

const EventPropertyValue &EventBase::GetProperty(const std::string &name,
                                                 bool checkSupported) const {
  const auto found = properties.find(name);
  if (found == properties.end())
    throw PropertyNotFound(PropertyNotFound_text(name));
  if (checkSupported && found->second->GetStorageType() == EventPropertyValue::UNSUPPORTED)
    throw PropertyValueNotSupported(PropertyValueNotSupported_text(name));
  return *found->second;
}

boost::shared_ptr<std::vector<std::string>> EventBase::GetPropertyNames() const {
  auto names = boost::make_shared<std::vector<std::string>>();
  names->reserve(properties.size());
  for (const auto &property : properties)
    names->push_back(property.first);
  return names;
}

void EventBase::SetProperty(const std::string &name, const EventPropertyValue &value) {
  properties[name] = boost::make_shared<EventPropertyValue>(value);
}

CosNotification::StructuredEvent_var EventBase::CreateStructuredEvent() const {
  CosNotification::StructuredEvent_var event = new CosNotification::StructuredEvent();
  CosNotification::FixedEventHeader &fixed = event->header.fixed_header;
  eventSettings.GetType().CopyToCORBAEventType(fixed.event_type);
  fixed.event_name = CORBA::string_dup(eventSettings.GetName().c_str());

  CosNotification::PropertySeq &variable = event->header.variable_header;
  variable.length(static_cast<CORBA::ULong>(properties.size()));
  CORBA::ULong index = 0;
  for (const auto &property : properties) {
    variable[index].name = CORBA::string_dup(property.first.c_str());
    property.second->CopyOut(variable[index].value);
    ++index;
  }

  if (ContainsSenderIOR()) {
    event->filterable_data.length(1);
    event->filterable_data[0].name = CORBA::string_dup(SenderIORTag.c_str());
    event->filterable_data[0].value <<= senderIOR.c_str();
  }
  return event;
}

void EventBase::InitFromStructuredEvent(const CosNotification::StructuredEvent &event) {
  // Virtual: a received event holds exactly what arrived, not the generation
  // time a telemetry event takes when it is made.
  ClearProperties();
  const CosNotification::FixedEventHeader &fixed = event.header.fixed_header;
  SetEventName(fixed.event_name.in() ? fixed.event_name.in() : "");
  SetEventType(EventType(fixed.event_type));

  bool senderSeen = false;
  for (CORBA::ULong i = 0; i < event.filterable_data.length(); ++i) {
    const CosNotification::Property &field = event.filterable_data[i];
    const std::string name = field.name.in() ? field.name.in() : "";
    if (name != SenderIORTag)
      throw InvalidField("Unexpected field '" + name + "' found in event filterable header");
    const char *ior = nullptr;
    if (!(field.value >>= ior) || !ior)
      throw InvalidField("Filterable field '" + SenderIORTag +
                         "' was present, but could not be converted to string");
    if (*ior == '\0')
      throw InvalidField("Filterable field '" + SenderIORTag + "' was present, but empty");
    if (senderSeen)
      throw InvalidField("Duplicate definition of filterable field '" + SenderIORTag + "'");
    senderSeen = true;
    SetSenderIOR(ior);
  }

  const CosNotification::PropertySeq &variable = event.header.variable_header;
  for (CORBA::ULong i = 0; i < variable.length(); ++i) {
    const std::string name = variable[i].name.in() ? variable[i].name.in() : "";
    if (properties.count(name))
      throw InvalidField("Duplicate field '" + name + "' found in event variable header");
    properties[name] = boost::make_shared<EventPropertyValue>(variable[i].value, objectBroker);
  }
}

} // namespace Tidings
} // namespace Brinewright
