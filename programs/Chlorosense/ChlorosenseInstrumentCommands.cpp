/*
 * Turns command lines into command objects and runs them as dialogues with the instrument or as
 * requests to the controller. A Parse returns an empty pointer when the line is not its verb, so
 * another parser can be tried. Execute first signals its start; in a dialogue it sends a short
 * text and a listener collects lines until one marks the end of the reply and posts
 * replySemaphore. The result leaves through Output, OutputTag or Fail. Stop, pause and resume
 * depend on the sensor state kept in the controller, where 0 is stopped, 1 running and 2 paused.
 */
#include "ChlorosenseInstrumentCommands.h"

#include "ChlorosenseExceptions.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>

#include <fstream>
#include <iomanip>
#include <sstream>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

const char *const chlorosenseKeyword = "Chlorosense";

namespace {

bool Contains(const std::string &line, const std::string &part) {
  return line.find(part) != std::string::npos;
}

// The prompt alone ("L: ") or the two-character "00": the end of a reply.
bool IsPromptLine(const std::string &line) {
  // The lengths matter: "L: " with its blank ends a reply but a bare "L:" does not, and a data
  // line such as "1007" is not mistaken for "00".
  return (line.size() == 3 && Contains(line, "L:")) || (line.size() == 2 && Contains(line, "00"));
}

// Ten significant digits are written instead of the stream's default six, so coefficients lose
// less: {1.2345678, 2} becomes "1.2345678,2". An empty list gives an empty string.
std::string JoinParams(const std::vector<double> &values) {
  std::ostringstream text;
  text << std::setprecision(10);
  for (std::size_t i = 0; i < values.size(); ++i)
    text << (i ? "," : "") << values[i];
  return text.str();
}

} // namespace

// The verbs arrive as variable arguments and become a braced list, which is how the power command
// answers to both "--on" and "--off" with one Parse.
#define CHLOROSENSE_SIMPLE_PARSE(Name, ...)                                                        \
  ChlorosenseCommandPtr Name::Parse(ChlorosenseControllerBase0 &controller,                        \
                                    const TarvoFramework::CmdLineParser &parser, Logger &logger,   \
                                    const ChlorosenseControllerSettings &settings) {               \
    return ParseWithoutArguments<Name>::Parse({__VA_ARGS__}, controller, parser, logger,           \
                                              settings);                                           \
  }
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseVersionCommand, "--version")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseStartCommand, "--start")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseStopCommand, "--stop")
CHLOROSENSE_SIMPLE_PARSE(ChlorosensePauseCommand, "--pause")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseResumeCommand, "--resume")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseGetconfigCommand, "--getconfig")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseVerboseCommand, "--verbose")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseNonVerboseCommand, "--noverbose")
CHLOROSENSE_SIMPLE_PARSE(ChlorosensePowerCommand, "--on", "--off")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseTemperatureCommand, "--temperature")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseConcentrationCommand, "--concentration")
CHLOROSENSE_SIMPLE_PARSE(ChlorosenseHeaderCommand, "--header")
#undef CHLOROSENSE_SIMPLE_PARSE

ChlorosenseCommandPtr
ChlorosenseOutputCommand::Parse(ChlorosenseControllerBase0 &controller,
                                const TarvoFramework::CmdLineParser &parser, Logger &logger,
                                const ChlorosenseControllerSettings &settings) {
  // The count is checked along with the verb because Execute reads the file name from words.at(2);
  // a line without a name is treated as not being this command.
  if (parser.Count() < 3 || !Matches(parser, chlorosenseKeyword, {"--output", "-o"}))
    return ChlorosenseCommandPtr();
  LimitTokens(parser, 3);
  return boost::make_shared<ChlorosenseOutputCommand>(controller, parser.GetTokens(), logger,
                                                      settings);
}

void ChlorosenseVersionCommand::Execute() {
  SignalStarted();
  const bool answered = DialogueOrFail("V\r", true, [this](const std::string &line) {
    // Only banner lines are collected; the prompt ends the wait without becoming part of the
    // version.
    if (Contains(line, "Chelsea"))
      Collect(line);
    if (IsPromptLine(line))
      replySemaphore.Post();
  });
  if (!answered)
    return;
  std::string version = Collected();
  // Everything before "Mk" is cut: "AB Mk3" becomes "Mk3". Without the mark the collected text is
  // kept whole.
  const std::size_t mark = version.find("Mk");
  if (mark != std::string::npos)
    version.erase(0, mark);
  Output(version);
  // The controller keeps the version as well, so it outlives this command.
  controller.SetVersion(version);
}

