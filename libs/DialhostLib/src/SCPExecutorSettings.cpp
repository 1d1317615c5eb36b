/*
 * Holds the executor's settings, guards them against bad values, and compares, prints, saves and
 * loads them. A setter tests its argument before it assigns, so a refused value leaves the old one
 * in place. CheckValues applies the same limits to the values already held and passes false where
 * the setters pass true, which selects the kind of exception. Apart from the call interval's, the
 * limits are written out in both places and must be changed together.
 */
#include "DialhostLib/SCPExecutorSettings.h"

#include "LoadSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <ostream>

namespace Brinewright {
namespace DialhostLib {

namespace {

// Zero and negative intervals pass unchecked; a positive one must lie between 10 s and 2678400 s
// (31 days). So 0 is accepted, 5 is refused and 60 is accepted.
void CheckCallInterval(float seconds, bool asInvalidArgument) {
  if (seconds > 0)
    MustBeInRange(seconds, 10.0f, 2678400.0f, "Call-in interval (", ")", asInvalidArgument);
}

} // namespace

SCPExecutorSettings::SCPExecutorSettings() = default;

// A new field must be added here too, or two objects that differ only in it count as equal.
bool SCPExecutorSettings::operator==(const SCPExecutorSettings &other) const {
  return callInInterval == other.callInInterval && scpVerb == other.scpVerb &&
         runVerb == other.runVerb && queueCapacity == other.queueCapacity &&
         nextCallIntervalVerb == other.nextCallIntervalVerb &&
         modemSerialNumberFilename == other.modemSerialNumberFilename &&
         modemSimCardFilename == other.modemSimCardFilename && pppSettings == other.pppSettings &&
         verifyVerb == other.verifyVerb &&
         nextCallIntervalVerbTimeLimit == other.nextCallIntervalVerbTimeLimit;
}

void SCPExecutorSettings::SetNextCallIntervalVerbTimeLimit(float seconds) {
  MustBeInRange(seconds, 1.0f, 3600.0f, "Next call interval verb time limit (", ")", true);
  nextCallIntervalVerbTimeLimit = seconds;
}

void SCPExecutorSettings::SetCallInterval(float seconds) {
  CheckCallInterval(seconds, true);
  callInInterval = seconds;
}

void SCPExecutorSettings::SetSCPVerb(const std::string &verb) {
  TestForBlank(verb, "SCP verb (", ")", true);
  scpVerb = verb;
}

void SCPExecutorSettings::SetRunVerb(const std::string &verb) {
  TestForBlank(verb, "Run verb (", ")", true);
  runVerb = verb;
}

void SCPExecutorSettings::SetQueueCapacity(std::uint32_t value) {
  MustBeInRange<std::uint32_t>(value, 10, 10000, "Queue capacity (", ")", true);
  queueCapacity = value;
}

// Reports the first bad value in the order written here. The contents of pppSettings and the verbs
// and file names not listed are not tested at this level.
void SCPExecutorSettings::CheckValues() const {
  CheckCallInterval(callInInterval, false);
  TestForBlank(scpVerb, "SCP verb (", ")", false);
  TestForBlank(runVerb, "Run verb (", ")", false);
  MustBeInRange<std::uint32_t>(queueCapacity, 10, 10000, "Queue capacity (", ")", false);
  MustBeInRange(nextCallIntervalVerbTimeLimit, 1.0f, 3600.0f,
                "Next call interval verb time limit (", ")", false);
}

void SCPExecutorSettings::Save(const std::string &fileName) const {
  SaveSettings(fileName, *this);
}

void SCPExecutorSettings::Load(const std::string &fileName) {
  LoadSettings(fileName, *this);
}

// Prints only part of the state: objects that differ only in verifyVerb or in the verb time limit
// are unequal, yet print alike.
std::ostream &operator<<(std::ostream &stream, const SCPExecutorSettings &settings) {
  return stream << "callInInterval=" << settings.GetCallInterval() << " scpVerb='"
                << settings.GetSCPVerb() << "'"
                << " runVerb='" << settings.GetRunVerb() << "'"
                << " queueCapacity=" << settings.GetQueueCapacity() << " pppSettings={ "
                << settings.GetDialhostSettings() << " }";
}

} // namespace DialhostLib
} // namespace Brinewright
