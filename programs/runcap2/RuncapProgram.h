// runcap2: runs one command with a time limit, passing its output through unchanged, and
// kills it with all its descendants when the limit expires, or when the tool itself is ended.
#pragma once

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"
#include "TarvoFramework/stop/IStoppableServer.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <string>
#include <vector>

namespace runcap2 {

// The tool's stop, the process's while it lives: the stop signals begin it (SIGTERM, SIGINT and,
// from a terminal, a hang-up), and with it the executor ends the command's group, with the kill
// signal and then SIGKILL, so that the command does not outlive the tool.
class RuncapStop : public Brinewright::TarvoFramework::IStoppableServer {
public:
  RuncapStop() : process(Brinewright::TarvoFramework::StopWait::MakeProcessStop(stop)) {}
  Brinewright::TarvoFramework::StopWait &Stop() const override { return stop; }
  void BeginStop(StopClock::time_point deadline) override { stop.Begin(deadline); }
  // Nothing serves: the tool ends when its command has.
  void QueueShutdown() override {}

private:
  mutable Brinewright::TarvoFramework::StopWait stop;
  Brinewright::TarvoFramework::StopWait::Keeper process;
};

class RuncapProgram {
public:
  RuncapProgram(int argc, char **argv);

  const std::vector<std::string> &GetArguments() const { return arguments; }
  // Parses the options and takes the rest as the child's command; std::invalid_argument
  // or boost::bad_lexical_cast on a bad command line.
  void SetOptions(const std::vector<std::string> &argumentVector);
  // Runs the child under the time limit, and until the process's stop; the tool's exit status.
  int RunProgram();

  void OnReport(Brinewright::TarvoFramework::AsynchronousProcessExecutor &executor,
                const Brinewright::TarvoFramework::ByteArray &bytes, bool fromStdErr);
  void OnExit(Brinewright::TarvoFramework::AsynchronousProcessExecutor &executor, int resultCode);

  const std::vector<std::string> &GetChildArguments() const { return childArguments; }
  float GetTimeout() const { return timeoutSeconds; }
  int GetKillSignal() const { return killSignal; }
  bool GetDebug() const { return debug; }

private:
  // The wait in milliseconds; the limit was checked to fit when it was parsed.
  unsigned WaitMilliseconds() const;

  bool debug = false;
  Brinewright::TarvoFramework::Semaphore exited{0, false};
  int killSignal = 9;
  std::vector<std::string> arguments;
  std::vector<std::string> childArguments;
  float timeoutSeconds = 0;
  bool timeoutGiven = false;
  const std::string debugOption = "--debug";
  const std::string signalOption = "--signal=";
  const std::string timeoutOption = "--timeout=";
};

} // namespace runcap2
