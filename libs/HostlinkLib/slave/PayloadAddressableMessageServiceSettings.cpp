/*
 * Decides which events count as addressable messages, and loads, saves and prints the settings
 * behind that choice. A name filter and a type filter each have their own switch, and an event
 * must pass whichever are on. By default the receive types hold the same type and domain that the
 * transmit settings use.
 */
#include "HostlinkLib/slave/PayloadAddressableMessageServiceSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <ostream>

namespace Brinewright::Hostlink {

const std::string PayloadAddressableMessageServiceSettings::defaultMessageName =
    "AddressRoutedMessage";
const std::string PayloadAddressableMessageServiceSettings::defaultTypeName =
    "AddressedPacketEvent";
const std::string PayloadAddressableMessageServiceSettings::defaultDomainName = "Brinewright-Pelm";

// Copies the static strings above, so they must be initialised before a settings object is built.
PayloadAddressableMessageServiceSettings::PayloadAddressableMessageServiceSettings()
    : receiveTypes{{defaultTypeName, defaultDomainName}},
      transmitSettings(defaultMessageName, defaultTypeName, defaultDomainName) {}

bool PayloadAddressableMessageServiceSettings::IsMessageAddressable(
    const Tidings::EventSettings &event) const {
  // With the filter on and no names listed, every event is refused.
  if (enableReceiveNameFilter && receiveNames.count(event.GetName()) == 0)
    return false;
  // Type and domain must match as a pair: a listed type name under another domain is refused.
  return !enableReceiveTypeFilter ||
         receiveTypes.count({event.GetTypeName(), event.GetDomainName()}) != 0;
}

void PayloadAddressableMessageServiceSettings::Load(const std::string &path) {
  TarvoFramework::LoadBoostXml(path, *this, true);
}

void PayloadAddressableMessageServiceSettings::Save(const std::string &path) const {
  TarvoFramework::SaveBoostXml(path, *this);
}

std::ostream &PayloadAddressableMessageServiceSettings::ToStream(std::ostream &stream) const {
  stream << "enableReceiveNameFilter=" << (enableReceiveNameFilter ? "true" : "false")
         << " enableReceiveTypeFilter=" << (enableReceiveTypeFilter ? "true" : "false");
  // A list is printed only while its filter is on, since it has no effect otherwise.
  if (enableReceiveNameFilter) {
    stream << " receiveNames={";
    // Empty before the first entry, a comma after it: names A and B print as receiveNames={ "A",
    // "B" }.
    const char *separator = "";
    for (const std::string &name : receiveNames) {
      stream << separator << " \"" << name << "\"";
      separator = ",";
    }
    stream << " }";
  }
  if (enableReceiveTypeFilter) {
    stream << " receiveTypes={";
    const char *separator = "";
    for (const TypeAndDomain &type : receiveTypes) {
      stream << separator << " { \"" << type.first << "\", \"" << type.second << "\" }";
      separator = ",";
    }
    stream << " }";
  }
  return stream << " transmitSettings=" << transmitSettings;
}

std::ostream &operator<<(std::ostream &stream,
                         const PayloadAddressableMessageServiceSettings &settings) {
  return settings.ToStream(stream);
}

} // namespace Brinewright::Hostlink
