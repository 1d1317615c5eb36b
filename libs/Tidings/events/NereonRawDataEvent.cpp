/*
 * Provides typed property access by tag and builds on it an event that carries a name and a raw
 * text. The tags and the printed label of the raw data event come from a Names object held by each
 * event, so the same code can work under different tags. Constructors without a Names argument
 * delegate with nereonNames; the others take the set from the caller. Describe then uses the
 * chosen set for every lookup.
 */
#include "Tidings/events/NereonRawDataEvent.h"

#include "Tidings/events/EventPropertyValue.h"

namespace Brinewright {
namespace Tidings {

// Shared helpers -------------------------------------------------------------------

void NereonEventBase::SetText(const std::string &tag, const std::string &value) {
  EventPropertyValue property(objectBroker);
  property.SetString(value);
  SetProperty(tag, property);
}

// Makes no presence test, so an absent tag throws. A caller that allows for absence checks
// ContainsProperty first, as Describe does for the raw text.
std::string NereonEventBase::GetText(const std::string &tag) const {
  return GetProperty(tag).GetString();
}

void NereonEventBase::SetDouble(const std::string &tag, double value) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloat(value);
  SetProperty(tag, property);
}

double NereonEventBase::GetDouble(const std::string &tag) const {
  return GetProperty(tag).GetDoubleFloat();
}

void NereonEventBase::SetVector(const std::string &tag, const std::vector<double> &value) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloatVector(value);
  SetProperty(tag, property);
}

boost::shared_ptr<std::vector<double>> NereonEventBase::GetVector(const std::string &tag) const {
  return GetProperty(tag).GetDoubleFloatVector();
}

// The 8-bit and 16-bit pairs store different property types, so read a tag back with the getter of
// the width it was set with.
void NereonEventBase::SetInt8(const std::string &tag, std::int8_t value) {
  EventPropertyValue property(objectBroker);
  property.SetInt8(value);
  SetProperty(tag, property);
}

std::int8_t NereonEventBase::GetInt8(const std::string &tag) const {
  return GetProperty(tag).GetInt8();
}

void NereonEventBase::SetInt16(const std::string &tag, std::int16_t value) {
  EventPropertyValue property(objectBroker);
  property.SetInt16(value);
  SetProperty(tag, property);
}

std::int16_t NereonEventBase::GetInt16(const std::string &tag) const {
  return GetProperty(tag).GetInt16();
}

// Raw data ------------------------------------------------------------------------------

const NereonRawDataEvent::Names NereonRawDataEvent::nereonNames{
    "NereonRawDataEvent_NereonRawDataName", "NereonRawDataEvent_Raw", "NereonRawDataName"};

NereonRawDataEvent::NereonRawDataEvent(TarvoFramework::IObjectBroker &broker)
    : NereonRawDataEvent(nereonNames, broker) {}

NereonRawDataEvent::NereonRawDataEvent(const EventSettings &settings,
                                       TarvoFramework::IObjectBroker &broker)
    : NereonRawDataEvent(nereonNames, settings, broker) {}

// In names(names) the outer word is the member and the inner one the parameter.
NereonRawDataEvent::NereonRawDataEvent(const Names &names, TarvoFramework::IObjectBroker &broker)
    : NereonEventBase(broker), names(names) {}

NereonRawDataEvent::NereonRawDataEvent(const Names &names, const EventSettings &settings,
                                       TarvoFramework::IObjectBroker &broker)
    : NereonEventBase(settings, broker), names(names) {}

std::ostream &NereonRawDataEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, names.nameLabel, names.nameTag);
  stream << " Rawdata =";
  // Missing raw text is reported as such instead of letting GetText throw. Text that is present
  // but empty leaves nothing after the equals sign, so the two cases stay distinguishable.
  if (ContainsProperty(names.rawTag))
    stream << GetText(names.rawTag);
  else
    stream << "missing";
  return stream;
}

boost::shared_ptr<IEventBase> NereonRawDataEvent::Duplicate() const {
  return CopyOf(*this);
}

} // namespace Tidings
} // namespace Brinewright
