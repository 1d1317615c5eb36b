#pragma once

#include "FixwatchLib/FixwatchProg.h"

#include <string>
#include <vector>

namespace Brinewright {
namespace FixwatchLib {

// The "GPS" commands: the keyword, a verb without dashes and its arguments, compared without
// regard to case. Each object parses one command and runs it at once.
class SensorCommand : public FixwatchProg::ICommandBase {
public:
  explicit SensorCommand(FixwatchProg &program, const std::string &verb)
      : program(program), verb(verb) {}
  void Run() override;

protected:
  // Whether the tokens are "GPS" and this verb.
  bool Matches(const std::vector<std::string> &tokens) const;
  // "GPS <verb>" alone (false) or with one argument (true, stored); more arguments are refused
  // with the text all three output commands share.
  static bool OptionalArgument(const std::vector<std::string> &tokens, std::string &argument);
  // "GPS <verb>" alone; more is refused with the given text.
  static bool NoArgument(const std::vector<std::string> &tokens, const std::string &tooMany);
  static void Reject(const std::string &message);
  static bool RunWith(CORBA::Any_OUT_arg result, const std::string &text);
  virtual const char *RunText() const = 0;

  FixwatchProg &program;
  const std::string verb;
};

class SensorAutoStartCmd final : public SensorCommand {
public:
  explicit SensorAutoStartCmd(FixwatchProg &program)
      : SensorCommand(program, FixwatchProg::AutoStartCmd) {}
  bool Parse(const std::vector<std::string> &tokens, const std::string &,
             const std::string &) override;
  bool RunImmediate(CORBA::Any_OUT_arg result) override;

private:
  const char *RunText() const override { return "AutoStartCmd::Run() called unexpectedly"; }
  bool query = true;
  bool value = false;
};

class SensorDefaultOutputCmd final : public SensorCommand {
public:
  explicit SensorDefaultOutputCmd(FixwatchProg &program)
      : SensorCommand(program, FixwatchProg::DefaultOutputCmd) {}
  bool Parse(const std::vector<std::string> &tokens, const std::string &,
             const std::string &) override;
  bool RunImmediate(CORBA::Any_OUT_arg result) override;

private:
  const char *RunText() const override { return "DefaultOutputCmd::Run() called unexpectedly"; }
  bool query = true;
  std::string name;
};

class SensorOutputCmd final : public SensorCommand {
public:
  explicit SensorOutputCmd(FixwatchProg &program)
      : SensorCommand(program, FixwatchProg::OutputCmd) {}
  bool Parse(const std::vector<std::string> &tokens, const std::string &,
             const std::string &) override;
  bool RunImmediate(CORBA::Any_OUT_arg result) override;

private:
  const char *RunText() const override { return "OutputCmd::Run() called unexpectedly"; }
  bool named = false;
  std::string name;
};

class SensorSimulationCmd final : public SensorCommand {
public:
  explicit SensorSimulationCmd(FixwatchProg &program)
      : SensorCommand(program, FixwatchProg::SimulationCmd) {}
  bool Parse(const std::vector<std::string> &tokens, const std::string &,
             const std::string &) override;
  bool RunImmediate(CORBA::Any_OUT_arg result) override;
  // The text as a double; std::invalid_argument "For <label>: ..." otherwise.
  static double ConvertDouble(const std::string &text, const std::string &label);
  // The header and the positions of the first hour, one a second.
  static std::string PositionTable(const GPSEventSource::SimulationMode &mode);

private:
  const char *RunText() const override { return "SimulationCmd::Run() called unexpectedly"; }
  bool show = false;
  bool on = false;
  double latitude = 0;
  double longitude = 0;
  double speed = 0;
  double radius = 0;
  bool clockwise = false;
};

class SensorStartCmd final : public SensorCommand {
public:
  explicit SensorStartCmd(FixwatchProg &program) : SensorCommand(program, FixwatchProg::StartCmd) {}
  bool Parse(const std::vector<std::string> &tokens, const std::string &,
             const std::string &) override;
  bool RunImmediate(CORBA::Any_OUT_arg result) override;

private:
  const char *RunText() const override { return "SensorStartCmd::Run() called unexpectedly"; }
};

class SensorStopCmd final : public SensorCommand {
public:
  explicit SensorStopCmd(FixwatchProg &program) : SensorCommand(program, FixwatchProg::StopCmd) {}
  bool Parse(const std::vector<std::string> &tokens, const std::string &,
             const std::string &) override;
  bool RunImmediate(CORBA::Any_OUT_arg result) override;

private:
  const char *RunText() const override { return "SensorStopCmd::Run() called unexpectedly"; }
};

} // namespace FixwatchLib
} // namespace Brinewright
