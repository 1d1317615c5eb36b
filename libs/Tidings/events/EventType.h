#pragma once

#include <COS/CosNotification.hh>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <iosfwd>
#include <string>

namespace Brinewright {
namespace Tidings {

// The type of an event: a type name and a domain name, exactly the event type
// of the structured event that carries it.
class EventType {
public:
  EventType() = default;
  explicit EventType(const std::string &typeName) : typeName(typeName) {}
  EventType(const std::string &typeName, const std::string &domainName)
      : typeName(typeName), domainName(domainName) {}
  explicit EventType(const CosNotification::EventType &corbaType);

  // Equality compares type names, then domain names.
  bool operator==(const EventType &other) const {
    return typeName == other.typeName && domainName == other.domainName;
  }
  bool operator!=(const EventType &other) const { return !(*this == other); }
  // Type names first; the domain decides only between equal type names.
  bool operator<(const EventType &other) const;
  bool operator>(const EventType &other) const;

  const std::string &GetTypeName() const { return typeName; }
  const std::string &GetDomainName() const { return domainName; }
  void SetTypeName(const std::string &name) { typeName = name; }
  void SetDomainName(const std::string &name) { domainName = name; }

  void CopyToCORBAEventType(CosNotification::EventType &corbaType) const;
  void InitFromCORBAEventType(const CosNotification::EventType &corbaType);

  // "<type>/<domain>"
  std::ostream &Describe(std::ostream &stream) const;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &boost::serialization::make_nvp("typeName", typeName);
    archive &boost::serialization::make_nvp("domainName", domainName);
  }

private:
  std::string typeName;
  std::string domainName;
};

} // namespace Tidings
} // namespace Brinewright
