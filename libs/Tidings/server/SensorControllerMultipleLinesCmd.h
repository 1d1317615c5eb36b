#pragma once

#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerTrace.h"

#include "TarvoFramework/logging/Logger.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Tidings {

// Several command lines run as one command, typed in one request or read from
// a command file. The lines run in order on the worker thread inside Execute;
// the first failure stops the rest and becomes this command's failure.
template <class ControllerBase0, class CommandBase, class CommandID, class Exceptions>
class SensorControllerMultipleLinesCmd
    : public SensorConcreteCommand<ControllerBase0, CommandBase, CommandID, Exceptions> {
  typedef SensorConcreteCommand<ControllerBase0, CommandBase, CommandID, Exceptions> Base;

public:
  typedef typename ControllerBase0::ParsingContext ParsingContext;
  typedef boost::shared_ptr<CommandBase> CommandPtr;
  typedef std::vector<std::pair<std::string, CommandPtr>> Lines;
  typedef boost::shared_ptr<Lines> LinesPtr;

  SensorControllerMultipleLinesCmd(ControllerBase0 &controller, const LinesPtr &lines,
                                   TarvoFramework::Logger &logger)
      : Base(controller), lines(lines), logger(logger) {}

  // Blank lines are skipped; std::invalid_argument when nothing is left.
  static CommandPtr Parse(ControllerBase0 &controller, const std::vector<std::string> &texts,
                          const ParsingContext &context, TarvoFramework::Logger &logger) {
    CommandPtr command = ParseLines(controller, texts, context, logger);
    if (!command)
      throw std::invalid_argument("Command line list did not result in any parsed commands");
    return command;
  }

  // Reads a command file of at most maximumLength characters (line ends not
  // counted). A last line without a line end counts like any other.
  static CommandPtr Parse(ControllerBase0 &controller, const std::string &fileName,
                          const ParsingContext &context, TarvoFramework::Logger &logger,
                          std::size_t maximumLength) {
    std::ifstream file(fileName);
    if (!file.is_open())
      throw std::invalid_argument("Failed to open command file \"" + fileName + "\"");
    std::vector<std::string> texts;
    std::size_t total = 0;
    std::string line;
    while (std::getline(file, line)) {
      total += line.size();
      if (total >= maximumLength)
        throw std::invalid_argument("Command file \"" + fileName + "\" exceeds maximum length of " +
                                    std::to_string(maximumLength));
      texts.push_back(line);
    }
    CommandPtr command = ParseLines(controller, texts, context, logger, &fileName);
    if (!command)
      throw std::invalid_argument("No commands resulted from reading command file \"" + fileName +
                                  "\"");
    return command;
  }

  void Execute() override {
    try {
      this->SignalStarted();
      for (const auto &line : *lines) {
        if (this->outputFormatter) {
          typename Base::FormatterPtr child = this->outputFormatter->NewChild();
          child->SetCommandName(line.first);
          line.second->SetOutputFormatter(child);
        }
        line.second->Execute();
        line.second->SignalComplete();
        line.second->GetResult();
      }
      this->SetException(Exceptions::NoException, "");
    } catch (const std::exception &e) {
      this->SetException(Exceptions::ExceptionToNumber(e), "caught exception " +
                                                               SensorControllerTypeName(typeid(e)) +
                                                               " '" + e.what() + "'");
    } catch (...) {
      // Not a std::exception, so there is no text to keep; the line still fails.
      this->SetException(Exceptions::NotReadyNumber, "caught unknown exception");
    }
  }

  const LinesPtr &GetLines() const { return lines; }

protected:
  // fileName is set for the lines of a command file: a line that does not parse
  // is then named by its number, never quoted, since the file may be any text.
  static CommandPtr ParseLines(ControllerBase0 &controller, const std::vector<std::string> &texts,
                               const ParsingContext &context, TarvoFramework::Logger &logger,
                               const std::string *fileName = nullptr) {
    LinesPtr parsed = boost::make_shared<Lines>();
    for (std::size_t number = 1; number <= texts.size(); ++number) {
      const std::string trimmed =
          boost::algorithm::trim_copy(texts[number - 1], std::locale::classic());
      if (trimmed.empty())
        continue;
      ParsingContext lineContext(context);
      lineContext.commandText = trimmed;
      try {
        parsed->emplace_back(trimmed, controller.ParseCommand(lineContext, false));
      } catch (const std::exception &e) {
        if (!fileName ||
            (typeid(e) == typeid(std::invalid_argument) && IsCommandFileError(e.what())))
          throw;
        throw std::invalid_argument("Command file \"" + *fileName + "\" line " +
                                    std::to_string(number) + " could not be parsed");
      }
    }
    if (parsed->empty())
      return CommandPtr();
    return boost::make_shared<SensorControllerMultipleLinesCmd>(controller, parsed, logger);
  }

  // The errors of a nested command file, which name files and numbers only.
  static bool IsCommandFileError(const std::string &text) {
    for (const char *prefix :
         {"Command file ", "Failed to open command file ",
          "No commands resulted from reading command file ", "Multiple references to file at "})
      if (text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0)
        return true;
    return false;
  }

  LinesPtr lines;
  TarvoFramework::Logger &logger;
};

} // namespace Tidings
} // namespace Brinewright
