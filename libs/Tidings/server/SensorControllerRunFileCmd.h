#pragma once

#include "Tidings/server/SensorControllerMultipleLinesCmd.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Tidings {

// The "--run <file>" request of every driver: the driver's keywords (its own
// keyword and "--run") followed by one file name, whose lines run as one
// multi-line command. Any caller can send the request, so the file is a plain
// name in the program's working directory, its script directory.
template <class ControllerBase0, class CommandBase, class CommandID, class Exceptions>
class SensorControllerRunFileCmd {
public:
  typedef SensorControllerMultipleLinesCmd<ControllerBase0, CommandBase, CommandID, Exceptions>
      MultipleLinesCmd;
  typedef typename MultipleLinesCmd::ParsingContext ParsingContext;

  static constexpr std::size_t maximumFileLength = 10000;

  // Empty when the request is not a run-file request. The keywords match in
  // any letter case.
  static boost::shared_ptr<CommandBase> Parse(const std::string keywords[], unsigned keywordCount,
                                              ControllerBase0 &controller,
                                              const TarvoFramework::CmdLineParser &parser,
                                              ParsingContext &context,
                                              TarvoFramework::Logger &logger) {
    const unsigned count = parser.Count();
    if (count < keywordCount)
      return boost::shared_ptr<CommandBase>();
    for (unsigned i = 0; i < keywordCount; ++i)
      if (!boost::algorithm::iequals(parser[i], keywords[i]))
        return boost::shared_ptr<CommandBase>();
    if (count == keywordCount)
      throw std::invalid_argument("Missing file name parameter in '" + parser.GetOriginalCmdLine() +
                                  "'");
    if (count > keywordCount + 1)
      throw std::invalid_argument("Too many parameters specified in '" +
                                  parser.GetOriginalCmdLine() + "'");
    const std::string &fileName = parser[keywordCount];
    const std::string fault = TarvoFramework::PlainFileNameFault(fileName);
    if (!fault.empty())
      throw std::invalid_argument("Command file refused: " + fault);
    // The lines see this file as open, so a file that runs itself is refused.
    context.PushFileName(fileName);
    boost::shared_ptr<CommandBase> command =
        MultipleLinesCmd::Parse(controller, fileName, context, logger, maximumFileLength);
    context.PopFileName(fileName);
    return command;
  }
};

} // namespace Tidings
} // namespace Brinewright
