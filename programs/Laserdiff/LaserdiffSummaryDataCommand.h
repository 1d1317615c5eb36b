#pragma once

#include "LaserdiffCommands.h"

#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

// "--summaryData": the volume concentration and size of one sample, taken
// from the instrument or, while it samples, its last sample.
class LaserdiffSummaryDataCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  static LaserdiffCommandPtr Parse(LaserdiffControllerBase0 &controller,
                                   const TarvoFramework::CmdLineParser &line,
                                   LaserdiffParsingContext &context, TarvoFramework::Logger &logger,
                                   const LaserdiffControllerSettings &settings);
  void Execute() override;

private:
  Take Wanted(const std::string &line) override;
  std::vector<std::string> Collected() const;

  mutable std::mutex collectedMutex;
  bool collecting = false;
  std::vector<std::string> collected;
};

} // namespace Laserdiff
} // namespace Brinewright
