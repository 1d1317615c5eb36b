#pragma once

#include "TricolorCommand.h"

namespace Brinewright {
namespace Tricolor {

typedef TricolorControllerBase0::ParsingContext TricolorParsingContext;

// Every command class has the same parser signature: an empty pointer when
// the line is not its own, std::invalid_argument for a line of its verbs
// with the wrong tokens.
#define TRICOLOR_COMMAND_CLASS(Name)                                                               \
  class Name : public TricolorCommand {                                                            \
  public:                                                                                          \
    using TricolorCommand::TricolorCommand;                                                        \
    static TricolorCommandPtr Parse(TricolorControllerBase0 &controller,                           \
                                    const TarvoFramework::CmdLineParser &parser,                   \
                                    TricolorParsingContext &context,                               \
                                    TarvoFramework::Logger &logger,                                \
                                    const TricolorControllerSettings &settings);                   \
    void Execute() override;                                                                       \
    bool Recognise(const TarvoFramework::ByteArray &block, std::string &text) override;            \
  };

// "--on"/"-o" power-cycles the instrument and reads its configuration;
// "--off"/"-f" switches it off.
TRICOLOR_COMMAND_CLASS(TricolorPowerCommand)
// "--start"/"-r": the first sample frame is the reply.
TRICOLOR_COMMAND_CLASS(TricolorStartCommand)
// "--stop"/"-x".
TRICOLOR_COMMAND_CLASS(TricolorStopCommand)
// "--getconfig": the configuration text, also published as the header event.
TRICOLOR_COMMAND_CLASS(TricolorGetConfigCommand)
// "--status": the controller's state; the instrument is not asked.
TRICOLOR_COMMAND_CLASS(TricolorStatusCommand)
// "--gettime": the instrument's clock.
TRICOLOR_COMMAND_CLASS(TricolorGetDateTime)

#undef TRICOLOR_COMMAND_CLASS

// The text of a configuration reply (26 bytes).
std::string ConfigurationText(const TarvoFramework::ByteArray &block);
// The clock text of an instrument time ("7/4/2013 5:6:7", UTC).
std::string ClockText(std::time_t utc);

} // namespace Tricolor
} // namespace Brinewright
