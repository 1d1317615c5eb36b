#include "TarvoFramework/process/PowerSwitch.h"

#include <sys/wait.h>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

int PowerResult::ShellStatus() const {
  if (outcome == Outcome::NoVerb)
    return 0;
  const int status = run.waitStatus;
  if (status == -1)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

PowerResult RunPowerVerb(StopWait &stop, const std::string &verb, Logger *verbLog) {
  PowerResult result;
  if (verb.empty())
    return result;
  // The verb is the operator's own command line: running it through the shell is its purpose.
  result.run = ProcessRunner(stop).RunVerb(verb, verbLog);
  if (result.run.ending != ProcessRunner::Ending::Exited)
    result.outcome = PowerResult::Outcome::Abnormal;
  else
    result.outcome = result.run.ExitStatus() == 0 ? PowerResult::Outcome::Switched
                                                  : PowerResult::Outcome::Failed;
  return result;
}

PowerResult RunPowerVerb(const std::string &verb, Logger *verbLog) {
  return RunPowerVerb(StopWait::Process(), verb, verbLog);
}

PowerSwitch::PowerSwitch(StopWait &stop, std::string what)
    : stop(&stop), keeper(stop, std::move(what)) {}

PowerSwitch::PowerSwitch(std::string what) : stop(nullptr), keeper(std::move(what)) {}

PowerResult PowerSwitch::On(const std::string &onVerb, const std::string &offVerb,
                            Logger *verbLog) {
  keeper.Arm(offVerb);
  return RunPowerVerb(Stop(), onVerb, verbLog);
}

PowerResult PowerSwitch::Off(const std::string &offVerb, Logger *verbLog) {
  PowerResult result = RunPowerVerb(Stop(), offVerb, verbLog);
  if (result.outcome == PowerResult::Outcome::Switched)
    keeper.Withdraw();
  return result;
}

PowerResult PowerSwitch::Switch(bool on, const std::string &onVerb, const std::string &offVerb,
                                Logger *verbLog) {
  return on ? On(onVerb, offVerb, verbLog) : Off(offVerb, verbLog);
}

} // namespace TarvoFramework
} // namespace Brinewright
