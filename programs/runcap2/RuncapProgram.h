// runcap2: runs one command with a time limit, passing its output through unchanged, and
// kills it with all its descendants when the limit expires.
#pragma once

#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/process/AsynchronousProcessExecutor.h"
#include "TarvoFramework/values/ByteArray.h"

#include <string>
#include <vector>

namespace runcap2 {

class RuncapProgram {
public:
  RuncapProgram(int argc, char **argv);

  const std::vector<std::string> &GetArguments() const { return arguments; }
  // Parses the options and takes the rest as the child's command; std::invalid_argument
  // or boost::bad_lexical_cast on a bad command line.
  void SetOptions(const std::vector<std::string> &argumentVector);
  // Runs the child under the time limit; the tool's exit status.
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
