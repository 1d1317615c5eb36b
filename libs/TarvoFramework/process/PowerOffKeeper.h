#pragma once

#include "TarvoFramework/stop/StopWait.h"

#include <chrono>
#include <mutex>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A device's power-off verb, kept by the stop while the device is switched on: should the
// stop's deadline pass with a thread still busy, or a second stop signal come, the last
// resort runs the verb (see StopWait::Keep), so that the device is not left powered.
//
// A driver arms it where it switches the device on, before it runs the power-on verb (a
// stop during the power-on still switches off), and withdraws it once its power-off verb
// has switched the device off (exited with status 0). Should it still be armed when it goes
// while the stop is under way (the program ends with its device on, the deadline passed or
// not), it runs the verb then, within its bound, and tells on standard error whether the
// device was switched off. The verb is run through the shell, as
// the drivers run their power verbs; it is the operator's own command line. Arm, Withdraw
// and the run of the keeper may come from any threads; the keeper's lock is taken alone, or
// last under the driver's own.
class PowerOffKeeper {
public:
  // The longest the last resort gives the verb: a relay switches in milliseconds, and the
  // process monitor's kill follows soon after the stop's deadline.
  static constexpr std::chrono::milliseconds verbBound{2000};

  // Keeps on that stop, which must outlive this object; what names the device's power in
  // the line that tells a failure ("the magnetometer's power").
  PowerOffKeeper(StopWait &stop, std::string what);
  // Keeps on the process's stop as it is when armed (StopWait::Process()).
  explicit PowerOffKeeper(std::string what);
  ~PowerOffKeeper();
  PowerOffKeeper(const PowerOffKeeper &) = delete;
  PowerOffKeeper &operator=(const PowerOffKeeper &) = delete;

  // The device is being switched on: offVerb is kept (in place of one kept before); an
  // empty verb keeps nothing, since there is nothing to run.
  void Arm(const std::string &offVerb);
  // The device is switched off: nothing is kept. Waits for a run of the keeper under way.
  // Destruction withdraws it too, outside a stop.
  void Withdraw();

private:
  StopWait *const stop; // null: the process's
  const std::string what;
  std::mutex mutex; // guards what follows
  StopWait::Keeper keeper;
  StopWait *armedOn = nullptr; // while armed
  std::string armedVerb;
};

} // namespace TarvoFramework
} // namespace Brinewright
