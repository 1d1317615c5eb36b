/*
 * Supplies the default event names and hands saving and loading to the shared XML helpers, which
 * work through the class's serialize.
 */
#include "CtdprobeProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

namespace Brinewright {
namespace Ctdprobe {

// These defaults stand until Load replaces them; the two sample events differ only in their first
// argument.
CtdprobeProgramSettings::CtdprobeProgramSettings()
    : sampleEventSettings("CtdprobeSample", "CtdprobeSampleEvent", "Brinewright-Pelm"),
      o2SampleEventSettings("CtdprobeSampleWithDO", "CtdprobeSampleEvent", "Brinewright-Pelm"),
      telemetryChangedEventSettings("TelemetryChangedEvent", "TelemetryChangedEvent",
                                    "Brinewright-Pelm") {}

void CtdprobeProgramSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void CtdprobeProgramSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Ctdprobe
} // namespace Brinewright
