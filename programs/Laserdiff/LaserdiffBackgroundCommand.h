#pragma once

#include "LaserdiffCommands.h"

namespace Brinewright {
namespace Laserdiff {

// "--background" list: the background files of the instrument directory;
// "--background" compute: has the instrument acquire a background, averages
// its scans into a new background file, checks it against the factory
// background and makes it the current one.
class LaserdiffBackgroundCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  static LaserdiffCommandPtr Parse(LaserdiffControllerBase0 &controller,
                                   const TarvoFramework::CmdLineParser &line,
                                   LaserdiffParsingContext &context, TarvoFramework::Logger &logger,
                                   const LaserdiffControllerSettings &settings);
  void Execute() override;

  // The names of the background files in the directory, in name order.
  static std::vector<std::string> BackgroundFileNames(const std::string &directory);

private:
  Take Wanted(const std::string &line) override;
  void List();
  void Compute();
  // Writes, checks and installs the background of the finished acquisition.
  void SaveBackground();
};

} // namespace Laserdiff
} // namespace Brinewright
