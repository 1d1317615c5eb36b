#pragma once

#include "BRZControllerBase0.h"

#include "Tidings/server/SensorLineCommand.h"
#include "Tidings/server/SensorStandardVerbs.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Burstqueue {

typedef BRZControllerBase0::ParsingContext BRZParsingContext;

// What the "BRZ" commands share: the line they came from, and an Execute that
// turns a failure of the controller into NotReady with the command's prefix.
typedef Tidings::SensorLineCommand<BRZControllerBase0, BRZCommandBase, BRZCommandID,
                                   Tidings::SensorControllerExceptions>
    BRZCommand;

// "--enqueue <hex message> [--priority=N] [--senderid=N] [--sendertransaction=N]
// [--queue=end|front|latest|N] [--ttl=ms]" queues a message; "--mbcheck" asks
// for a session without queuing anything.
class BRZEnqueueCmd : public BRZCommand {
public:
  struct Message {
    TarvoFramework::ByteArray bytes;
    std::uint16_t priority = 3;
    std::uint16_t senderID = 0xFFFF;
    std::uint32_t senderTransaction = 0xFFFFFFFF;
    BRZControllerBase0::QueuePosition queuePos = BRZControllerBase0::END;
    std::uint32_t timeToLive = 0;
  };

  BRZEnqueueCmd(BRZControllerBase0 &controller, const std::string &commandLine,
                TarvoFramework::Logger &logger, bool mailboxCheck, const Message &message)
      : BRZCommand(controller, commandLine, logger), mailboxCheck(mailboxCheck), message(message) {}

  // Null when the line is not this verb; std::invalid_argument for a bad
  // argument, std::runtime_error for "--enqueue" without a message.
  static BRZCommandPtr Parse(const std::string &keyword, const std::string &verb, bool mailboxCheck,
                             BRZControllerBase0 &controller,
                             const TarvoFramework::CmdLineParser &parser,
                             TarvoFramework::Logger &logger);

  bool IsMailboxCheck() const { return mailboxCheck; }
  const Message &GetMessage() const { return message; }

protected:
  const char *FailurePrefix() const override;
  bool Action(std::string &answer) override;

private:
  bool mailboxCheck;
  Message message;
};

// "--start": starts the session engine.
class BRZStartCmd : public BRZCommand {
public:
  using BRZCommand::BRZCommand;
  static BRZCommandPtr Parse(const std::string &keyword, const std::string &verb,
                             BRZControllerBase0 &controller,
                             const TarvoFramework::CmdLineParser &parser,
                             TarvoFramework::Logger &logger);
  void Execute() override;

protected:
  const char *FailurePrefix() const override { return "Caught exception while starting: "; }
  bool Action(std::string &answer) override;
};

// "--stop": stops the session engine; the queue stays.
class BRZStopCmd : public Tidings::SensorStopCommand<BRZCommand> {
public:
  using SensorStopCommand::SensorStopCommand;
  static BRZCommandPtr Parse(const std::string &keyword, const std::string &verb,
                             BRZControllerBase0 &controller,
                             const TarvoFramework::CmdLineParser &parser,
                             TarvoFramework::Logger &logger);
};

} // namespace Burstqueue
} // namespace Brinewright
