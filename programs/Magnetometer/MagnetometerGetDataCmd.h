#pragma once

#include "MagnetometerControllerBase0.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/TimeRange.h"
#include "TarvoFramework/logging/Logger.h"

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Magnetometer {

// "MAG --getdata [--bzip2] yyyymmddHHMM": the stored raw records ("RAW") of
// one minute (UTC) as CSV text with CR LF line ends, optionally compressed
// with bzip2. A minute without records is no error: the output says so.
class MagnetometerGetDataCmd : public MagnetometerConcreteCommand {
public:
  typedef MagnetometerControllerBase0::ParsingContext ParsingContext;

  // The minute without records; never leaves Execute.
  class NoDataReturned : public std::runtime_error {
  public:
    explicit NoDataReturned(const std::string &message) : std::runtime_error(message) {}
  };

  MagnetometerGetDataCmd(MagnetometerControllerBase0 &controller, const std::string &commandLine,
                         const TarvoFramework::TimeRange &range, bool compress,
                         TarvoFramework::Logger &logger);

  // Empty when the first two tokens are not the keyword and the verb (any
  // letter case). A matching line with bad arguments throws
  // std::invalid_argument (or boost's date and duration parsers' errors).
  static MagnetometerCommandPtr Parse(const std::string &keyword, const std::string &verb,
                                      MagnetometerControllerBase0 &controller,
                                      const TarvoFramework::CmdLineParser &parser,
                                      ParsingContext &context, TarvoFramework::Logger &logger);

  // Fetches, converts and outputs the records; any failure is recorded as
  // NotReady "Caught exception while in GetData: <type> '<what>'".
  void Execute() override;

  // The name as one POSIX shell word, each quote written as "'"; an empty name
  // gives an empty text.
  static std::string QuotedFileName(const std::string &fileName);

  const std::string &GetCommandLine() const { return commandLine; }
  const TarvoFramework::TimeRange &GetRange() const { return range; }
  bool GetCompress() const { return compress; }

private:
  // The converted (and maybe compressed) records.
  std::string Convert(const std::string &records) const;

  const std::string commandLine;
  TarvoFramework::Logger &logger;
  const TarvoFramework::TimeRange range;
  const bool compress;
};

} // namespace Magnetometer
} // namespace Brinewright
