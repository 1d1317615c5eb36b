#include "LaserdiffSummaryDataCommand.h"

#include "LaserdiffStatus.h"
#include "LaserdiffVolumeAndSize.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;
typedef LaserdiffExceptionPolicy Failure;

namespace {

const std::size_t valuesPerSample = 40;

} // namespace

LaserdiffCommandPtr
LaserdiffSummaryDataCommand::Parse(LaserdiffControllerBase0 &controller, const CmdLineParser &line,
                                   LaserdiffParsingContext &, Logger &logger,
                                   const LaserdiffControllerSettings &settings) {
  if (!Matches(line, {"--summaryData"}))
    return {};
  CheckCount(line, 2, 2);
  return boost::make_shared<LaserdiffSummaryDataCommand>(controller, line, logger, settings);
}

LaserdiffCommand::Take LaserdiffSummaryDataCommand::Wanted(const std::string &line) {
  std::lock_guard<std::mutex> guard(collectedMutex);
  if (line.find('{') != std::string::npos) {
    collecting = true;
  } else if (line.find('}') != std::string::npos) {
    collecting = false;
    return {false, true};
  } else if (collecting) {
    const std::string value = boost::algorithm::trim_copy_if(line, boost::is_any_of(" "));
    if (!value.empty())
      collected.push_back(value);
  }
  return {false, false};
}

std::vector<std::string> LaserdiffSummaryDataCommand::Collected() const {
  std::lock_guard<std::mutex> guard(collectedMutex);
  return collected;
}

void LaserdiffSummaryDataCommand::Execute() {
  SignalStarted();
  arrived.SetCount(0);
  {
    std::lock_guard<std::mutex> guard(collectedMutex);
    collected.clear();
  }
  const auto listening = Listen();
  if (!Prepare(Failure::ParamErrorNumber, Failure::PowerFailureNumber, true))
    return;
  std::vector<std::string> sample;
  if (controller.GetInstrumentStatus() == LASERDIFF_ON) {
    controller.Send("GX\n");
    if (WaitForReply())
      sample = Collected();
  }
  if (controller.GetInstrumentStatus() == LASERDIFF_SAMPLING)
    sample = controller.GetLastSample();
  if (sample.size() < valuesPerSample)
    return Fail(Failure::ParamErrorNumber,
                "unable to obtain a valid sample: sample size=" + std::to_string(sample.size()) +
                    " " + StatusSuffix());
  try {
    Output(SampleVolumeAndSizeToString(
        sample, controller.GetBackgroundFileNameAndPath(), controller.GetFactoryFileNameAndPath(),
        controller.GetInstrumentDataFileNameAndPath(), controller.GetRingAreaFileNameAndPath()));
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, " LaserdiffSummaryDataCommand() " +
                                Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
    const bool fileError = std::string(e.what()).find("File") != std::string::npos;
    Fail(fileError ? Failure::FileErrorNumber : Failure::UnknownNumber, e.what());
  }
}

} // namespace Laserdiff
} // namespace Brinewright
