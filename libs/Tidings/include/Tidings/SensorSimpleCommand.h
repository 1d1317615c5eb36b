#pragma once

#include "Tidings/RunTimeTypeName.h"
#include "Tidings/SensorConcreteCommand.h"

#include "TarvoFramework/CmdLineParser.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace Brinewright {
namespace Tidings {

// A driver command of one action: Execute runs the action and reports its text, or turns a
// failure of the action into NotReady with the command's prefix, the exception's type and
// its message.
template <class ControllerBase0, class CommandBase, class CommandID, class Exceptions>
class SensorSimpleCommand
    : public SensorConcreteCommand<ControllerBase0, CommandBase, CommandID, Exceptions> {
public:
  explicit SensorSimpleCommand(ControllerBase0 &controller)
      : SensorConcreteCommand<ControllerBase0, CommandBase, CommandID, Exceptions>(controller) {}

  void Execute() override {
    this->SignalStarted();
    try {
      std::string answer;
      if (Action(answer) && this->outputFormatter)
        this->outputFormatter->AppendOutput(answer);
    } catch (const std::exception &e) {
      this->SetException(Exceptions::NotReadyNumber,
                         FailurePrefix() + RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
    }
  }

protected:
  // The text that precedes the exception's type and message on failure.
  virtual const char *FailurePrefix() const = 0;
  // Acts; returns true with the command's answer, false when it answers nothing.
  virtual bool Action(std::string &answer) = 0;

  // True when the line is the keyword and the verb (in any letter case) with at most
  // maximumTokens tokens in all; std::invalid_argument "Too many arguments" when it is the
  // verb with more tokens.
  static bool Matches(const std::string &keyword, const std::string &verb,
                      const TarvoFramework::CmdLineParser &parser, unsigned maximumTokens) {
    if (parser.Count() < 2 || !boost::algorithm::iequals(parser[0], keyword) ||
        !boost::algorithm::iequals(parser[1], verb))
      return false;
    if (parser.Count() > maximumTokens)
      throw std::invalid_argument("Too many arguments");
    return true;
  }

  // For a verb without arguments: a new Command made from the arguments when the line is
  // the keyword and the verb alone, none when it is another verb, and std::invalid_argument
  // "Too many arguments" when it is the verb with more.
  template <class Command, class... Arguments>
  static boost::shared_ptr<Command>
  ParseWithoutArguments(const std::string &keyword, const std::string &verb,
                        const TarvoFramework::CmdLineParser &parser, Arguments &&...arguments) {
    if (!Matches(keyword, verb, parser, 2))
      return boost::shared_ptr<Command>();
    return boost::make_shared<Command>(std::forward<Arguments>(arguments)...);
  }
};

} // namespace Tidings
} // namespace Brinewright
