/*
 * Answers the "--background" verb by listing the stored background files or by having the
 * instrument measure a new one. Parse accepts the line, and Execute picks the branch from its
 * third word. Compute sends "ZS" and waits for the replies that Wanted picks out; SaveBackground
 * then turns the controller's scans into a file, compares it with the factory file and makes it
 * current. Failures during execution go through Fail with a LaserdiffExceptionPolicy number, while
 * Parse throws on an unknown argument.
 */
#include "LaserdiffBackgroundCommand.h"

#include "LaserdiffBackgroundScan.h"
#include "LaserdiffSample.h"
#include "LaserdiffStatus.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;
typedef LaserdiffExceptionPolicy Failure;

namespace {

const char *const acquisitionStarted = "Acquire Background function started";
const char *const acquisitionEnded = "Power is now Off";
// The instrument's acquisition of 20 scans takes some 20 s.
const std::chrono::milliseconds acquisitionTime(23000);

} // namespace

LaserdiffCommandPtr LaserdiffBackgroundCommand::Parse(LaserdiffControllerBase0 &controller,
                                                      const CmdLineParser &line,
                                                      LaserdiffParsingContext &, Logger &logger,
                                                      const LaserdiffControllerSettings &settings) {
  // A line without its argument is not this verb's.
  if (!Matches(line, {"--background"}) || line.Count() < 3)
    return {};
  // Count() is at least 3 by now, so the upper limit is what can still be broken, for instance by
  // a word after "compute".
  CheckCount(line, 3, 3);
  if (!boost::algorithm::iequals(line[2], "list") && !boost::algorithm::iequals(line[2], "compute"))
    throw std::invalid_argument("unknown command argument: " + line[2]);
  return boost::make_shared<LaserdiffBackgroundCommand>(controller, line, logger, settings);
}

// Picks out the two lines that Compute looks for, the start and the end of the acquisition. The
// match is by substring, so text around the phrase does not matter.
LaserdiffCommand::Take LaserdiffBackgroundCommand::Wanted(const std::string &line) {
  const bool answers = boost::algorithm::contains(line, acquisitionStarted) ||
                       boost::algorithm::contains(line, acquisitionEnded);
  return {answers, answers};
}

void LaserdiffBackgroundCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  if (boost::algorithm::iequals(tokens[2], "list"))
    List();
  else
    Compute();
}

std::vector<std::string>
LaserdiffBackgroundCommand::BackgroundFileNames(const std::string &directory) {
  std::vector<std::string> names;
  // Throws filesystem_error for a directory that cannot be read, which List turns into a
  // FileErrorNumber failure.
  for (const auto &entry : std::filesystem::directory_iterator(directory)) {
    // Both tests are case-sensitive, and the suffix keeps the check files out:
    // "background_1_info.txt" starts right but does not end in ".asc".
    const std::string name = entry.path().filename().string();
    if (boost::algorithm::starts_with(name, "background") &&
        boost::algorithm::ends_with(name, ".asc"))
      names.push_back(name);
  }
  // directory_iterator yields entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

void LaserdiffBackgroundCommand::List() {
  std::vector<std::string> names;
  try {
    names = BackgroundFileNames(settings.GetInstrumentDirectory());
  } catch (const std::filesystem::filesystem_error &e) {
    return Fail(Failure::FileErrorNumber, e.what());
  }
  Output(names.empty() ? "no background files found" : boost::algorithm::join(names, ","));
}

void LaserdiffBackgroundCommand::Compute() {
  if (controller.GetInstrumentStatus() == LASERDIFF_SAMPLING)
    return Fail(Failure::UnavailableNotOnNumber, StatusText());
  if (!Prepare(Failure::ParamErrorNumber, Failure::PowerFailureNumber, true))
    return;
  if (controller.GetInstrumentStatus() != LASERDIFF_ON)
    return;
  const auto listening = Listen();
  Exchange("ZS\n", acquisitionStarted);
  // The end may come with the start already: wait for its line, not for a
  // count of signals.
  const auto deadline = std::chrono::steady_clock::now() + acquisitionTime;
  while (!boost::algorithm::contains(Reply(), acquisitionEnded)) {
    // Recomputed on each pass, so replies without the end phrase do not extend the limit: one
    // arriving after 5 s leaves about 18000 ms of the 23000.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The sign is tested before the cast, since a negative count would become a huge unsigned
    // wait.
    if (left.count() <= 0 || !WaitForReply(static_cast<unsigned>(left.count())))
      return Fail(Failure::NoResponseNumber, "no response from instrument");
  }
  SaveBackground();
}

void LaserdiffBackgroundCommand::SaveBackground() {
  try {
    // Averaging comes before the file is opened, so too few scans or a malformed value end in the
    // catch below with no file created.
    const std::string text = ProcessBackgroundSamples(controller.GetBackgroundSamples());
    const std::string name =
        "background_SN-" + controller.GetSerialNumber() + "_" + GetCurrentTime() + ".asc";
    // Plain concatenation: GetInstrumentFilePath() has to bring its own trailing separator.
    const std::string path = settings.GetInstrumentFilePath() + name;
    std::ofstream file(path, std::ios::trunc | std::ios::binary);
    if (file)
      file << text;
    // The flush forces buffered text out, so a write error such as a full disk shows here.
    if (!file || !file.flush()) {
      Log(Logger::LT_WARNING,
          " LaserdiffBackgroundCommand(): unable to write backgroundFile=" + path);
      return Fail(Failure::FileErrorNumber, "unable to write background file");
    }
    file.close();
    bool checkFileWritten = false;
    // If this throws, say because the factory file cannot be opened, the new background stays on
    // disk but SetBackgroundFileName is not reached.
    const std::string check = CheckCalculatedBackgroundScan(
        path, controller.GetFactoryFileNameAndPath(), checkFileWritten);
    // A check file that could not be written costs a warning; the background is still reported and
    // installed.
    if (!checkFileWritten)
      Log(Logger::LT_WARNING, " LaserdiffBackgroundCommand(): unable to write the check file " +
                                  BackgroundCheckFileName(path));
    Output("background file " + name + " computed; " + check);
    controller.SetBackgroundFileName(name);
  } catch (const std::exception &e) {
    // The type name, and the message that tells the operator which scan or file.
    const std::string cause = Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
    Log(Logger::LT_WARNING, " LaserdiffBackgroundCommand() caught exception" + cause);
    Fail(Failure::UnknownNumber, cause);
  }
}

} // namespace Laserdiff
} // namespace Brinewright
