#pragma once

#include "CtdprobeControllerBase0.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Ctdprobe {

typedef CtdprobeControllerBase0::ParsingContext CtdprobeParsingContext;

// What the CTD commands share: the controller, the line as received and the
// logger; the keyword and verb match in any letter case. Execute writes the
// action's result, or "ERROR: " and the failure (then the command completes
// unsuccessfully); an action that is Refused fails the command itself with that text.
class CtdprobeCommand : public CtdprobeConcreteCommand {
public:
  CtdprobeCommand(CtdprobeControllerBase0 &controller, const std::string &commandLine,
                  TarvoFramework::Logger &logger)
      : CtdprobeConcreteCommand(controller), commandLine(commandLine), logger(logger) {}
  ~CtdprobeCommand() override = default;

  const std::string &GetCommandLine() const { return commandLine; }
  void Execute() override;

  // True when the first two tokens are the keyword and the verb.
  static bool Matches(const TarvoFramework::CmdLineParser &parser, const std::string &keyword,
                      const std::string &verb);
  // std::invalid_argument "Too many arguments" / "Not enough arguments".
  static void RequireTokens(const TarvoFramework::CmdLineParser &parser, unsigned least,
                            unsigned most);

protected:
  // An action that cannot be carried out at all (its line cannot be opened): the caller,
  // waiting or not, receives a failed command (NotReady), not a result text it might take for
  // success.
  class Refused : public std::runtime_error {
  public:
    explicit Refused(const std::string &what) : std::runtime_error(what) {}
  };

  // The result text of a successful execution.
  virtual std::string Action() = 0;
  // Whether the failure text carries the status line.
  virtual bool FailureWithStatus() const { return false; }
  void Append(const std::string &text);

  std::string commandLine;
  TarvoFramework::Logger &logger;
};

// "--autorun [bool]": sets the auto-run switch and answers it.
class CtdprobeAutoRunCmd : public CtdprobeCommand {
public:
  CtdprobeAutoRunCmd(CtdprobeControllerBase0 &controller, const std::string &commandLine,
                     bool queryOnly, bool newValue, TarvoFramework::Logger &logger)
      : CtdprobeCommand(controller, commandLine, logger), queryOnly(queryOnly), newValue(newValue) {
  }
  static CtdprobeCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  CtdprobeControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  CtdprobeParsingContext &context, TarvoFramework::Logger &logger);

protected:
  std::string Action() override;

private:
  bool queryOnly;
  bool newValue;
};

// "--expert command": one of the instrument's harmless commands, passed through.
class CtdprobeExpertCmd : public CtdprobeCommand {
public:
  CtdprobeExpertCmd(CtdprobeControllerBase0 &controller, const std::string &commandLine,
                    const std::string &instrumentCommand, TarvoFramework::Logger &logger)
      : CtdprobeCommand(controller, commandLine, logger), instrumentCommand(instrumentCommand) {}
  static CtdprobeCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  CtdprobeControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  CtdprobeParsingContext &context, TarvoFramework::Logger &logger);
  // A failure is NotReady with "ERROR: ...; <status>", not an output.
  void Execute() override;

protected:
  std::string Action() override;

private:
  std::string instrumentCommand;
};

// "--log-raw [bool]" and "--log-samples [bool]".
class CtdprobeLoggingCmd : public CtdprobeCommand {
public:
  CtdprobeLoggingCmd(CtdprobeControllerBase0 &controller, const std::string &commandLine,
                     bool queryOnly, bool newValue, bool raw, TarvoFramework::Logger &logger)
      : CtdprobeCommand(controller, commandLine, logger), queryOnly(queryOnly), newValue(newValue),
        raw(raw) {}
  static CtdprobeCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  CtdprobeControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  CtdprobeParsingContext &context, TarvoFramework::Logger &logger);

protected:
  std::string Action() override;

private:
  bool queryOnly;
  bool newValue;
  bool raw;
};

// "--power bool".
class CtdprobePowerCmd : public CtdprobeCommand {
public:
  CtdprobePowerCmd(CtdprobeControllerBase0 &controller, const std::string &commandLine, bool on,
                   TarvoFramework::Logger &logger)
      : CtdprobeCommand(controller, commandLine, logger), on(on) {}
  static CtdprobeCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  CtdprobeControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  CtdprobeParsingContext &context, TarvoFramework::Logger &logger);

protected:
  std::string Action() override;

private:
  bool on;
};

// "--start [period [blockSize [flushTime [dutyCycle]]]]".
class CtdprobeStartCmd : public CtdprobeCommand {
public:
  CtdprobeStartCmd(CtdprobeControllerBase0 &controller, const std::string &commandLine,
                   unsigned count, std::uint32_t samplePeriod, std::uint32_t reportBlockSize,
                   std::uint32_t flushTime, std::uint32_t dutyCycle, TarvoFramework::Logger &logger)
      : CtdprobeCommand(controller, commandLine, logger),
        count(count), values{samplePeriod, reportBlockSize, flushTime, dutyCycle} {}
  static CtdprobeCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  CtdprobeControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  CtdprobeParsingContext &context, TarvoFramework::Logger &logger);

  static const char *const oxygenWarning;

protected:
  std::string Action() override;
  bool FailureWithStatus() const override { return true; }

private:
  unsigned count;
  std::uint32_t values[4];
};

// "--status".
class CtdprobeGetStatusCmd : public CtdprobeCommand {
public:
  using CtdprobeCommand::CtdprobeCommand;
  static CtdprobeCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  CtdprobeControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  CtdprobeParsingContext &context, TarvoFramework::Logger &logger);

protected:
  std::string Action() override { return "OK " + controller.GetStatus(); }
  bool FailureWithStatus() const override { return true; }
};

// "--stop".
class CtdprobeStopCmd : public CtdprobeCommand {
public:
  using CtdprobeCommand::CtdprobeCommand;
  static CtdprobeCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  CtdprobeControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  CtdprobeParsingContext &context, TarvoFramework::Logger &logger);

protected:
  std::string Action() override;
};

} // namespace Ctdprobe
} // namespace Brinewright
