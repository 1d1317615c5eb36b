/*
 * Supplies the range event's default names and hands loading and saving of the whole object to the
 * framework's Boost XML helpers, which work on the fields that the header's serialize template
 * lists.
 */
#include "HydrolinkControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Hydrolink {

HydrolinkControllerSettings::HydrolinkControllerSettings()
    : rangeTelemEvent("HydrolinkRangeTelemetry", "HydrolinkRangeTelemetryEvent",
                      "Brinewright-Pelm") {}

void HydrolinkControllerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void HydrolinkControllerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

} // namespace Hydrolink
} // namespace Brinewright
