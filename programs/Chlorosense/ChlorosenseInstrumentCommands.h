#pragma once

#include "ChlorosenseCommand.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Chlorosense {

// The keyword of the instrument, calibration and loop-test verbs.
extern const char *const chlorosenseKeyword; // "Chlorosense"

// The parser of a verb without arguments: empty when the line is not the
// verb, "Too many arguments" with more than the keyword and the verb.
template <class Command> struct ParseWithoutArguments {
  static ChlorosenseCommandPtr Parse(const std::vector<std::string> &verbs,
                                     ChlorosenseControllerBase0 &controller,
                                     const TarvoFramework::CmdLineParser &parser,
                                     TarvoFramework::Logger &logger,
                                     const ChlorosenseControllerSettings &settings) {
    if (!Command::Matches(parser, chlorosenseKeyword, verbs))
      return ChlorosenseCommandPtr();
    Command::LimitTokens(parser, 2);
    return boost::make_shared<Command>(controller, parser.GetTokens(), logger, settings);
  }
};

#define CHLOROSENSE_COMMAND(Name)                                                                  \
  class Name : public ChlorosenseCommand {                                                         \
  public:                                                                                          \
    using ChlorosenseCommand::ChlorosenseCommand;                                                  \
    static ChlorosenseCommandPtr Parse(ChlorosenseControllerBase0 &controller,                     \
                                       const TarvoFramework::CmdLineParser &parser,                \
                                       TarvoFramework::Logger &logger,                             \
                                       const ChlorosenseControllerSettings &settings);             \
    void Execute() override;                                                                       \
  };

// "--version": the instrument's banner from "Mk" on.
CHLOROSENSE_COMMAND(ChlorosenseVersionCommand)
// "--stop": ends data acquisition; when stopped already it only says so.
CHLOROSENSE_COMMAND(ChlorosenseStopCommand)
// "--pause" and "--resume" of a running acquisition.
CHLOROSENSE_COMMAND(ChlorosensePauseCommand)
CHLOROSENSE_COMMAND(ChlorosenseResumeCommand)
// "--getconfig": the configuration lines as tags "line 0", "line 1" ...
CHLOROSENSE_COMMAND(ChlorosenseGetconfigCommand)
// "--verbose" and "--noverbose".
CHLOROSENSE_COMMAND(ChlorosenseVerboseCommand)
CHLOROSENSE_COMMAND(ChlorosenseNonVerboseCommand)
// "--header": serial number and coefficients, from the instrument or the
// calibration file; then the header event.
CHLOROSENSE_COMMAND(ChlorosenseHeaderCommand)
// "--output" / "-o" file: the raw data file.
CHLOROSENSE_COMMAND(ChlorosenseOutputCommand)
// "--on" / "--off".
CHLOROSENSE_COMMAND(ChlorosensePowerCommand)
// "--temperature" and "--concentration": the last converted values.
CHLOROSENSE_COMMAND(ChlorosenseTemperatureCommand)
CHLOROSENSE_COMMAND(ChlorosenseConcentrationCommand)

// "--start": checks the calibration, wakes the instrument, sets its date and
// time (unless it keeps its own memory) and starts data acquisition.
class ChlorosenseStartCommand : public ChlorosenseCommand {
public:
  using ChlorosenseCommand::ChlorosenseCommand;
  static ChlorosenseCommandPtr Parse(ChlorosenseControllerBase0 &controller,
                                     const TarvoFramework::CmdLineParser &parser,
                                     TarvoFramework::Logger &logger,
                                     const ChlorosenseControllerSettings &settings);
  void Execute() override;

private:
  TarvoFramework::Semaphore dateSemaphore{0, false};
};

} // namespace Chlorosense
} // namespace Brinewright