void ChlorosenseStopCommand::Execute() {
  SignalStarted();
  // A stopped sensor counts as success: the command says so and sends nothing.
  if (controller.GetSensorState() == 0) {
    Output("Sensor already stopped");
    return;
  }
  // "A" goes out without a carriage return, and the dialogue has two stages: a line with a capital
  // A is answered with "y", and only the abort message ends the wait. That message has no capital
  // A, so it does not trigger another "y".
  const bool answered = DialogueOrFail("A", false, [this](const std::string &line) {
    // The instrument asks whether to abort; the answer goes out at once.
    if (Contains(line, "A"))
      controller.Send("y\r");
    if (Contains(line, "Data acquisition aborted")) {
      Collect(line);
      replySemaphore.Post();
    }
  });
  if (!answered)
    return;
  Output(Collected());
  // Reached only after the instrument confirmed the abort; on a failed dialogue the old state
  // stands.
  controller.SetSensorState(0);
}

void ChlorosensePauseCommand::Execute() {
  SignalStarted();
  // Only state 1 can be paused, so a second pause fails here before anything is sent.
  if (controller.GetSensorState() != 1)
    return Fail("Sensor is not running");
  const bool answered = DialogueOrFail("\x13\r", false, [this](const std::string &line) {
    // Looser than IsPromptLine: here "L:" may stand anywhere in a line of any length, and the line
    // is kept as the command's output.
    if (Contains(line, "L:") || (line.size() == 2 && Contains(line, "00"))) {
      Collect(line);
      replySemaphore.Post();
    }
  });
  if (!answered)
    return;
  Output(Collected());
  controller.SetSensorState(2);
}

void ChlorosenseResumeCommand::Execute() {
  SignalStarted();
  // Resuming is accepted only from state 2, the state that a successful pause leaves behind.
  if (controller.GetSensorState() != 2)
    return Fail("Sensor has not been paused");
  const bool answered = DialogueOrFail("\x11\r", false, [this](const std::string &line) {
    // A line bearing the current month and year is the sign that data flows again. The text is
    // worked out anew for each line.
    if (Contains(line, CurrentMonthYear(controller))) {
      Collect(line);
      replySemaphore.Post();
    }
  });
  if (!answered)
    return;
  Output(Collected());
}

void ChlorosenseGetconfigCommand::Execute() {
  SignalStarted();
  int counter = 0; // touched by the listener thread only while the dialogue runs
  // The order of the tests decides what is reported. The three-character prompt ends the reply
  // unseen, and a longer line containing "L:" is dropped. Other lines, including a bare "L:", are
  // numbered and tagged, and "00" is tagged before it ends the reply.
  const bool answered = Dialogue("S\r", true, [this, &counter](const std::string &line) {
    if (line.size() == 3 && Contains(line, "L:")) {
      replySemaphore.Post();
      return;
    }
    if (Contains(line, "L:") && line != "L:")
      return;
    OutputTag("line " + TarvoFramework::HexText(static_cast<unsigned>(counter++)), line);
    if (line.size() == 2 && Contains(line, "00"))
      replySemaphore.Post();
  });
  // A failure already recorded keeps its number and text; the timeout is reported only when there
  // is none.
  if (!answered && exceptionNumber == 0)
    Fail(Exceptions::timedOutError);
}

void ChlorosenseVerboseCommand::Execute() {
  SignalStarted();
  // Each line is collected before the prompt test, so the prompt itself belongs to the output.
  if (DialogueOrFail("\x16\r", true, [this](const std::string &line) {
        Collect(line);
        if (Contains(line, "L:"))
          replySemaphore.Post();
      }))
    Output(Collected());
}

void ChlorosenseNonVerboseCommand::Execute() {
  SignalStarted();
  // Unlike the verbose command, this one also takes a lone "00" as the end of the reply.
  if (DialogueOrFail("\x1A\r", true, [this](const std::string &line) {
        Collect(line);
        if (Contains(line, "L:") || (line.size() == 2 && Contains(line, "00")))
          replySemaphore.Post();
      }))
    Output(Collected());
}

