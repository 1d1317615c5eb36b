/*
 * Copies and unpacks data files through shell commands, and decodes fixed-width timestamps.
 * PlainTextFile drives the file side: it copies the source to a temporary file, hands that copy's
 * name to DecompressedFile, which asks `file` for the type and unpacks into a second temporary
 * file when needed, and then opens a stream on the result. The constructors do no copying, so
 * Initialize must succeed before plainName or the stream is used. Commands go through RunCommand
 * when their status matters and through GetCmdOutput when their text does. DecodeTimestamp stands
 * apart and uses just the date helpers.
 */
#include "TarvoFramework/files/CommonFileUtilities.h"
#include "TarvoFramework/process/ProcessRunner.h"

#include "TarvoFramework/values/ShellQuote.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <sys/wait.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const unsigned tempFileAttempts = 10;
const char *const noTempFileText = "Failed to create temporary file";

bool IsLeapYear(long year) {
  // A century year counts only when 400 divides it: 2000 is a leap year, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table without a check.
int DaysInMonth(long year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long DaysSinceEpoch(long year, int month, int day) {
  // Years are counted from March, so that a leap day is the last day of its year; January and
  // February belong to the year before. 1970-01-01 goes on as year 1969, with era 4 and yearOfEra
  // 369.
  year -= month <= 2;
  // Division truncates toward zero, so a negative year is lowered by 399 first to round down: -1
  // gives -400 / 400 = -1, which keeps yearOfEra within 0 to 399.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const long yearOfEra = year - era * 400;
  // March is month 0 here and February month 11. January 1 gives (153 * 10 + 2) / 5 + 0 = 306, the
  // days from March 1 to it.
  const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468,
  // so the result is 0.
  return era * 146097 + dayOfEra - 719468;
}

// The value of count decimal digits at text[at]; false when one is not a digit.
bool ReadDigits(const std::string &text, std::string::size_type at, int count, long &value) {
  // The caller must make sure that text reaches to at + count, since the length is not checked
  // here. On false, value holds just the digits read so far.
  value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// A relative name that starts with "-" goes into commands as "./-..." so that no command
// takes it for an option.
std::string Argument(const std::string &name) {
  return CommonFileUtilities::QuotedFileName(name.compare(0, 1, "-") == 0 ? "./" + name : name);
}

} // namespace

std::string CommonFileUtilities::QuotedFileName(const std::string &name) {
  return ShellQuote(name, ShellQuoteStyle::DoubleQuotes);
}

bool CommonFileUtilities::RunCommand(const std::string &command, bool throwOnError) {
  // Copies and decompressions of a few megabytes: one that has not ended in ten minutes is stuck.
  const int status = ProcessRunner().RunShell(command, std::chrono::minutes(10)).waitStatus;
  // WEXITSTATUS has a meaning only after a normal exit, so a command ended by a signal must be
  // turned away first.
  if (status == -1 || !WIFEXITED(status)) {
    if (throwOnError)
      throw std::runtime_error("system() exited abnormally for command: " + command);
    return false;
  }
  // A shell that cannot find the program still exits normally, with status 127, so that case is
  // reported below with its number.
  const int exitStatus = WEXITSTATUS(status);
  if (exitStatus == 0)
    return true;
  if (throwOnError)
    throw std::runtime_error("system() failed with exit status " + std::to_string(exitStatus) +
                             " for command: " + command);
  return false;
}

bool CommonFileUtilities::MakeFileCopy(const std::string &source, const std::string &destination,
                                       bool throwOnError) {
  return RunCommand("cp " + Argument(source) + " " + Argument(destination), throwOnError);
}

std::string CommonFileUtilities::GetCmdOutput(const std::string &command, bool throwOnError) {
  ProcessRunner::Options options;
  options.bound = std::chrono::minutes(1); // a file type or a listing
  options.captureOutput = true;
  options.mergeStandardError = false;
  ProcessRunner::Result result = ProcessRunner().RunShell(command, options);
  // Only a command that did not start counts as a failure; after any other ending the caller gets
  // whatever was captured.
  if (result.ending == ProcessRunner::Ending::NotStarted) {
    if (throwOnError)
      throw std::runtime_error("Failed popen() for command: " + command);
    return std::string();
  }
  return std::move(result.output);
}

std::string CommonFileUtilities::DecompressFile(const std::string &source,
                                                const std::string &destination, bool throwOnError) {
  if (source.empty() || destination.empty())
    return std::string();
  const std::string quotedSource = Argument(source);
  // With -b the description leaves out the file name; otherwise a plain file called "gzip.txt"
  // would match the search below.
  const std::string type = GetCmdOutput("file -b " + quotedSource, throwOnError);
  std::string command;
  if (type.find("bzip2") != std::string::npos)
    command = "bzcat " + quotedSource;
  else if (type.find("gzip") != std::string::npos)
    command = "gzip -dc " + quotedSource; // Debian has no gzcat
  else
    return source;
  // The shell creates or empties destination before the tool runs, and a failed run can leave part
  // of the content there; the empty result keeps the caller from reading it.
  return RunCommand(command + " >" + Argument(destination), throwOnError) ? destination
                                                                          : std::string();
}

// tempName is set from tempFile, so tempFile must stay declared before it in the class.
TempCopiedFile::TempCopiedFile(const std::string &sourceName)
    : sourceName(sourceName), tempFile(tempFileAttempts),
      tempName(tempFile.IsOpen() ? tempFile.GetName() : std::string()) {}

bool TempCopiedFile::Initialize(bool throwOnError) {
  if (!tempFile.IsOpen()) {
    if (throwOnError)
      throw std::runtime_error(noTempFileText);
    return false;
  }
  tempFile.Close();
  // Throwing is off here so that the message below can name both files instead of the command.
  if (CommonFileUtilities::MakeFileCopy(sourceName, tempName, false))
    return true;
  if (throwOnError)
    throw std::runtime_error("Failed to copy original file name (" + sourceName +
                             ") to temp file (" + tempName + ")");
  return false;
}

DecompressedFile::DecompressedFile(const std::string &sourceName)
    : sourceName(sourceName), tempFile(tempFileAttempts),
      tempName(tempFile.IsOpen() ? tempFile.GetName() : std::string()) {}

bool DecompressedFile::Initialize(bool throwOnError) {
  if (!tempFile.IsOpen()) {
    if (throwOnError)
      throw std::runtime_error(noTempFileText);
    return false;
  }
  tempFile.Close();
  try {
    // Throwing is on whatever the caller chose: a failed decompression would otherwise give empty
    // text and be reported as success. The handler turns the exception into false for callers that
    // want no throw.
    plainName = CommonFileUtilities::DecompressFile(sourceName, tempName, true);
    return true;
  } catch (const std::exception &) {
    if (throwOnError)
      throw;
    return false;
  }
}

// copy is declared before decompressed, so its tempName is already set here. Decompression
// therefore works on the private copy, and for an uncompressed source plainName is the name of
// that copy.
PlainTextFile::PlainTextFile(const std::string &sourceName)
    : copy(sourceName), decompressed(copy.tempName) {}

bool PlainTextFile::Initialize(bool throwOnError) {
  // The order matters: decompressed reads the file that copy.Initialize fills, and a failed copy
  // stops the chain before it.
  if (!copy.Initialize(throwOnError) || !decompressed.Initialize(throwOnError))
    return false;
  stream.open(decompressed.plainName, std::ios::in | std::ios::binary);
  if (stream.is_open())
    return true;
  if (throwOnError)
    throw std::runtime_error("Failed to open plain text file (" + decompressed.plainName + ")");
  return false;
}

long DecodeTimestamp(const std::string &text, std::string::size_type position) {
  // The position is compared first because the sizes are unsigned: past the end, the subtraction
  // would wrap to a huge number and pass the length test.
  if (position > text.size() || text.size() - position < 14)
    return -1;
  long year, month, day, hour, minute, second;
  if (!ReadDigits(text, position, 4, year) || !ReadDigits(text, position + 4, 2, month) ||
      !ReadDigits(text, position + 6, 2, day) || !ReadDigits(text, position + 8, 2, hour) ||
      !ReadDigits(text, position + 10, 2, minute) || !ReadDigits(text, position + 12, 2, second))
    return -1;
  // The month is tested before DaysInMonth uses it. Values made of digits cannot be negative, so
  // the time fields need no lower bound. 20230229000000 fails, as day 29 is above 28.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, static_cast<int>(month)) ||
      hour > 23 || minute > 59 || second > 59)
    return -1;
  // For 19700102000001 this is 1 * 86400 + 1 = 86401.
  const long seconds =
      DaysSinceEpoch(year, static_cast<int>(month), static_cast<int>(day)) * 86400 + hour * 3600 +
      minute * 60 + second;
  // 2038-01-01 00:00:00 is the last time accepted.
  const long latest = DaysSinceEpoch(2038, 1, 1) * 86400;
  // latest is 24837 * 86400 = 2145916800, which still fits a signed 32-bit number.
  if (seconds < 0 || seconds > latest)
    return -1;
  return seconds;
}

} // namespace TarvoFramework
} // namespace Brinewright
