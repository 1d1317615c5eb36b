#pragma once

#include "Tidings/events/EventBase.h"

#include "TarvoTesting/ThrownText.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Tidings {
namespace Testing {

using Brinewright::Testing::ThrownText;

typedef std::vector<std::pair<std::string, EventPropertyValue::StorageType>> PropertyTable;

// The event's properties with their storage types, in name order.
inline PropertyTable PropertyTypes(const IEventBase &event) {
  PropertyTable table;
  const auto names = event.GetPropertyNames();
  for (const std::string &name : *names)
    table.emplace_back(name, event.GetProperty(name).GetStorageType());
  return table;
}

// The event as a receiver gets it: through the structured-event form into a
// new event of the same class.
template <class Event> Event Received(const Event &sent, TarvoFramework::IObjectBroker &broker) {
  Event received(broker);
  received.ClearProperties();
  const CosNotification::StructuredEvent_var wire = sent.CreateStructuredEvent();
  received.InitFromStructuredEvent(wire.in());
  return received;
}

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
