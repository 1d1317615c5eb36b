/*
 * Builds input for the magnetometer tests and catches what the tested code sends out. One helper
 * lays out a fixed-column data record whose fields can be varied one at a time, another unpacks
 * bzip2 data for comparison as text, and a recording alarm sink stores alarms behind a mutex for a
 * test to read afterwards.
 */
#pragma once

#include "AlarmSink.h"

#include "TarvoTesting/RecordingLogger.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Magnetometer {
namespace Testing {

using Brinewright::Testing::RecordingLogger;

// The bzip2-compressed bytes decompressed.
inline std::string Bunzip2(const std::string &compressed) {
  std::istringstream in(compressed);
  boost::iostreams::filtering_istream decompressed;
  // The filter goes in before the source: pushing the source completes the chain, and nothing can
  // be added behind it.
  decompressed.push(boost::iostreams::bzip2_decompressor());
  decompressed.push(in);
  std::ostringstream out;
  boost::iostreams::copy(decompressed, out);
  return out.str();
}

// Keeps every alarm sent.
class RecordingAlarmSink : public AlarmSink {
public:
  struct Alarm {
    alarmTypes type;
    double latitude;
    double longitude;
    int number;
    std::string text;
  };

  void sendAlarmWithType(alarmTypes type, double latitude, double longitude, int alarmNumber,
                         const std::string &text) override {
    std::lock_guard<std::mutex> guard(alarmsMutex);
    alarms.push_back(Alarm{type, latitude, longitude, alarmNumber, text});
  }

  // Returns a copy made under the lock, so a test can walk the list while another thread still
  // sends alarms.
  std::vector<Alarm> Alarms() const {
    std::lock_guard<std::mutex> guard(alarmsMutex);
    return alarms;
  }

private:
  mutable std::mutex alarmsMutex;
  std::vector<Alarm> alarms;
};

// A 69-character data record with the given columns; the blanks between
// columns are where the instrument puts nothing the driver reads.
inline std::string
MakeRecord(const std::string &date = "14.123", const std::string &time = "01:02:03.4",
           const std::string &field = "52123.4567", const std::string &strength = "123",
           const std::string &depth = "012.34", const std::string &leak = "0",
           const std::string &measurement = "0250", const std::string &quality = "99",
           const std::string &flags = "    ") {
  std::string record(69, ' ');
  record[0] = '*';
  // Each value must have exactly the width it replaces, or the columns after it shift: a
  // 5-character date would leave a record of 68 characters.
  record.replace(1, 6, date);
  record[7] = '/';
  record.replace(8, 10, time);
  record.replace(21, 10, field);
  record.replace(34, 3, strength);
  record.replace(40, 6, depth);
  record.replace(50, 1, leak);
  record.replace(52, 4, measurement);
  record.replace(61, 2, quality);
  record.replace(64, 4, flags);
  return record;
}

} // namespace Testing
} // namespace Magnetometer
} // namespace Brinewright
