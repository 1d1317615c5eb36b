#pragma once

#include "HydrolinkCommand.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"

namespace Brinewright {
namespace Hydrolink {

// The "BAM" command set. Each Parse returns the command when the first two tokens are its
// keyword and verb (any case), null when they are not, and raises BadParameter ("command")
// when its arguments are wrong.

class BAMBreakCommand : public BAMRequestCommand {
public:
  BAMBreakCommand(HydrolinkControllerInternal &controller, const std::string &line,
                  unsigned privilege, uint32_t ms)
      : BAMRequestCommand(controller, line, privilege), ms(ms) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;
  std::string Result() override { return "OK"; }

private:
  const uint32_t ms;
};

class BAMPowerCommand : public BAMRequestCommand {
public:
  BAMPowerCommand(HydrolinkControllerInternal &controller, const std::string &line,
                  unsigned privilege, bool on)
      : BAMRequestCommand(controller, line, privilege), on(on) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;
  std::string Result() override { return "OK"; }

private:
  const bool on;
};

class BAMCmdCommand : public BAMRequestCommand {
public:
  BAMCmdCommand(HydrolinkControllerInternal &controller, const std::string &line,
                unsigned privilege, const std::string &modemCommand, bool continueOnNoResponse)
      : BAMRequestCommand(controller, line, privilege), modemCommand(modemCommand),
        continueOnNoResponse(continueOnNoResponse) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;
  std::string Result() override { return response; }

private:
  const std::string modemCommand;
  const bool continueOnNoResponse;
};

class BAMConnectCommand : public BAMRequestCommand {
public:
  BAMConnectCommand(HydrolinkControllerInternal &controller, const std::string &line,
                    unsigned privilege, bool powerOnFirst, bool continueOnNoResponse,
                    bool hasAddress, uint32_t address)
      : BAMRequestCommand(controller, line, privilege), powerOnFirst(powerOnFirst),
        continueOnNoResponse(continueOnNoResponse), hasAddress(hasAddress), address(address) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;
  std::string Result() override { return response; }

private:
  const bool powerOnFirst;
  const bool continueOnNoResponse;
  const bool hasAddress;
  const uint32_t address;
};

class BAMConnectStatusCommand : public BAMRequestCommand {
public:
  using BAMRequestCommand::BAMRequestCommand;
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;
};

class BAMDisconnectCommand : public BAMRequestCommand {
public:
  BAMDisconnectCommand(HydrolinkControllerInternal &controller, const std::string &line,
                       unsigned privilege, bool powerOffAfter)
      : BAMRequestCommand(controller, line, privilege), powerOffAfter(powerOffAfter) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;
  std::string Result() override { return response; }

private:
  const bool powerOffAfter;
};

class BAMReadDataLoggerCommand : public BAMRequestCommand {
public:
  BAMReadDataLoggerCommand(HydrolinkControllerInternal &controller, const std::string &line,
                           unsigned privilege, uint32_t address, uint32_t lowBlock,
                           uint32_t highBlock)
      : BAMRequestCommand(controller, line, privilege), address(address), lowBlock(lowBlock),
        highBlock(highBlock) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;

private:
  const uint32_t address;
  const uint32_t lowBlock;
  const uint32_t highBlock;
};

// READRANGE has no class of its own: it is the multi-line range reading.
class BAMReadRangeCommand {
public:
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);
};

class BAMSetPrivCommand : public BAMCommand {
public:
  BAMSetPrivCommand(HydrolinkControllerInternal &controller, const std::string &line,
                    unsigned privilege, bool queryOnly, uint32_t newThreshold)
      : BAMCommand(controller, line, privilege), queryOnly(queryOnly), newThreshold(newThreshold) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;

private:
  const bool queryOnly;
  const uint32_t newThreshold;
};

class BAMStartStopRangingCommand : public BAMCommand {
public:
  BAMStartStopRangingCommand(HydrolinkControllerInternal &controller, const std::string &line,
                             unsigned privilege, bool start, uint32_t address, uint32_t minutes)
      : BAMCommand(controller, line, privilege), start(start), address(address), minutes(minutes) {}
  static HydrolinkCommandPtr Parse(HydrolinkControllerInternal &controller,
                                   const TarvoFramework::CmdLineParser &tokens,
                                   TarvoFramework::Logger &logger, unsigned privilege);

protected:
  void Run() override;
  std::string Result() override { return "OK"; }

private:
  const bool start;
  const uint32_t address;
  const uint32_t minutes;
};

// The controller's parser: the "--priv=" option, the ranging guard and the verbs in order.
HydrolinkCommandPtr ParseHydrolinkCommand(HydrolinkControllerInternal &controller,
                                          const std::string &text, bool internal,
                                          unsigned privilege, bool rangingActive,
                                          TarvoFramework::Logger &logger);

} // namespace Hydrolink
} // namespace Brinewright
