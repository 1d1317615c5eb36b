#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/PowerOffKeeper.h"
#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/stop/StopWait.h"

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// What one power verb did, with what a driver's lines tell of it. Each driver keeps its own
// wording and its own rule for a failure; this only says what happened.
struct PowerResult {
  enum class Outcome {
    NoVerb,   // the verb is empty: nothing ran
    Switched, // it exited with status 0
    Failed,   // it exited with another status (ExitStatus)
    Abnormal, // it did not exit by itself: a signal, its bound or the stop ended it, or it
              // could not be started (Note, Describe)
  };

  Outcome outcome = Outcome::NoVerb;
  ProcessRunner::Result run; // when the verb ran

  // No verb, or one that exited with status 0.
  bool Succeeded() const { return outcome == Outcome::NoVerb || outcome == Outcome::Switched; }
  // Whether the verb exited by itself with a status (0 or another).
  bool Exited() const { return outcome == Outcome::Switched || outcome == Outcome::Failed; }
  // The raw wait status, as std::system gives it: 0 with no verb, -1 when it did not start.
  int WaitStatus() const { return outcome == Outcome::NoVerb ? 0 : run.waitStatus; }
  // The exit status: 0 with no verb, -1 unless the verb exited by itself.
  int ExitStatus() const { return outcome == Outcome::NoVerb ? 0 : run.ExitStatus(); }
  // The status as a shell tells it: the exit status, 128 + the signal that ended the verb,
  // -1 when it did not start; 0 with no verb.
  int ShellStatus() const;
  // " (was ended by the stop)" and the like when the verb did not end by itself, else empty.
  std::string Note() const { return outcome == Outcome::NoVerb ? "" : run.Note(); }
  // "exited with status 3", "did not end within 30 s and was ended", ...
  std::string Describe() const { return outcome == Outcome::NoVerb ? "" : run.Describe(); }
};

// A power verb run alone, through the shell within the runner's verb bound, with nothing kept
// by the stop: for a device whose stop leaves its power as it is. With a log, what the verb
// writes reaches it as lines of the log's own (ProcessRunner::RunVerb).
PowerResult RunPowerVerb(StopWait &stop, const std::string &verb, Logger *verbLog = nullptr);
PowerResult RunPowerVerb(const std::string &verb, Logger *verbLog = nullptr);

// The one way a driver switches its device's power with the operator's verbs: switching on
// keeps the power-off verb with the stop before the power-on verb runs (a stop during the
// power-on still switches the device off); once a power-off verb has switched it off (status
// 0), nothing is kept. A power-off with no verb keeps what was kept: the device was never
// switched off. On and Off may be called from any thread.
class PowerSwitch {
public:
  // Keeps on that stop and runs the verbs through it; the stop must outlive the switch. what
  // names the device's power in the last resort's line ("the magnetometer's power").
  PowerSwitch(StopWait &stop, std::string what);
  // Keeps on, and runs through, the process's stop (StopWait::Process()).
  explicit PowerSwitch(std::string what);
  PowerSwitch(const PowerSwitch &) = delete;
  PowerSwitch &operator=(const PowerSwitch &) = delete;

  PowerResult On(const std::string &onVerb, const std::string &offVerb, Logger *verbLog = nullptr);
  PowerResult Off(const std::string &offVerb, Logger *verbLog = nullptr);
  // On or Off.
  PowerResult Switch(bool on, const std::string &onVerb, const std::string &offVerb,
                     Logger *verbLog = nullptr);

private:
  StopWait &Stop() const { return stop ? *stop : StopWait::Process(); }

  StopWait *const stop; // null: the process's
  PowerOffKeeper keeper;
};

} // namespace TarvoFramework
} // namespace Brinewright
