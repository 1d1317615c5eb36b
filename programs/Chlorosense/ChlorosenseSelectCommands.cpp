/*
 * Turns SELECT and EXPORT lines into command objects that change the controller's export rule,
 * budget or file. Parse returns an empty pointer when the line is not its own, and otherwise a
 * command holding the tokens. The value is not examined until Execute, which signals the start and
 * runs Apply inside Reported, so a bad number or a missing file name comes to light there and not
 * in Parse.
 */
#include "ChlorosenseSelectCommands.h"

#include "TarvoFramework/values/NumberRange.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <initializer_list>
#include <limits>
#include <stdexcept>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

namespace {

// Compares whole words without regard to case: "--TIME" matches "--time", but "--tim" does not.
bool Is(const std::string &word, std::initializer_list<const char *> spellings) {
  for (const char *spelling : spellings)
    if (boost::algorithm::iequals(word, spelling))
      return true;
  return false;
}

// Keep these lists in step with the branches in Apply. A verb added here alone falls into the last
// branch, which sets a sample count for SELECT and stops exporting for EXPORT.
const std::vector<std::string> selectVerbs = {"--time", "-t",        "--distance",
                                              "-d",     "--samples", "-s"};
const std::vector<std::string> exportVerbs = {"--count", "--output", "-o", "--stop"};

} // namespace

ChlorosenseCommandPtr SelectCommand::Parse(ChlorosenseControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           Logger &logger,
                                           const ChlorosenseControllerSettings &settings) {
  // Keyword, verb and value make three tokens, so "SELECT --time" is not taken as this command
  // while "SELECT --time 5" is.
  if (parser.Count() < 3 || !Matches(parser, "SELECT", selectVerbs))
    return ChlorosenseCommandPtr();
  LimitTokens(parser, 4);
  return boost::make_shared<SelectCommand>(controller, parser.GetTokens(), logger, settings);
}

ChlorosenseCommandPtr ExportCommand::Parse(ChlorosenseControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           Logger &logger,
                                           const ChlorosenseControllerSettings &settings) {
  // No minimum count is tested, because "--stop" takes no value; Apply deals with a value missing
  // after the other verbs.
  if (!Matches(parser, "EXPORT", exportVerbs))
    return ChlorosenseCommandPtr();
  LimitTokens(parser, 4);
  return boost::make_shared<ExportCommand>(controller, parser.GetTokens(), logger, settings);
}

namespace {

// The command's value (token 2), read in its range; a missing one is refused by name too.
template <class T>
T Value(const std::vector<std::string> &words, const std::string &name, T highest) {
  // The range starts at 0, so "-5" is refused here under the command's name and does not reach the
  // setter.
  return TarvoFramework::ReadNumberInRange<T>(name, words.size() > 2 ? words[2] : "", T(0),
                                              highest);
}

// The type of the limit also chooses what Value reads and returns: int with this one, double with
// the distance.
constexpr int maxCount = std::numeric_limits<int>::max();
// Beyond any distance a vehicle covers between two samples.
constexpr double maxDistanceMetres = 1e7;

} // namespace

// Each branch reads its number before it calls the controller, so a refused value leaves the
// current rule in place. It also means that words[2] exists by the time it is logged.
void SelectCommand::Apply() {
  const std::string &verb = words.at(1);
  if (Is(verb, {"--time", "-t"})) {
    const int seconds = Value(words, "SELECT " + verb, maxCount);
    controller.SetSelectTime(seconds);
    Log(Logger::LT_INFO, "time interval = " + words[2]);
  } else if (Is(verb, {"--distance", "-d"})) {
    const double metres = Value(words, "SELECT " + verb, maxDistanceMetres);
    controller.SetSelectDistance(metres);
    Log(Logger::LT_INFO, "distance = " + words[2]);
  } else {
    const int samples = Value(words, "SELECT " + verb, maxCount);
    controller.SetSelectSamples(samples);
    Log(Logger::LT_INFO, "samples = " + words[2]);
  }
}

void ExportCommand::Apply() {
  const std::string &verb = words.at(1);
  if (Is(verb, {"--count"})) {
    // Any negative budget lifts the limit.
    controller.SetExportCount(TarvoFramework::ReadWholeNumber<long>(
        "EXPORT --count", words.size() > 2 ? words[2] : "",
        "a whole number of samples to export (a negative one sets no limit)"));
  } else if (Is(verb, {"--output", "-o"})) {
    if (words.size() < 3)
      throw std::invalid_argument("EXPORT " + verb + " needs a file name");
    // The settings turn the caller's word into the name to use, and the failure text shows that
    // resulting name.
    const std::string name = settings.CallerExportFile(words[2]);
    if (controller.SetExportOutput(name) == -1) {
      const std::string text = "Failed to create " + name;
      Log(Logger::LT_ERROR, text);
      Output(text);
      Fail(text);
    }
  } else {
    controller.StopExporting();
  }
}

void SelectCommand::Execute() {
  // The start is signalled before any value is read, so a command that is then refused has still
  // announced itself.
  SignalStarted();
  Reported("SelectCommand", [this] { Apply(); });
}

void ExportCommand::Execute() {
  SignalStarted();
  Reported("ExportCommand", [this] { Apply(); });
}

} // namespace Chlorosense
} // namespace Brinewright
