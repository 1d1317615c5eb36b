#pragma once

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/SensorConcreteCommand.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <stdexcept>
#include <string>
#include <utility>

namespace Brinewright {
namespace Tidings {

// The body of a driver command of one action, for its Execute: signals the start, runs the
// action, which returns true with the command's answer (written to the output) or false
// when it answers nothing, and turns a std::exception of the action into Exceptions'
// NotReady with failurePrefix, the exception's type and its message.
template <class Exceptions, class Command, class Action>
void RunCommandAction(Command &command, const char *failurePrefix, Action action) {
  command.SignalStarted();
  try {
    std::string answer;
    if (action(answer))
      if (const auto formatter = command.GetOutputFormatter())
        formatter->AppendOutput(answer);
  } catch (const std::exception &e) {
    command.SetException(Exceptions::NotReadyNumber,
                         failurePrefix + RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

// True when the line is the keyword and the verb (in any letter case) with at most
// maximumTokens tokens in all; std::invalid_argument "Too many arguments" when it is the
// verb with more.
inline bool MatchesCommandVerb(const std::string &keyword, const std::string &verb,
                               const TarvoFramework::CmdLineParser &parser,
                               unsigned maximumTokens) {
  if (parser.Count() < 2 || !boost::algorithm::iequals(parser[0], keyword) ||
      !boost::algorithm::iequals(parser[1], verb))
    return false;
  if (parser.Count() > maximumTokens)
    throw std::invalid_argument("Too many arguments");
  return true;
}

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
    RunCommandAction<Exceptions>(*this, FailurePrefix(),
                                 [this](std::string &answer) { return Action(answer); });
  }

protected:
  // The text that precedes the exception's type and message on failure.
  virtual const char *FailurePrefix() const = 0;
  // Acts; returns true with the command's answer, false when it answers nothing.
  virtual bool Action(std::string &answer) = 0;

  // MatchesCommandVerb, for the commands' parsers.
  static bool Matches(const std::string &keyword, const std::string &verb,
                      const TarvoFramework::CmdLineParser &parser, unsigned maximumTokens) {
    return MatchesCommandVerb(keyword, verb, parser, maximumTokens);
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
