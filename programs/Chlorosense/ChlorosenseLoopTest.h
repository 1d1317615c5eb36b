#pragma once

#include "ChlorosenseCommand.h"

namespace Brinewright {
namespace Chlorosense {

// "Chlorosense --loop cycles pause": runs the instrument through power-on,
// wake-up, date and time (unless it keeps its own memory), data requests and
// power-off, the given number of times, with a pause in seconds after each
// cycle. Every answered data request adds "ok" to the output.
class LoopTest : public ChlorosenseCommand {
public:
  LoopTest(ChlorosenseControllerBase0 &controller, const std::vector<std::string> &words,
           TarvoFramework::Logger &logger, const ChlorosenseControllerSettings &settings);
  static ChlorosenseCommandPtr Parse(ChlorosenseControllerBase0 &controller,
                                     const TarvoFramework::CmdLineParser &parser,
                                     TarvoFramework::Logger &logger,
                                     const ChlorosenseControllerSettings &settings);
  void Execute() override;

private:
  // False when the cycle ended at the wake-up.
  bool RunCycle(long pauseSeconds, bool &timeSet);

  // The controller's pause between the cycles.
  ChlorosenseControllerPause &controllerPause;
  TarvoFramework::Semaphore dataSemaphore{0, false};
  TarvoFramework::Semaphore dateTimeSemaphore{0, false};
};

} // namespace Chlorosense
} // namespace Brinewright
