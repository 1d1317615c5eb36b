// Whatever arrives on the magnetometer's line is either taken or refused with
// the parser's own exceptions; nothing crashes, hangs or grows without bound.
#include "FuzzRequire.h"
#include "MagnetometerCodec.h"
#include "MagnetometerData.h"
#include "MagnetometerDataFilter.h"
#include "MagnetometerTimeComponents.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <cstdio>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brinewright::Magnetometer;
using Brinewright::Fuzzing::Require;

namespace {

void ParseRecord(const std::string &text) {
  try {
    const MagnetometerData record(text);
    std::vector<std::string> fields;
    record.getStringVector(fields);
    Require(fields.size() == 12);
    Require(record.isInitialized());
  } catch (const std::out_of_range &) {
    Require(text.size() < 67);
  } catch (const boost::bad_lexical_cast &) {
  }
}

void ClassifyLines(const std::string &bytes) {
  MagnetometerLineClassifier classifier(69);
  std::vector<MagnetometerLineClassifier::Item> items;
  const std::size_t half = bytes.size() / 2;
  classifier.Feed(bytes.substr(0, half), items);
  classifier.Feed(bytes.substr(half), items);
  for (const auto &item : items) {
    Require(!item.text.empty() || item.kind == MagnetometerLineClassifier::Item::Garbled);
    Require(item.text.find('\0') == std::string::npos);
    Require(item.text.find('\r') == std::string::npos && item.text.find('\n') == std::string::npos);
    if (item.kind != MagnetometerLineClassifier::Item::DataRecord)
      continue;
    Require(item.text.size() == 69 && item.text[0] == '*');
    // Parsed where classified: the columns of this very text, or the parser's own exception.
    try {
      Require(item.Record().getRawMessage() == item.text);
    } catch (const boost::bad_lexical_cast &) {
    }
  }
}

void ReadClock(const std::string &text) {
  try {
    MagnetometerTimeComponents time(text);
    Require(time.ToString().size() == 11);
  } catch (const std::invalid_argument &) {
  } catch (const boost::bad_lexical_cast &) {
  }
  if (text.size() >= 6)
    MagnetometerData::getTime(text.substr(0, 6), text.substr(6));
}

// Records at times that step by the input's bytes, through every filter type.
void Filter(const std::uint8_t *data, std::size_t size) {
  static const MagnetometerDataFilter filter;
  std::list<MagnetometerData> records;
  long second = 40000;
  for (std::size_t i = 0; i < size && i < 200; ++i) {
    second += static_cast<std::int8_t>(data[i]) % 8;
    if (second < 0 || second >= 86400)
      break;
    char text[80];
    std::snprintf(text, sizeof text,
                  "*14.123/%02ld:%02ld:%02ld.0   %010.4f   123   012.34    0 0250     99 %c    ",
                  second / 3600, (second / 60) % 60, second % 60, 50000.0 + data[i],
                  (data[i] & 0x80) ? 'W' : ' ');
    records.emplace_back(std::string(text));
  }
  for (int type = 0; type <= 3; ++type) {
    MagnetometerData out;
    filter.filterMagneticFieldData(91, records, type, 1399075200 + second, out);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The filter reports on standard output; the fuzzer reports on standard error.
  Require(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  ParseRecord(text);
  ClassifyLines(text);
  ReadClock(text);
  Filter(data, size);
  return 0;
}
