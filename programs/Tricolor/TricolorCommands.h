#pragma once

#include "TricolorCommand.h"

#include <ctime>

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
class TricolorStartCommand : public TricolorCommand {
public:
  using TricolorCommand::TricolorCommand;
  static TricolorCommandPtr Parse(TricolorControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  TricolorParsingContext &context, TarvoFramework::Logger &logger,
                                  const TricolorControllerSettings &settings);
  void Execute() override;
  bool Recognise(const TarvoFramework::ByteArray &block, std::string &text) override;

private:
  // The failure of a start the instrument left silent, naming it; switchOff: what the start
  // switched on is switched off again. An answer of another kind keeps its own failure.
  void FailUnanswered(bool switchOff);
};
// "--stop"/"-x".
TRICOLOR_COMMAND_CLASS(TricolorStopCommand)
// "--getconfig": the configuration text, also published as the header event.
TRICOLOR_COMMAND_CLASS(TricolorGetConfigCommand)
// "--status": the controller's state; the instrument is not asked.
TRICOLOR_COMMAND_CLASS(TricolorStatusCommand)
// "--setconfig" name value ...: changes the named settings and writes the
// whole block back.
TRICOLOR_COMMAND_CLASS(TricolorSetConfigCommand)
// "--gettime": the instrument's clock.
TRICOLOR_COMMAND_CLASS(TricolorGetDateTime)
// "--getcalib" channel: the calibration record of one channel.
TRICOLOR_COMMAND_CLASS(TricolorGetCalibration)
// "--getid": the identity record.
TRICOLOR_COMMAND_CLASS(TricolorGetIdCommand)

#undef TRICOLOR_COMMAND_CLASS

// "--settime": sets the instrument's clock from the controller's clock; the
// reply is that of "--gettime".
class TricolorSetDateTime : public TricolorGetDateTime {
public:
  using TricolorGetDateTime::TricolorGetDateTime;
  static TricolorCommandPtr Parse(TricolorControllerBase0 &controller,
                                  const TarvoFramework::CmdLineParser &parser,
                                  TricolorParsingContext &context, TarvoFramework::Logger &logger,
                                  const TricolorControllerSettings &settings);
  void Execute() override;
  // The time at offsets 2 to 5 of a clock reply in seconds since 1970;
  // std::out_of_range for a block of fewer than 6 bytes.
  static std::time_t CovertToTick(const TarvoFramework::ByteArray &block);
};

// The text of a configuration reply (26 bytes).
std::string ConfigurationText(const TarvoFramework::ByteArray &block);
// The clock text of an instrument time ("7/4/2013 5:6:7", UTC).
std::string ClockText(std::time_t utc);
// The text of an identity reply (23 bytes); false, and no text, when the
// serial number's terminating zero leaves too few bytes for the fields after
// it.
bool IdentityText(const TarvoFramework::ByteArray &block, std::string &text);
// The text of a calibration reply of more than 60 bytes.
std::string CalibrationText(const TarvoFramework::ByteArray &block);

} // namespace Tricolor
} // namespace Brinewright
