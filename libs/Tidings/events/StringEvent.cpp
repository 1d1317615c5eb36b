#include "Tidings/events/StringEvent.h"

namespace Brinewright {
namespace Tidings {

const std::string StringEvent::stringTag = "StringEvent-String";

boost::shared_ptr<IEventBase> StringEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void StringEvent::SetString(const std::string &text) {
  EventPropertyValue property(objectBroker);
  property.SetString(text);
  SetProperty(stringTag, property);
}

std::string StringEvent::GetString() const {
  return GetProperty(stringTag).GetString();
}
bool StringEvent::HasString() const {
  return ContainsProperty(stringTag);
}
void StringEvent::ClearString() {
  ClearPropertyIfPresent(stringTag);
}

std::ostream &StringEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HasString())
    stream << " string=\"" << GetString() << "\"";
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
