#pragma once
// The "Umodem" verbs: each class parses its words into a command that the controller's worker
// executes.

#include "UxControllerBase0.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemProg {

typedef UxControllerBase0::ParsingContext UxParsingContext;

// The common part: the controller, the logger, the answer and the recorded failure.
class UxCommand : public UxConcreteCommand {
public:
  UxCommand(UxControllerBase0 &controller, TarvoFramework::Logger &logger)
      : UxConcreteCommand(controller), logger(logger) {}

protected:
  void Output(const std::string &text);
  // Records the failure as the exception the number of which the kind of e gives.
  template <class Kind> void Fail(const std::string &message) {
    SetException(Tidings::SensorControllerExceptions::ExceptionToNumber(Kind("")), message);
  }
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  TarvoFramework::Logger &logger;
};

// "--on", "--off".
class UxPowerCmd : public UxCommand {
public:
  UxPowerCmd(UxControllerBase0 &controller, const std::string &commandLine, bool on,
             TarvoFramework::Logger &logger);
  static UxCommandPtr Parse(const std::string &keyword, const std::string &verb, bool on,
                            UxControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, UxParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;

private:
  const std::string commandLine;
  const bool on;
};

// "--startCycle" with the cycler's arguments, "--stopCycle".
class UxCycleCmd : public UxCommand {
public:
  UxCycleCmd(UxControllerBase0 &controller, const std::string &commandLine, bool start,
             const std::vector<std::string> &arguments, TarvoFramework::Logger &logger);
  static UxCommandPtr Parse(const std::string &keyword, const std::string &verb, bool start,
                            UxControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, UxParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;

private:
  const std::string commandLine;
  const bool start;
  const std::vector<std::string> arguments;
};

// "--get", "--getparam" name.
class UxGetParamCmd : public UxCommand {
public:
  UxGetParamCmd(UxControllerBase0 &controller, const std::string &commandLine,
                const std::string &name, TarvoFramework::Logger &logger);
  static UxCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            UxControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, UxParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;

private:
  const std::string commandLine;
  const std::string name;
};

// "--set", "--setparam" name value.
class UxSetParamCmd : public UxCommand {
public:
  UxSetParamCmd(UxControllerBase0 &controller, const std::string &commandLine,
                const std::string &name, const std::string &value, TarvoFramework::Logger &logger);
  static UxCommandPtr Parse(const std::string &keyword, const std::string &verb,
                            UxControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, UxParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;

private:
  const std::string commandLine;
  const std::string name;
  const std::string value;
};

// "--protocol" on srcID destID, off, or state.
class UxProtocolCmd : public UxCommand {
public:
  UxProtocolCmd(UxControllerBase0 &controller, const std::vector<std::string> &words,
                TarvoFramework::Logger &logger);
  static UxCommandPtr Parse(UxControllerBase0 &controller,
                            const TarvoFramework::CmdLineParser &parser, UxParsingContext &context,
                            TarvoFramework::Logger &logger);
  void Execute() override;
  std::string ProtocolStateToString();

private:
  const std::vector<std::string> words;
};

} // namespace UmodemProg
} // namespace Brinewright