void ChlorosenseHeaderCommand::Execute() {
  SignalStarted();
  // Without internal memory the constants come from the controller and no dialogue is needed. The
  // set numbers 1, 3 and 4 match the line positions used in the dialogue below, so both sources
  // yield the same tags.
  if (!settings.GetInternalMemory()) {
    controller.GetCalibConstants();
    OutputTag("serial", controller.GetSerial());
    const std::pair<const char *, std::vector<double>> sets[] = {
        {"set 1", controller.GetTemperatureParams()},
        {"set 3", controller.GetReferenceParams()},
        {"set 4", controller.GetSignalParams()}};
    for (const auto &set : sets)
      if (!set.second.empty())
        OutputTag(set.first, JoinParams(set.second));
    controller.FireHeaderEvent();
    return;
  }
  int coefficientLines = 0;
  std::string conversionFailure; // from the listener thread, read after the dialogue
  const bool answered =
      Dialogue("O\r", true, [this, &coefficientLines, &conversionFailure](const std::string &line) {
        if (IsPromptLine(line)) {
          replySemaphore.Post();
          return;
        }
        // Coefficient lines are recognised by their exponents. Of the remaining lines only one
        // containing "155-" is used, as the serial number.
        if (!Contains(line, "E+") && !Contains(line, "E-")) {
          if (Contains(line, "155-")) {
            OutputTag("serial", line);
            controller.SetSerial(line);
          }
          return;
        }
        const int c = coefficientLines++;
        void (ChlorosenseControllerBase0::*set)(const std::string &) =
            c == 1   ? &ChlorosenseControllerBase0::SetTemperatureParam
            : c == 3 ? &ChlorosenseControllerBase0::SetFluoroRefParam
            : c == 4 ? &ChlorosenseControllerBase0::SetFluoroSigParam
                     : nullptr;
        if (!set)
          return;
        OutputTag("set " + std::to_string(c), line);
        // The setter is called once per field, so "1.0E+00,2.0E-01," makes two calls; the empty
        // field after the last comma is skipped.
        std::vector<std::string> fields;
        boost::algorithm::split(fields, line, [](char ch) { return ch == ','; });
        try {
          for (const std::string &field : fields)
            if (!field.empty())
              (controller.*set)(field);
        } catch (const std::exception &e) {
          // The exception is caught inside the listener and only the first one is kept. Fields set
          // before it stay set, the rest of that line is given up, and later lines are still read.
          if (conversionFailure.empty())
            conversionFailure = DescribeException(e);
        }
      });
  if (!answered) {
    if (exceptionNumber == 0)
      Fail(Exceptions::timedOutError);
    return;
  }
  // A coefficient that could not be converted fails the command before the header event is fired.
  if (!conversionFailure.empty())
    return Fail("header coefficient " + conversionFailure);
  controller.FireHeaderEvent();
}

void ChlorosenseOutputCommand::Execute() {
  SignalStarted();
  std::string name;
  try {
    name = settings.CallerRawFile(words.at(2));
  } catch (const std::invalid_argument &e) {
    return Fail(e.what());
  }
  // The file already in use is left alone; the comparison ignores case.
  if (boost::algorithm::iequals(name, controller.GetRawFileName()))
    return;
  // Opening for both reading and writing never creates a file, so success means that it exists and
  // is writable. It is then adopted as it is; otherwise CreateFile is tried.
  if (std::fstream(name, std::ios::in | std::ios::out).is_open()) {
    controller.SetRawFileName(name);
    return;
  }
  if (controller.CreateFile(name) == -1)
    Fail(std::string(Exceptions::fileCreateError) + " " + name);
}

void ChlorosensePowerCommand::Execute() {
  SignalStarted();
  // Any verb but "--off" switches on, which relies on Parse having admitted just the two.
  if (boost::algorithm::iequals(words.at(1), "--off")) {
    if (controller.PowerOff() == -1)
      Fail("unable to power off");
  } else if (controller.PowerOn() == -1) {
    Fail("unable to power on");
  }
}

void ChlorosenseTemperatureCommand::Execute() {
  SignalStarted();
  std::ostringstream text;
  // The stream's default of six significant digits applies: 12.34567 is reported as "12.3457".
  text << controller.GetTemperature();
  Output(text.str());
}

void ChlorosenseConcentrationCommand::Execute() {
  SignalStarted();
  std::ostringstream text;
  text << controller.GetConcentration();
  Output(text.str());
}

void ChlorosenseStartCommand::Execute() {
  SignalStarted();
  if (!settings.GetInternalMemory() && !controller.IsCalibConfigReady())
    return Fail("Calibration constants haven't been set");
  // A failed wake-up ends the command before the clock or the start request is sent.
  if (WakeUp() != 0)
    return;
  if (!settings.GetInternalMemory())
    SetClock(dateSemaphore, true);
  // Taken after the clock step and before the dialogue, so that a clock failure can be told from
  // one in the start request.
  const int failureBefore = exceptionNumber;
  const std::string monthYear = CurrentMonthYear(controller);
  const bool answered = Dialogue("E\r", false, [this, monthYear](const std::string &line) {
    // Lines with "L:" and more text are kept out of the output; a bare "L:" is collected.
    if (!Contains(line, "L:") || line == "L:")
      Collect(line);
    if (Contains(line, monthYear))
      replySemaphore.Post();
  });
  if (!answered)
    return Fail(Collected());
  // A clock step that failed stays the result.
  if (failureBefore == 0)
    Output(Collected());
}

} // namespace Chlorosense
} // namespace Brinewright
