#pragma once

#include "ChlorosenseCommand.h"

namespace Brinewright {
namespace Chlorosense {

// "SELECT" "--time"/"-t" seconds, "--distance"/"-d" metres or
// "--samples"/"-s" count: the export rule. A negative value changes nothing.
class SelectCommand : public ChlorosenseCommand {
public:
  using ChlorosenseCommand::ChlorosenseCommand;
  static ChlorosenseCommandPtr Parse(ChlorosenseControllerBase0 &controller,
                                     const TarvoFramework::CmdLineParser &parser,
                                     TarvoFramework::Logger &logger,
                                     const ChlorosenseControllerSettings &settings);
  void Execute() override;

private:
  void Apply();
};

// "EXPORT" "--count" n, "--output"/"-o" file or "--stop": the export budget and file.
class ExportCommand : public ChlorosenseCommand {
public:
  using ChlorosenseCommand::ChlorosenseCommand;
  static ChlorosenseCommandPtr Parse(ChlorosenseControllerBase0 &controller,
                                     const TarvoFramework::CmdLineParser &parser,
                                     TarvoFramework::Logger &logger,
                                     const ChlorosenseControllerSettings &settings);
  void Execute() override;

private:
  void Apply();
};

} // namespace Chlorosense
} // namespace Brinewright
