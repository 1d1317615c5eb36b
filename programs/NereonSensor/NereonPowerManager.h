#pragma once

#include "NereonControllerSettings.h"

#include "TarvoFramework/logging/Logger.h"

namespace Brinewright {
namespace Nereon {

class NereonControllerInterface;

// One decision of the sensor power schedule: switch the sensor on early
// enough before each sea-state computation that it has settled and
// collected its samples, and off at the computation. Lives for one minute.
class NereonPowerManager {
public:
  // minute: the UTC minute of the hour, 0 to 59; 0 counts as minute 60 of
  // the hour that ends.
  NereonPowerManager(TarvoFramework::Logger &logger, const NereonControllerSettings &settings,
                     NereonControllerInterface &controller, int minute);

  void Action();

  int GetOnMinute() const { return onMinute; }
  int GetOffMinute() const { return offMinute; }

private:
  const NereonControllerSettings &settings;
  NereonControllerInterface &controller;
  int onMinute;
  int offMinute;
  int currentMinute;
};

} // namespace Nereon
} // namespace Brinewright
