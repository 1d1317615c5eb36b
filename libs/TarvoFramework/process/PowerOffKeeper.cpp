#include "TarvoFramework/process/PowerOffKeeper.h"

#include "TarvoFramework/process/ProcessRunner.h"

#include <algorithm>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Through the shell, as the drivers run their power verbs; a failure names the verb. It runs
// after the stop's deadline, so it has a bound of its own, within the keeper's share.
void RunPowerOffVerb(StopWait &stop, const std::string &verb, StopWait::Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - StopWait::Clock::now());
  const auto bound = std::clamp(left, StopWait::keeperFloor, PowerOffKeeper::verbBound);
  const ProcessRunner::Result result = ProcessRunner(stop).RunShell(verb, bound);
  if (result.ending == ProcessRunner::Ending::Exited && result.ExitStatus() != 0)
    throw std::runtime_error("the power-off verb '" + verb + "' exited with status " +
                             std::to_string(result.ExitStatus()));
  if (result.ending == ProcessRunner::Ending::TimedOut)
    throw std::runtime_error("the power-off verb '" + verb + "' " + result.Describe());
  if (!result.Succeeded())
    throw std::runtime_error("the power-off verb '" + verb + "' did not run to its end (" +
                             result.Describe() + ")");
}

} // namespace

PowerOffKeeper::PowerOffKeeper(StopWait &stop, std::string what)
    : stop(&stop), what(std::move(what)) {}

PowerOffKeeper::PowerOffKeeper(std::string what) : stop(nullptr), what(std::move(what)) {}

void PowerOffKeeper::Arm(const std::string &offVerb) {
  std::lock_guard<std::mutex> guard(mutex);
  if (offVerb.empty()) {
    keeper.Reset();
    armedOn = nullptr;
    return;
  }
  // A local command, run only by the stop's last resort, within its own bound. The new one is
  // kept before the one kept before goes, so that no moment keeps neither.
  StopWait &on = stop ? *stop : StopWait::Process();
  keeper = on.KeepWithin(
      what,
      [&on, offVerb](StopWait::Clock::time_point until) { RunPowerOffVerb(on, offVerb, until); },
      StopWait::KeepOrder::DeviceSafe);
  armedOn = &on;
  armedVerb = offVerb;
}

PowerOffKeeper::~PowerOffKeeper() {
  std::lock_guard<std::mutex> guard(mutex);
  // The process's stop, taken when armed, may have gone with its broker: only one still there.
  StopWait *const on = stop || armedOn == &StopWait::Process() ? armedOn : nullptr;
  if (!on || !on->Requested())
    return;
  // The program is on its way out with the device still on (its power-off failed, or ran out
  // of time, or never came): the keeper runs now, whether or not the last resort ever comes.
  keeper.Reset();
  std::string told;
  try {
    RunPowerOffVerb(*on, armedVerb, StopWait::Until(verbBound));
    told = "The stop switched off " + what;
  } catch (const std::exception &e) {
    told = "The stop left " + what + " on: " + e.what();
  }
  // Standard error, as the last resort tells: the program's logger may be gone already.
  told += "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, told.data(), told.size());
}

void PowerOffKeeper::Withdraw() {
  std::lock_guard<std::mutex> guard(mutex);
  keeper.Reset();
  armedOn = nullptr;
}

} // namespace TarvoFramework
} // namespace Brinewright
