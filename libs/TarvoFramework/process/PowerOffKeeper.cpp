#include "TarvoFramework/process/PowerOffKeeper.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Through the shell, as the drivers run their power verbs; a failure names the verb.
void RunPowerOffVerb(const std::string &verb) {
  const int status = std::system(verb.c_str());
  if (status == -1 || !WIFEXITED(status))
    throw std::runtime_error("the power-off verb '" + verb + "' did not run to its end");
  if (WEXITSTATUS(status) != 0)
    throw std::runtime_error("the power-off verb '" + verb + "' exited with status " +
                             std::to_string(WEXITSTATUS(status)));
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
  // A local command of milliseconds, run only by the stop's last resort. The new one is kept
  // before the one kept before goes, so that no moment keeps neither.
  keeper = (stop ? *stop : StopWait::Process())
               .Keep(
                   what, [offVerb] { RunPowerOffVerb(offVerb); }, StopWait::KeepOrder::DeviceSafe);
}

void PowerOffKeeper::Withdraw() {
  std::lock_guard<std::mutex> guard(mutex);
  keeper.Reset();
}

} // namespace TarvoFramework
} // namespace Brinewright
