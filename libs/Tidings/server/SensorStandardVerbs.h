#pragma once

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Tidings {

// Verbs that several drivers have with the same meaning, over a driver's simple command
// (a SensorSimpleCommand or SensorLineCommand). Each driver derives its own named class
// from them and keeps its own parser.

// "--autostart [<bool>]": sets the controller's persisted auto-start flag when a value is
// given (without starting anything), and answers with the flag.
template <class SimpleCommand> class SensorAutoStartCommand : public SimpleCommand {
public:
  template <class Controller>
  SensorAutoStartCommand(Controller &controller, bool queryOnly, bool newValue)
      : SimpleCommand(controller), queryOnly(queryOnly), newValue(newValue) {}

protected:
  // The Command of the line when it is the keyword and the verb, none when it is another
  // verb; the value is read with StringToBoolean.
  template <class Command, class Controller>
  static boost::shared_ptr<Command> ParseAs(const std::string &keyword, const std::string &verb,
                                            Controller &controller,
                                            const TarvoFramework::CmdLineParser &parser) {
    if (!SimpleCommand::Matches(keyword, verb, parser, 3))
      return boost::shared_ptr<Command>();
    const bool queryOnly = parser.Count() == 2;
    const bool value = !queryOnly && TarvoFramework::StringToBoolean(parser[2]);
    return boost::make_shared<Command>(controller, queryOnly, value);
  }

  const char *FailurePrefix() const override {
    return "Caught exception while setting AutoStart: ";
  }
  bool Action(std::string &answer) override {
    if (!queryOnly)
      this->controller.SetAutoStart(newValue);
    answer = TarvoFramework::BooleanToString(this->controller.GetPersistSettings().GetAutoStart());
    return true;
  }

private:
  bool queryOnly;
  bool newValue;
};

// "--stop": the controller's Stop.
template <class SimpleCommand> class SensorStopCommand : public SimpleCommand {
public:
  using SimpleCommand::SimpleCommand;

protected:
  const char *FailurePrefix() const override { return "Caught exception while stopping: "; }
  bool Action(std::string &) override {
    this->controller.Stop();
    return false;
  }
};

} // namespace Tidings
} // namespace Brinewright
