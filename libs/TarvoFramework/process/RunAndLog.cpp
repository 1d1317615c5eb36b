/*
 * Logs the command line, runs the command through ProcessRunner and turns its Ending into one
 * closing log line and a bool. Normal progress is logged at debug level and failures as warnings.
 */
#include "TarvoFramework/process/RunAndLog.h"
#include "TarvoFramework/stop/StopWait.h"

#include "TarvoFramework/process/ProcessRunner.h"

#include <chrono>

namespace Brinewright {
namespace TarvoFramework {

bool RunAndLog(Logger &logger, const std::vector<std::string> &command) {
  // Each call makes a Locked of its own that is gone once the line is written, so none is held
  // during the wait for the command.
  const auto log = [&logger](Logger::LogType type, const std::string &text) {
    Logger::Locked locked(logger);
    locked->Write(type, text.c_str());
  };
  // This joined text is for the log alone; the command runs from the vector, so an argument with a
  // blank in it stays one argument.
  std::string line;
  for (const std::string &argument : command)
    line += (line.empty() ? "" : " ") + argument;
  log(Logger::LT_DEBUG, "Executing '" + line + "'");

  ProcessRunner::Options options;
  options.bound = std::chrono::minutes(10);
  // What the command writes is not the program's: it is read and dropped.
  options.captureOutput = true;
  options.outputLimit = 0;
  const ProcessRunner::Result result = ProcessRunner().Run(command, options);
  switch (result.ending) {
  case ProcessRunner::Ending::NotStarted:
    log(Logger::LT_WARNING, "Command '" + line + "' could not be started: " + result.failure);
    return false;
  case ProcessRunner::Ending::TimedOut:
  case ProcessRunner::Ending::Stopped:
    log(Logger::LT_WARNING, "Command '" + line + "' " + result.Describe());
    return false;
  case ProcessRunner::Ending::Signalled:
    log(Logger::LT_WARNING, "Command '" + line + "' terminated abnormally");
    return false;
  case ProcessRunner::Ending::Exited:
    // Past the switch the command has exited by itself, so ExitStatus is a real status and not its
    // -1.
    break;
  }
  if (result.ExitStatus() != 0) {
    log(Logger::LT_WARNING,
        "Command '" + line + "' exited with status " + std::to_string(result.ExitStatus()));
    return false;
  }
  log(Logger::LT_DEBUG, "Command '" + line + "' succeeded");
  return true;
}

} // namespace TarvoFramework
} // namespace Brinewright
