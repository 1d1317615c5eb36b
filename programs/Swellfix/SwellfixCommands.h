#pragma once

#include "SwellfixControllerBase0.h"

#include "Tidings/server/SensorSimpleCommand.h"
#include "Tidings/server/SensorStandardVerbs.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"

#include <string>

namespace Brinewright {
namespace Swellfix {

typedef SwellfixControllerBase0::ParsingContext SwellfixParsingContext;

// What the verbs share: one action, its answer, and NotReady with the verb's prefix.
typedef Tidings::SensorSimpleCommand<SwellfixControllerBase0, SwellfixCommandBase,
                                     SwellfixCommandID, Tidings::SensorControllerExceptions>
    SwellfixSimpleCmd;

// "--autostart [<bool>]": sets the persisted flag that starts sampling at the next start,
// and answers with the flag.
class SwellfixAutoStartCmd : public Tidings::SensorAutoStartCommand<SwellfixSimpleCmd> {
public:
  using SensorAutoStartCommand::SensorAutoStartCommand;
  static SwellfixCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  SwellfixControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  SwellfixParsingContext &context, TarvoFramework::Logger &logger);
};

// "--start [<input type>]": starts sampling with the type, or the remembered one.
class SwellfixStartCmd : public SwellfixSimpleCmd {
public:
  SwellfixStartCmd(SwellfixControllerBase0 &controller, int inputType)
      : SwellfixSimpleCmd(controller), inputType(inputType) {}
  static SwellfixCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  SwellfixControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  SwellfixParsingContext &context, TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while starting: "; }
  bool Action(std::string &) override {
    controller.Start(inputType);
    return false;
  }

private:
  int inputType;
};

// "--stop": ends sampling and powers the sensor off.
class SwellfixStopCmd : public Tidings::SensorStopCommand<SwellfixSimpleCmd> {
public:
  using SensorStopCommand::SensorStopCommand;
  static SwellfixCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  SwellfixControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  SwellfixParsingContext &context, TarvoFramework::Logger &logger);
};

// "--period [<minutes>]": sets the remembered period when a value is given, and answers
// with the period in force as " '<minutes>'".
class SwellfixPeriodCmd : public SwellfixSimpleCmd {
public:
  SwellfixPeriodCmd(SwellfixControllerBase0 &controller, bool queryOnly, int minutes)
      : SwellfixSimpleCmd(controller), queryOnly(queryOnly), minutes(minutes) {}
  static SwellfixCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                  SwellfixControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  SwellfixParsingContext &context, TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override {
    return "Caught exception while setting and reading period->seaStateInterval ";
  }
  bool Action(std::string &answer) override;

private:
  bool queryOnly;
  int minutes;
};

} // namespace Swellfix
} // namespace Brinewright
