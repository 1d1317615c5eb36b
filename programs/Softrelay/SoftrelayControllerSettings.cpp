#include "SoftrelayControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/values/NumberRange.h"

#include <map>
#include <utility>

namespace Brinewright {
namespace Softrelay {

void SoftrelayControllerSettings::CheckTiming(const std::string &name, long value) {
  // Bounds: a day between sessions or attempts, a thousand attempts, an hour per
  // transaction. A sleepTime of 0 keeps a session going while its transactions succeed,
  // which retryRate paces; a 0 of the others sends the session thread round without a pause.
  static const std::map<std::string, std::pair<long, long>> ranges = {
      {"sleepTime", {0, 86400}},
      {"retries", {1, 1000}},
      {"retryRate", {1, 86400}},
      {"timeoutSeconds", {1, 3600}}};
  const auto found = ranges.find(name);
  if (found != ranges.end())
    TarvoFramework::CheckRange<long>(name, value, found->second.first, found->second.second);
}

void SoftrelayControllerSettings::CheckLoadedTiming() const {
  CheckTiming("sleepTime", GetSleepTime());
  CheckTiming("retries", GetRetries());
  CheckTiming("retryRate", GetRetryRate());
  CheckTiming("timeoutSeconds", GetTimeoutSeconds());
}

void SoftrelayControllerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

void SoftrelayControllerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

} // namespace Softrelay
} // namespace Brinewright
