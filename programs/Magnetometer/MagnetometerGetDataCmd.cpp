/*
 * Answers a request for one minute of stored records. Parse recognises the command line and turns
 * the selection into a time range; Execute fetches the records of that range from the controller,
 * has Convert pass them through a shell pipeline between two temporary files, and hands the result
 * to the output formatter. Bad arguments throw out of Parse, before a command exists, while
 * standard exceptions during the fetch or the conversion become the command's recorded exception.
 */
#include "MagnetometerGetDataCmd.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/files/TempFile.h"
#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/ShellQuote.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <typeinfo>

namespace Brinewright {
namespace Magnetometer {

namespace {

const char *const recordType = "RAW";
// Names drawn for each temporary file before giving up.
const unsigned temporaryFileAttempts = 10;

// The minute that starts at the selection yyyymmddHHMM (UTC).
TarvoFramework::TimeRange MinuteOf(const std::string &selection) {
  using namespace boost::gregorian;
  using namespace boost::posix_time;
  // With the seconds added below, the text is 14 characters long, so the cuts at 0 and 8 give a
  // date of 8 characters and a clock of 6.
  if (selection.size() != 12)
    throw std::invalid_argument("Time selection expected to be in yyyymmddHHMM format");
  const std::string text = selection + "00";
  date day;
  time_duration timeOfDay;
  try {
    day = from_undelimited_string(text.substr(0, 8));
    const std::string clock = text.substr(8);
    // Minutes over 59 carry into the hour, as boost counts them.
    timeOfDay = TarvoFramework::AllDigits(clock)
                    ? time_duration(std::stoi(clock.substr(0, 2)), std::stoi(clock.substr(2, 2)),
                                    std::stoi(clock.substr(4, 2)))
                    : duration_from_string(clock);
  } catch (const std::exception &e) {
    // An impossible date is the caller's to mend, as every other bad selection.
    throw std::invalid_argument("Time selection '" + selection +
                                "' is no date and time yyyymmddHHMM (UTC): " + e.what());
  }
  if (day < date(1970, 1, 1))
    throw std::invalid_argument("Dates before 1970 are not supported");
  // The last day accepted is 31 December 2037, which keeps the seconds computed below under 2^31,
  // a count reached on 19 January 2038.
  if (day >= date(2038, 1, 1))
    throw std::invalid_argument("Dates after 2037 are not supported");
  if (day.is_special() || timeOfDay.is_special())
    throw std::invalid_argument("Special time values are not supported");
  // A clock made of digits alone cannot be negative; a sign can come in only through
  // duration_from_string.
  if (timeOfDay.is_negative())
    throw std::invalid_argument("Negative times of day are not supported");
  // Catches what the carry of minutes produces: 2299 counts as 23:39 and passes, while 2360
  // becomes 24:00, or 86400 seconds, and is refused.
  if (timeOfDay.total_seconds() > 86399)
    throw std::invalid_argument("Times of day over 24 hours are not supported");
  // For 197001020003 this is 1 day x 86400 + 180 = 86580, and the range runs from 86580 to 86639.
  const long start =
      (day - date(1970, 1, 1)).days() * 86400L + static_cast<long>(timeOfDay.total_seconds());
  return TarvoFramework::TimeRange(start, start + 59, true);
}

// Gives the bytes unaltered, zero bytes included, since they may be bzip2 output; an empty file
// gives an empty string.
std::string ReadWholeFile(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  if (!in)
    throw std::runtime_error("Failed to open temporary file for reading");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw std::runtime_error("Failed to read temporary file");
  return content;
}

} // namespace

// The logger is kept by reference and must outlive the command; the command line and the range are
// copies.
MagnetometerGetDataCmd::MagnetometerGetDataCmd(MagnetometerControllerBase0 &controller,
                                               const std::string &commandLine,
                                               const TarvoFramework::TimeRange &range,
                                               bool compress, TarvoFramework::Logger &logger)
    : MagnetometerConcreteCommand(controller), commandLine(commandLine), logger(logger),
      range(range), compress(compress) {}

MagnetometerCommandPtr MagnetometerGetDataCmd::Parse(
    const std::string &keyword, const std::string &verb, MagnetometerControllerBase0 &controller,
    const TarvoFramework::CmdLineParser &parser, ParsingContext &, TarvoFramework::Logger &logger) {
  using boost::algorithm::iequals;
  // The count is tested first, so that the first two tokens exist when they are compared.
  if (parser.Count() < 2 || !iequals(parser[0], keyword) || !iequals(parser[1], verb))
    return MagnetometerCommandPtr();
  std::string selection;
  bool compress = false;
  // The option counts only when a fourth token follows. With three tokens "--bzip2" is taken as
  // the selection, and MinuteOf refuses it for its 7 characters.
  if (parser.Count() == 4 && iequals(parser[2], "--bzip2")) {
    selection = parser[3];
    compress = true;
  } else if (parser.Count() > 3) {
    throw std::invalid_argument("Too many arguments");
  } else if (parser.Count() < 3) {
    throw std::invalid_argument("Not enough arguments");
  } else {
    selection = parser[2];
  }
  return boost::make_shared<MagnetometerGetDataCmd>(controller, parser.GetOriginalCmdLine(),
                                                    MinuteOf(selection), compress, logger);
}

void MagnetometerGetDataCmd::Execute() {
  SignalStarted();
  try {
    const std::string records = controller.GetData(recordType, range);
    // Tested before the conversion, because bzip2 turns even empty input into a few bytes of
    // output.
    if (records.empty())
      throw NoDataReturned("No data returned for range " + range.ToString() + "\n");
    const std::string converted = Convert(records);
    // Without a formatter the records are still fetched and converted, but the result goes
    // nowhere.
    if (outputFormatter)
      outputFormatter->AppendOutput(converted);
  } catch (const NoDataReturned &noData) {
    // This handler has to stand before the one for std::exception, from which NoDataReturned
    // derives, or an empty minute would be recorded as a failure. The message goes out as plain
    // text even when compression was asked for.
    if (outputFormatter)
      outputFormatter->AppendOutput(std::string(noData.what()));
  } catch (const std::exception &e) {
    // Since e is a reference to a polymorphic type, typeid names the type that was thrown, not
    // std::exception.
    SetException(Tidings::SensorControllerExceptions::NotReadyNumber,
                 "Caught exception while in GetData: " + Tidings::RunTimeTypeName(typeid(e)) +
                     " '" + e.what() + "'");
  }
}

// The pipeline has sed append a carriage return to each line, so "1,2" LF becomes "1,2" CR LF, and
// then compresses the text if asked.
std::string MagnetometerGetDataCmd::Convert(const std::string &records) const {
  // Both files are removed when they go out of scope, whatever happens.
  TarvoFramework::TempFile input(temporaryFileAttempts);
  TarvoFramework::TempFile output(temporaryFileAttempts);
  if (!input.IsOpen() || !output.IsOpen())
    throw std::runtime_error("Failed to create temporary file");
  // Both files are closed before the shell runs, as from here on they are used by name: sed reads
  // the one and the redirection writes the other.
  input.Write(TarvoFramework::ByteArray(records.begin(), records.end()));
  input.Close();
  output.Close();

  // Only fixed text and the quoted temporary names reach the shell.
  const std::string command = "sed 's/$/\\r/g' < " + QuotedFileName(input.GetName()) +
                              (compress ? " | bzip2 > " : " > ") + QuotedFileName(output.GetName());
  {
    // The block ends the lock on the log before the shell starts, so that it is not held during a
    // conversion that may take minutes.
    TarvoFramework::Logger::Locked log(logger);
    log->debugStream << "MagnetometerGetDataCmd running: " << command << std::endl;
  }
  // A few days of records convert in seconds.
  const int status =
      TarvoFramework::ProcessRunner().RunShell(command, std::chrono::minutes(5)).waitStatus;
  // -1 (no shell could be run) is no exit status either.
  if (status == -1 || !WIFEXITED(status))
    throw std::runtime_error("system() exited abnormally for command: " + command);
  if (WEXITSTATUS(status) != 0)
    throw std::runtime_error("system() failed with exit status " +
                             std::to_string(WEXITSTATUS(status)) + " for command: " + command);
  // The content is read while output is still in scope, since leaving the function removes the
  // file.
  return ReadWholeFile(output.GetName());
}

std::string MagnetometerGetDataCmd::QuotedFileName(const std::string &fileName) {
  if (fileName.empty())
    return std::string();
  return TarvoFramework::ShellQuote(fileName, TarvoFramework::ShellQuoteStyle::DoubleQuotes);
}

} // namespace Magnetometer
} // namespace Brinewright
