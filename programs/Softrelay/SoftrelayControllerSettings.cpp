#include "SoftrelayControllerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/values/NumberRange.h"

#include <map>

namespace Brinewright {
namespace Softrelay {

void SoftrelayControllerSettings::CheckTiming(const std::string &name, long value) {
  // Upper bounds: a day between sessions or attempts, a thousand attempts, an hour per
  // transaction.
  static const std::map<std::string, long> highest = {
      {"sleepTime", 86400}, {"retries", 1000}, {"retryRate", 86400}, {"timeoutSeconds", 3600}};
  const auto found = highest.find(name);
  if (found != highest.end())
    TarvoFramework::CheckRange<long>(name, value, 1, found->second);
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
