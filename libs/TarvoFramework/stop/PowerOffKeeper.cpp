#include "TarvoFramework/stop/PowerOffKeeper.h"

#include "TarvoFramework/stop/ProcessRunner.h"

#include <stdexcept>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Through the shell, as the drivers run their power verbs; a failure names the verb. It runs
// after the stop's deadline, so it has a bound of its own.
void RunPowerOffVerb(StopWait &stop, const std::string &verb) {
  const ProcessRunner::Result result =
      ProcessRunner(stop).RunShell(verb, PowerOffKeeper::verbBound);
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
    return;
  }
  // A local command, run only by the stop's last resort, within its own bound. The new one is
  // kept before the one kept before goes, so that no moment keeps neither.
  StopWait &on = stop ? *stop : StopWait::Process();
  keeper = on.Keep(
      what, [&on, offVerb] { RunPowerOffVerb(on, offVerb); }, StopWait::KeepOrder::DeviceSafe);
}

void PowerOffKeeper::Withdraw() {
  std::lock_guard<std::mutex> guard(mutex);
  keeper.Reset();
}

} // namespace TarvoFramework
} // namespace Brinewright
