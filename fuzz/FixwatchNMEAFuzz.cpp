// The NMEA parser over whatever a GPS line may carry, fed whole and in two pieces, with the
// field conversions the event source applies to every parsed sentence. A date and time that
// convert must be the very instant their fields name: nothing impossible is normalised into
// some other day on its way to the clock.
#include "FixwatchLib/GPSConversions.h"
#include "FixwatchLib/NMEAParser.h"
#include "FuzzRequire.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <stdexcept>

using namespace Brinewright;
using Brinewright::Fuzzing::Require;

namespace {

void CheckInstant(const timeval &t, int year, int month, int day, double packedTime) {
  std::tm utc{};
  const std::time_t seconds = t.tv_sec;
  Require(gmtime_r(&seconds, &utc) != nullptr);
  const long whole = static_cast<long>(packedTime);
  Require(utc.tm_year + 1900 == year && utc.tm_mon + 1 == month && utc.tm_mday == day);
  Require(utc.tm_hour == whole / 10000 && utc.tm_min == whole / 100 % 100 &&
          utc.tm_sec == whole % 100);
  Require(t.tv_usec >= 0 && t.tv_usec < 1000000);
}

void CheckZDA(const FixwatchLib::NMEAParser::Fields &f) {
  timeval t;
  try {
    FixwatchLib::ConvertTime(f[4], f[3], f[2], f[1], t, "ZDA");
  } catch (const std::runtime_error &) {
    return;
  }
  int y = 0, m = 0, d = 0;
  double time = 0;
  Require(FixwatchLib::DoCast(f[4], y, "y", "ZDA", false) &&
          FixwatchLib::DoCast(f[3], m, "m", "ZDA", false) &&
          FixwatchLib::DoCast(f[2], d, "d", "ZDA", false) &&
          FixwatchLib::DoCast(f[1], time, "t", "ZDA", false));
  CheckInstant(t, y, m, d, time);
}

void CheckRMC(const FixwatchLib::NMEAParser::Fields &f) {
  timeval t;
  try {
    FixwatchLib::ConvertTime(f[2], f[1], t, "RMC");
  } catch (const std::runtime_error &) {
    return;
  }
  int date = 0;
  double time = 0;
  Require(FixwatchLib::DoCast(f[2], date, "d", "RMC", false) &&
          FixwatchLib::DoCast(f[1], time, "t", "RMC", false));
  CheckInstant(t, 2000 + date % 100, date / 100 % 100, date / 10000, time);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const TarvoFramework::ByteArray bytes(data, size);
  const unsigned maxLength = size > 0 ? 20 + data[0] % 200 : 80;
  const FixwatchLib::NMEAParser::BulkParsed whole(bytes, maxLength);

  FixwatchLib::NMEAParser parser(maxLength);
  std::size_t sentences = 0;
  auto connection =
      parser.SubscribeSentenceEvents([&](FixwatchLib::NMEAParser &, const std::string &,
                                         const FixwatchLib::NMEAParser::Fields &f) {
        ++sentences;
        double d;
        int i;
        unsigned u;
        for (const std::string &field : f) {
          FixwatchLib::DoCast(field, d, "d", "XXX", false);
          FixwatchLib::DoCast(field, i, "i", "XXX", false);
          FixwatchLib::DoCast(field, u, "j", "XXX", false);
        }
        if (f.size() >= 5)
          CheckZDA(f);
        if (f.size() >= 3)
          CheckRMC(f);
      });
  const std::size_t half = size / 2;
  parser.Feed(TarvoFramework::ByteArray(data, half));
  parser.Feed(TarvoFramework::ByteArray(data + half, size - half));
  // The pieces of one stream give what the whole gives.
  if (sentences != whole.sentences.size())
    __builtin_trap();
  return 0;
}
