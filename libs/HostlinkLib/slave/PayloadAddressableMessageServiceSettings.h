#pragma once

#include "Tidings/events/EventSettings.h"

// Boost 1.74's set.hpp uses library_version_type without including it.
#include <boost/serialization/library_version_type.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>

#include <iosfwd>
#include <set>
#include <string>
#include <utility>

namespace Brinewright::Hostlink {

// Which addressed-packet events a program takes, and the identity of those it sends.
class PayloadAddressableMessageServiceSettings {
public:
  using TypeAndDomain = std::pair<std::string, std::string>;

  static const std::string defaultMessageName; // "AddressRoutedMessage"
  static const std::string defaultTypeName;    // "AddressedPacketEvent"
  static const std::string defaultDomainName;  // "Brinewright-Pelm"

  // Name filter off, type filter on for the default type and domain; events sent under the
  // default name, type and domain.
  PayloadAddressableMessageServiceSettings();
  virtual ~PayloadAddressableMessageServiceSettings() = default;

  const Tidings::EventSettings &GetTransmitSettings() const { return transmitSettings; }

  // True when the event passes both filters that are on; with the type filter on and no
  // types listed, nothing passes.
  bool IsMessageAddressable(const Tidings::EventSettings &event) const;

  // Boost XML files with the root element "rootlevel"; an empty file is given the defaults.
  void Load(const std::string &path);
  void Save(const std::string &path) const;

  // "enableReceiveNameFilter=false enableReceiveTypeFilter=true receiveTypes={ {
  // "AddressedPacketEvent", "Brinewright-Pelm" } } transmitSettings=..."
  std::ostream &ToStream(std::ostream &stream) const;

  bool enableReceiveNameFilter = false;
  bool enableReceiveTypeFilter = true;
  std::set<std::string> receiveNames;
  std::set<TypeAndDomain> receiveTypes;
  Tidings::EventSettings transmitSettings;

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("enableReceiveNameFilter", enableReceiveNameFilter);
    archive &make_nvp("enableReceiveTypeFilter", enableReceiveTypeFilter);
    archive &make_nvp("receiveNames", receiveNames);
    archive &make_nvp("receiveTypes", receiveTypes);
    archive &make_nvp("transmitSettings", transmitSettings);
  }
};

std::ostream &operator<<(std::ostream &stream,
                         const PayloadAddressableMessageServiceSettings &settings);

} // namespace Brinewright::Hostlink
