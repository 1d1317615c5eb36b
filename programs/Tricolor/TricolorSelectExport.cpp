/*
 * Keeps the sample selection and the export limit, and carries out the SELECT and EXPORT commands.
 * A command passes through two stages: Parse checks the keyword, the option and the number of
 * tokens, and Execute later converts the value and calls the controller. A refused value therefore
 * shows up as an exception recorded on the command, not as a parse failure. TricolorSelect and
 * TricolorExport take no locks, so use from several threads needs a lock around them.
 */
#include "TricolorSelectExport.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/geography/Geodetic.h"
#include "TarvoFramework/values/NumberRange.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <limits>
#include <stdexcept>

namespace Brinewright {
namespace Tricolor {

using boost::algorithm::iequals;
using TarvoFramework::Logger;

// The setters clear the other two values, so the order of the tests matters only if that rule is
// broken.
TricolorSelect::Mode TricolorSelect::GetMode() const {
  if (sampleN >= 1)
    return Mode::Samples;
  if (interval >= 1)
    return Mode::Time;
  // Truncation makes 0.9 metres count as no distance, while 1.5 selects this mode.
  if (static_cast<long long>(distance) >= 1)
    return Mode::Distance;
  // Reached when the last setter was given 0: "SELECT -n 0" leaves all three values at zero.
  return Mode::None;
}

void TricolorSelect::SetSampleN(std::int32_t n) {
  sampleN = n;
  interval = 0;
  distance = 0.0;
  // Counting starts afresh, so a count left over from the previous n does not shift the first
  // selection.
  sampleCounter = 0;
}

void TricolorSelect::SetInterval(std::int32_t periods) {
  interval = periods;
  sampleN = 0;
  distance = 0.0;
}

void TricolorSelect::SetDistance(double metres) {
  distance = metres;
  interval = 0;
  sampleN = 0;
}

// Starting from the current up time gives the time mode a valid reference before anything has been
// exported.
TricolorExport::TricolorExport() : exportedTime(TarvoFramework::GetSystemUpTimeSeconds()) {}

void TricolorExport::SetCount(std::int32_t n) {
  count = n;
  // Without the reset, earlier exports would count against the new limit: after 3 exports, a count
  // of 5 would let only 2 more through.
  counter = 0;
}

// Either setter alone marks the position as known, with the other coordinate still at its old
// value or 0. Set both before the next CalDistance.
void TricolorExport::SetLatitude(double value) {
  latitude = value;
  hasPosition = true;
}

void TricolorExport::SetLongitude(double value) {
  longitude = value;
  hasPosition = true;
}

double TricolorExport::CalDistance(double lat, double lon) const {
  if (!hasPosition)
    return std::numeric_limits<double>::max();
  return TarvoFramework::Geodetic::Distance2(latitude, longitude, lat, lon, nullptr);
}

namespace {

// The keyword, then exactly an option and a value; an empty pointer for a
// line of another keyword or an option that is not one of these.
template <class Command>
TricolorCommandPtr ParseOption(const char *keyword, std::initializer_list<const char *> options,
                               TricolorControllerBase0 &controller,
                               const TarvoFramework::CmdLineParser &parser, Logger &logger,
                               const TricolorControllerSettings &settings) {
  // The count is tested first so that an empty line never reads token 0. Another keyword returns
  // quietly, before the argument checks, so those throw only for this command's own lines: "SELECT
  // -t" throws, "SELECT -x 5" gives an empty pointer.
  if (parser.Count() < 1 || !iequals(parser[0], keyword))
    return TricolorCommandPtr();
  if (parser.Count() < 3)
    throw std::invalid_argument("Missing arguments");
  if (parser.Count() > 3)
    throw std::invalid_argument("Too many arguments");
  for (const char *option : options)
    if (iequals(parser[1], option))
      return boost::make_shared<Command>(controller, parser.GetTokens(), logger, settings);
  return TricolorCommandPtr();
}

} // namespace

TricolorCommandPtr TricolorExportCommand::Parse(TricolorControllerBase0 &controller,
                                                const TarvoFramework::CmdLineParser &parser,
                                                TricolorControllerBase0::ParsingContext &,
                                                Logger &logger,
                                                const TricolorControllerSettings &settings) {
  return ParseOption<TricolorExportCommand>("EXPORT", {"--count", "-c", "--output", "-o"},
                                            controller, parser, logger, settings);
}

TricolorCommandPtr TricolorSelectCommand::Parse(TricolorControllerBase0 &controller,
                                                const TarvoFramework::CmdLineParser &parser,
                                                TricolorControllerBase0::ParsingContext &,
                                                Logger &logger,
                                                const TricolorControllerSettings &settings) {
  return ParseOption<TricolorSelectCommand>("SELECT",
                                            {"--time", "-t", "--distance", "-d", "--nsample", "-n"},
                                            controller, parser, logger, settings);
}

namespace {

// No two points on the Earth lie farther apart; the value is later truncated
// to whole metres, which is undefined for a value out of range.
const double farthestMetres = 20000000.0;

// A day of one-second periods; more would overflow the seconds the time mode waits.
const std::int32_t mostPeriods = 86400;

std::int32_t Whole(const std::string &verb, const std::string &text, std::int32_t least,
                   std::int32_t most, const char *unit) {
  // The cast throws for text that is not entirely a number and for one beyond 32 bits, such as
  // 3000000000. The range check then refuses values like 90000 periods, above the 86400 allowed.
  // Both exceptions derive from std::exception, so Execute reports them as an invalid argument.
  const std::int32_t value = boost::lexical_cast<std::int32_t>(text);
  if (value < least || value > most)
    throw std::out_of_range(verb + " " + text + " is outside " + std::to_string(least) + " to " +
                            std::to_string(most) + unit);
  return value;
}

double SelectDistance(const std::string &text) {
  const double metres = boost::lexical_cast<double>(text);
  // Written as a negated range because the cast accepts "nan", for which every comparison is
  // false; testing for below or above would let it through.
  if (!(metres >= 0.0 && metres <= farthestMetres))
    throw std::out_of_range("SELECT --distance " + text + " is outside 0 to 20000000 metres");
  return metres;
}

} // namespace

void TricolorExportCommand::Execute() {
  SignalStarted();
  // Parse has ensured three tokens and a listed option, so the index is valid and the else branch
  // can only mean --output or -o. An option added to Parse needs its own branch here, or its value
  // would be taken as a file name.
  const std::string &option = tokens[1];
  try {
    if (iequals(option, "--count") || iequals(option, "-c"))
      // Any negative count lifts the limit.
      controller.SetExportCount(TarvoFramework::ReadWholeNumber<std::int32_t>(
          "EXPORT --count", tokens[2],
          "a whole number of samples to export (a negative one sets no limit)"));
    else
      controller.SetExportOutput(tokens[2]);
    // The echo comes after the controller call, so a refused command produces no output that looks
    // like success.
    Output(boost::algorithm::join(tokens, " "));
  } catch (const std::exception &e) {
    // The limit stays as it was; the caller learns that the value was refused.
    const std::string text = "TricolorExportCommand caught " + Tidings::RunTimeTypeName(typeid(e)) +
                             " '" + e.what() + "'";
    Log(Logger::LT_ERROR, text);
    SetException(Tidings::SensorControllerExceptions::InvalidArgumentNumber, text);
  } catch (...) {
    // Any other failure of the call: the setting stays as it was, and the caller learns so.
    const std::string text = "TricolorExportCommand caught a generic exception";
    Log(Logger::LT_ERROR, text);
    SetException(Tidings::SensorControllerExceptions::OtherExceptionNumber, text);
  }
}

// Works like TricolorExportCommand::Execute, with the else branch standing for --nsample or -n.
// The value is converted before the controller is called, so a bad one leaves the selection
// unchanged.
void TricolorSelectCommand::Execute() {
  SignalStarted();
  const std::string &option = tokens[1];
  try {
    if (iequals(option, "--time") || iequals(option, "-t"))
      controller.SetSelectTime(Whole("SELECT --time", tokens[2], 0, mostPeriods, " periods"));
    else if (iequals(option, "--distance") || iequals(option, "-d"))
      controller.SetSelectDistance(SelectDistance(tokens[2]));
    else
      controller.SetSelectSamples(Whole("SELECT --nsample", tokens[2], 0, INT32_MAX, " samples"));
    Output(boost::algorithm::join(tokens, " "));
  } catch (const std::exception &e) {
    const std::string text = "TricolorSelectCommand caught " + Tidings::RunTimeTypeName(typeid(e)) +
                             " '" + e.what() + "'";
    Log(Logger::LT_ERROR, text);
    SetException(Tidings::SensorControllerExceptions::InvalidArgumentNumber, text);
  } catch (...) {
    // Any other failure of the call: the setting stays as it was, and the caller learns so.
    const std::string text = "TricolorSelectCommand caught a generic exception";
    Log(Logger::LT_ERROR, text);
    SetException(Tidings::SensorControllerExceptions::OtherExceptionNumber, text);
  }
}

} // namespace Tricolor
} // namespace Brinewright
