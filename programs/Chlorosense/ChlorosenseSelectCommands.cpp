#include "ChlorosenseSelectCommands.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <initializer_list>

namespace Brinewright {
namespace Chlorosense {

using TarvoFramework::Logger;

namespace {

bool Is(const std::string &word, std::initializer_list<const char *> spellings) {
  for (const char *spelling : spellings)
    if (boost::algorithm::iequals(word, spelling))
      return true;
  return false;
}

const std::vector<std::string> selectVerbs = {"--time", "-t",        "--distance",
                                              "-d",     "--samples", "-s"};
const std::vector<std::string> exportVerbs = {"--count", "--output", "-o", "--stop"};

} // namespace

ChlorosenseCommandPtr SelectCommand::Parse(ChlorosenseControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           Logger &logger,
                                           const ChlorosenseControllerSettings &settings) {
  if (parser.Count() < 3 || !Matches(parser, "SELECT", selectVerbs))
    return ChlorosenseCommandPtr();
  LimitTokens(parser, 4);
  return boost::make_shared<SelectCommand>(controller, parser.GetTokens(), logger, settings);
}

ChlorosenseCommandPtr ExportCommand::Parse(ChlorosenseControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           Logger &logger,
                                           const ChlorosenseControllerSettings &settings) {
  if (!Matches(parser, "EXPORT", exportVerbs))
    return ChlorosenseCommandPtr();
  LimitTokens(parser, 4);
  return boost::make_shared<ExportCommand>(controller, parser.GetTokens(), logger, settings);
}

void SelectCommand::Apply() {
  const std::string &verb = words.at(1);
  const std::string &value = words.at(2);
  if (Is(verb, {"--time", "-t"})) {
    const int seconds = boost::lexical_cast<int>(value);
    if (seconds < 0)
      throw std::invalid_argument("time interval = " + value + " is negative");
    controller.SetSelectTime(seconds);
    Log(Logger::LT_INFO, "time interval = " + value);
  } else if (Is(verb, {"--distance", "-d"})) {
    const double metres = boost::lexical_cast<double>(value);
    if (!(metres >= 0.0))
      throw std::invalid_argument("distance = " + value + " is negative");
    controller.SetSelectDistance(metres);
    Log(Logger::LT_INFO, "distance = " + value);
  } else {
    const int samples = boost::lexical_cast<int>(value);
    if (samples < 0)
      throw std::invalid_argument("samples = " + value + " is negative");
    controller.SetSelectSamples(samples);
    Log(Logger::LT_INFO, "samples = " + value);
  }
}

void ExportCommand::Apply() {
  const std::string &verb = words.at(1);
  if (Is(verb, {"--count"})) {
    controller.SetExportCount(boost::lexical_cast<long>(words.at(2)));
  } else if (Is(verb, {"--output", "-o"})) {
    const std::string name = settings.CallerExportFile(words.at(2));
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
  SignalStarted();
  Reported("SelectCommand", [this] { Apply(); });
}

void ExportCommand::Execute() {
  SignalStarted();
  Reported("ExportCommand", [this] { Apply(); });
}

} // namespace Chlorosense
} // namespace Brinewright
