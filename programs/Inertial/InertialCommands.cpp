#include "InertialCommands.h"
#include "InertialProgram.h"

#include "TarvoFramework/files/CallerFileName.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Inertial {

InertialCommandPtr InertialAutoStartCmd::Parse(const std::string &keyword, const std::string &verb,
                                               InertialControllerBase0 &controller,
                                               const TarvoFramework::CmdLineParser &parser,
                                               InertialParsingContext &, TarvoFramework::Logger &) {
  return ParseAs<InertialAutoStartCmd>(keyword, verb, controller, parser);
}

InertialCommandPtr InertialOutputCmd::Parse(const std::string &keyword, const std::string &verb,
                                            InertialControllerBase0 &controller,
                                            const TarvoFramework::CmdLineParser &parser,
                                            InertialParsingContext &, TarvoFramework::Logger &) {
  if (!Matches(keyword, verb, parser, 3))
    return InertialCommandPtr();
  const bool queryOnly = parser.Count() == 2;
  // A caller names a plain file in the working directory, never the program's own files.
  if (!queryOnly)
    TarvoFramework::CallerFilePath(
        "", parser[2], {InertialProgram::settingsFileName, InertialProgram::stateFileName});
  return boost::make_shared<InertialOutputCmd>(controller, queryOnly ? "" : parser[2], queryOnly);
}

bool InertialOutputCmd::Action(std::string &answer) {
  if (!queryOnly)
    controller.SetOutputFile(fileName);
  answer = controller.GetPersistSettings().GetOutputFilename();
  return true;
}

InertialCommandPtr InertialStartCmd::Parse(const std::string &keyword, const std::string &verb,
                                           InertialControllerBase0 &controller,
                                           const TarvoFramework::CmdLineParser &parser,
                                           InertialParsingContext &, TarvoFramework::Logger &) {
  return ParseWithoutArguments<InertialStartCmd>(keyword, verb, parser, controller);
}

InertialCommandPtr InertialStopCmd::Parse(const std::string &keyword, const std::string &verb,
                                          InertialControllerBase0 &controller,
                                          const TarvoFramework::CmdLineParser &parser,
                                          InertialParsingContext &, TarvoFramework::Logger &) {
  return ParseWithoutArguments<InertialStopCmd>(keyword, verb, parser, controller);
}

} // namespace Inertial
} // namespace Brinewright
