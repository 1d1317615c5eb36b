/*
 * Runs the instrument through repeated power cycles and reports each data request that was
 * answered. Parse makes the command, Execute checks the calibration and reads the cycle count and
 * pause from the words, and RunCycle does one round until a count is used up or a round returns
 * false. The listener thread and the command meet at dataSemaphore, while timeSet carries the
 * result of the clock step from one cycle to the next.
 */
#include "ChlorosenseLoopTest.h"
#include "TarvoFramework/stop/StopWait.h"

#include "ChlorosenseInstrumentCommands.h"

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cmath>
#include <stdexcept>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

namespace {

// The loop test runs only on controllers that also offer the pause.
ChlorosenseControllerPause &PauseOf(ChlorosenseControllerBase0 &controller) {
  // A cast across to a second interface of the same object. Failure throws from the constructor,
  // so no LoopTest exists without a valid controllerPause.
  if (auto *pause = dynamic_cast<ChlorosenseControllerPause *>(&controller))
    return *pause;
  throw std::logic_error("Chlorosense loop test: the controller has no pause");
}

} // namespace

LoopTest::LoopTest(ChlorosenseControllerBase0 &controller, const std::vector<std::string> &words,
                   Logger &logger, const ChlorosenseControllerSettings &settings)
    : ChlorosenseCommand(controller, words, logger, settings),
      controllerPause(PauseOf(controller)) {}

ChlorosenseCommandPtr LoopTest::Parse(ChlorosenseControllerBase0 &controller,
                                      const TarvoFramework::CmdLineParser &parser, Logger &logger,
                                      const ChlorosenseControllerSettings &settings) {
  // Three words are enough to claim the line; a missing pause shows up in Execute, where
  // words.at(3) throws inside Reported.
  if (parser.Count() < 3 || !Matches(parser, chlorosenseKeyword, {"--loop"}))
    return ChlorosenseCommandPtr();
  return boost::make_shared<LoopTest>(controller, parser.GetTokens(), logger, settings);
}

namespace {

// A whole number of cycles or seconds: the word as a number, truncated.
long WholeNumber(const std::string &word) {
  const double value = boost::lexical_cast<double>(word);
  // Checked before the cast, since converting an infinite or too large double to long is
  // undefined. 1e9 fits even a 32-bit long. "2.9" gives 2 and "-0.5" gives 0.
  if (!std::isfinite(value) || std::fabs(value) > 1e9)
    throw std::invalid_argument("'" + word + "' is out of range");
  return static_cast<long>(std::trunc(value));
}

} // namespace

void LoopTest::Execute() {
  SignalStarted();
  if (!settings.GetInternalMemory() && !controller.IsCalibConfigReady()) {
    dateTimeSemaphore.Post();
    return Fail("Calibration constants haven't been set");
  }
  long cycles = 0, pause = 0;
  bool understood = false;
  // The arguments are the caller's mistake: reported, not taken for success.
  Reported("ChlorosenseLoopTest", [&] {
    cycles = WholeNumber(words.at(2));
    pause = WholeNumber(words.at(3));
    if (pause < 0)
      throw std::invalid_argument("a pause of " + words.at(3) + " seconds is negative");
    // Set last, so it stays false if any step above threw.
    understood = true;
  });
  if (!understood)
    return;
  Log(Logger::LT_INFO, "loop = " + words.at(2) + " delay = " + words.at(3));
  bool timeSet = false;
  // A count of zero or less runs no cycle and is not a failure.
  for (long cycle = 0; cycle < cycles; ++cycle)
    if (!RunCycle(pause, timeSet))
      return;
}

bool LoopTest::RunCycle(long pauseSeconds, bool &timeSet) {
  controller.PowerOn();
  if (WakeUp() != 0)
    return false;
  // The first cycle passes true; once SetClock has returned true, the next cycle passes false.
  if (!settings.GetInternalMemory())
    timeSet = SetClock(dateTimeSemaphore, !timeSet);
  const std::string monthYear = CurrentMonthYear(controller);
  TarvoFramework::SignalConnection listening =
      ListenWith([this, monthYear](const std::string &line) {
        if (line.find(monthYear) != std::string::npos)
          dataSemaphore.Post();
      });
  // Drops posts left from an earlier cycle or from lines that came in before the first request.
  dataSemaphore.SetCount(0);
  // An answer does not end the loop: three tries, all answered, give "ok" three times. A timeout
  // simply leads to the next try.
  for (int attempt = 0; attempt < settings.GetNoResponseTries(); ++attempt) {
    controller.Send("E\r");
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    if (stop.AcquireFor(dataSemaphore, std::chrono::milliseconds(settings.ResponseTimeoutMs())))
      Output("ok");
    else if (stop.Requested())
      break; // the sensor is still switched off below
  }
  // The abort is sent without waiting for a confirmation, and the state is set to stopped before
  // the power goes off.
  controller.Send("A");
  controller.SetSensorState(0);
  controller.PowerOff();
  // Shutdown cuts the pause short and ends the loop.
  return controllerPause.Pause(pauseSeconds);
}

} // namespace Chlorosense
} // namespace Brinewright
