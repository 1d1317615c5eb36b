/*
 * Orders event types, converts them to and from the CORBA event type, and writes them as text.
 * Both conversions copy the strings, so neither object depends on the other's storage afterwards.
 */
#include "Tidings/events/EventType.h"

#include <ostream>

namespace Brinewright {
namespace Tidings {

EventType::EventType(const CosNotification::EventType &corbaType) {
  InitFromCORBAEventType(corbaType);
}

// Type "A" with domain "z" sorts before type "B" with domain "a".
bool EventType::operator<(const EventType &other) const {
  if (typeName != other.typeName)
    return typeName < other.typeName;
  return domainName < other.domainName;
}

bool EventType::operator>(const EventType &other) const {
  if (typeName != other.typeName)
    return typeName > other.typeName;
  return domainName > other.domainName;
}

void EventType::CopyToCORBAEventType(CosNotification::EventType &corbaType) const {
  // String members release what they held when assigned a duplicate.
  corbaType.type_name = CORBA::string_dup(typeName.c_str());
  corbaType.domain_name = CORBA::string_dup(domainName.c_str());
}

void EventType::InitFromCORBAEventType(const CosNotification::EventType &corbaType) {
  // A null CORBA string becomes an empty one, because a std::string must not be assigned from a
  // null pointer.
  typeName = corbaType.type_name.in() ? corbaType.type_name.in() : "";
  domainName = corbaType.domain_name.in() ? corbaType.domain_name.in() : "";
}

std::ostream &EventType::Describe(std::ostream &stream) const {
  return stream << typeName << "/" << domainName;
}

} // namespace Tidings
} // namespace Brinewright
