#pragma once

#include "BRZControllerBase0.h"

#include "TarvoFramework/ByteArray.h"
#include "TarvoFramework/CmdLineParser.h"
#include "TarvoFramework/Logger.h"

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Burstqueue {

typedef BRZControllerBase0::ParsingContext BRZParsingContext;

// What the "BRZ" commands share: the line they came from and an Execute that
// turns a failure of the controller into NotReady with the command's prefix.
class BRZCommand : public BRZConcreteCommand {
public:
  BRZCommand(BRZControllerBase0 &controller, const std::string &commandLine,
             TarvoFramework::Logger &logger)
      : BRZConcreteCommand(controller), commandLine(commandLine), logger(logger) {}

  const std::string &GetCommandLine() const { return commandLine; }
  void Execute() override;

protected:
  // The text before the exception's type and message on failure.
  virtual const char *FailurePrefix() const = 0;
  virtual void Action() = 0;

  // True when the line starts with the keyword and the verb (in any letter case).
  static bool Matches(const TarvoFramework::CmdLineParser &parser, const std::string &keyword,
                      const std::string &verb);

  std::string commandLine;
  TarvoFramework::Logger &logger;
};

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
  void Action() override;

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
  void Action() override;
};

// "--stop": stops the session engine; the queue stays.
class BRZStopCmd : public BRZCommand {
public:
  using BRZCommand::BRZCommand;
  static BRZCommandPtr Parse(const std::string &keyword, const std::string &verb,
                             BRZControllerBase0 &controller,
                             const TarvoFramework::CmdLineParser &parser,
                             TarvoFramework::Logger &logger);

protected:
  const char *FailurePrefix() const override { return "Caught exception while stopping: "; }
  void Action() override { controller.Stop(); }
};

} // namespace Burstqueue
} // namespace Brinewright
