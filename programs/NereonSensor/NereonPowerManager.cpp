/*
 * Computes the on and off minutes from the settings, and Action switches the controller's power
 * when the current minute matches one.
 */
#include "NereonPowerManager.h"

#include "NereonControllerInterface.h"

namespace Brinewright {
namespace Nereon {

NereonPowerManager::NereonPowerManager(TarvoFramework::Logger &,
                                       const NereonControllerSettings &settings,
                                       NereonControllerInterface &controller, int minute)
    : settings(settings), controller(controller) {
  // With an interval of 30 and a warm-up of 12, power goes on at minutes 18 and 48, and off at 30
  // and 60.
  const int warmUp = settings.stabilizedDuration + settings.collectingDuration;
  currentMinute = minute == 0 ? 60 : minute;
  offMinute = minute == 0 ? 60 : settings.seaStateInterval;
  onMinute = offMinute - warmUp;
}

void NereonPowerManager::Action() {
  if (currentMinute == onMinute || currentMinute == onMinute + settings.seaStateInterval)
    controller.PowerOn();
  else if (currentMinute == offMinute)
    controller.PowerOff();
}

} // namespace Nereon
} // namespace Brinewright
