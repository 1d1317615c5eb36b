#include "PlaybackContext.h"

#include "TarvoFramework/concurrency/TZTools.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/lexical_cast.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace Brinewright {
namespace Fixreplay {

using TarvoFramework::TZTools;

namespace {

std::string ChecksumSuffix(const std::string &body) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "*%02X", TarvoFramework::NMEAChecksum(body));
  return digits;
}

std::string HourMinuteSecond(const tm &utc) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d.00", utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

time_t Now() {
  return std::time(nullptr);
}

} // namespace

PlaybackContext::PlaybackContext(int masterFd, std::istream &file, bool intervalGiven, int interval)
    : masterFd(masterFd), file(file), intervalGiven(intervalGiven), interval(interval) {}

void PlaybackContext::RunFile() {
  const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad())
    throw std::runtime_error("Reading the input file failed");
  if (content.empty())
    throw std::runtime_error("Input file is empty");
  const TarvoFramework::ByteArray bytes(content.begin(), content.end());

  FixwatchLib::NMEAParser::Connection connection = parser.SubscribeSentenceEvents(
      [this](FixwatchLib::NMEAParser &source, const std::string &sentence, const Fields &fields) {
        ParsedSentenceHandler(source, sentence, fields);
      });
  for (;;) {
    const int before = written;
    parser.Feed(bytes);
    if (written == before)
      throw std::runtime_error("Input file contains no parsable sentence sets");
    // A sentence cut off at the end of the file must not run into the next pass.
    parser.Reset();
  }
}

void PlaybackContext::ParsedSentenceHandler(FixwatchLib::NMEAParser &, const std::string &sentence,
                                            const Fields &received) {
  const Fields fields = received;
  if (fields.empty() || fields[0].size() != 5)
    return;
  const std::string type = fields[0].substr(2);
  std::string output;

  if (lastFileTime == 0) {
    // Nothing goes out before the first time sentence gives the pace.
    if (type != "ZDA")
      return;
    DecomposeTimeSentence(fields, lastFileTime);
    lastOutputTime = Now();
    ComposeTimeSentence(lastOutputTime, output);
  } else if (type == "ZDA") {
    time_t fileTime = 0;
    DecomposeTimeSentence(fields, fileTime);
    long wait = 1;
    if (fileTime > lastFileTime)
      wait = intervalGiven && interval != 0 ? interval : static_cast<long>(fileTime - lastFileTime);
    lastFileTime = fileTime;
    std::this_thread::sleep_for(std::chrono::seconds(wait));
    lastOutputTime = Now();
    ComposeTimeSentence(lastOutputTime, output);
  } else if (type == "GGA") {
    UpdatePositionTimeField(lastOutputTime, fields, output);
  } else if (type == "VTG") {
    output = sentence;
  } else {
    return;
  }
  Write(output);
}

void PlaybackContext::Write(const std::string &output) {
  const std::string line = "$" + output + "\r\n";
  const ssize_t count = ::write(masterFd, line.data(), line.size());
  if (count < 0 || static_cast<std::size_t>(count) != line.size()) {
    const int error = count < 0 ? errno : EIO;
    throw std::runtime_error("Reporting resulting failed with error#" + std::to_string(error) +
                             " '" + TarvoFramework::GetErrorDescription(error) + "'");
  }
  ++written;
}

void PlaybackContext::DecomposeTimeSentence(const Fields &fields, time_t &time) {
  if (fields.size() < 5)
    throw std::runtime_error("Time sentence " + fields[0] + " has " +
                             std::to_string(fields.size()) + " fields, at least 5 are needed");
  const int hhmmss = boost::lexical_cast<int>(fields[1].substr(0, 6));
  const int day = boost::lexical_cast<int>(fields[2]);
  const int month = boost::lexical_cast<int>(fields[3]);
  const int year = boost::lexical_cast<int>(fields[4]);
  time = TZTools::UTCToLocal(year, month, day, hhmmss / 10000, (hhmmss / 100) % 100, hhmmss % 100);
}

void PlaybackContext::ComposeTimeSentence(time_t time, std::string &text) {
  const tm utc = TZTools::TimeToUTC(time);
  char date[32];
  std::snprintf(date, sizeof date, ",%02d,%02d,%04d,,", utc.tm_mday, utc.tm_mon + 1,
                utc.tm_year + 1900);
  const std::string body = "GPZDA," + HourMinuteSecond(utc) + date;
  text = body + ChecksumSuffix(body);
}

void PlaybackContext::UpdatePositionTimeField(time_t time, const Fields &fields,
                                              std::string &text) {
  const std::string stamp = HourMinuteSecond(TZTools::TimeToUTC(time));
  std::string body;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0)
      body += ',';
    body += i == 1 ? stamp : fields[i];
  }
  text = body + ChecksumSuffix(body);
}

} // namespace Fixreplay
} // namespace Brinewright
