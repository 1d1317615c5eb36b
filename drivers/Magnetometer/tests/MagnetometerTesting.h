/*
 * Test doubles that store what the driver logs and which alarms it sends, plus a builder for
 * instrument records to feed it. Both doubles append under a mutex and let a test read the result
 * through const methods that take the same mutex, so the code under test may log or send alarms
 * from another thread.
 */
#pragma once

#include "AlarmSink.h"

#include "TarvoFramework/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Magnetometer {
namespace Testing {

// Keeps every line logged, for tests that check what was said.
class RecordingLogger : public TarvoFramework::Logger {
public:
  void Write(LogType type, const char *text) override {
    std::lock_guard<std::mutex> guard(linesMutex);
    lines.emplace_back(type, text);
  }
  void Format(LogType type, const char *format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    FormatV(type, format, arguments);
    va_end(arguments);
  }
  // Formats into a fixed buffer, so a line longer than 1023 characters is kept only up to there.
  // The lock is left to Write: std::mutex is not recursive, and taking it here as well would
  // deadlock.
  void FormatV(LogType type, const char *format, va_list arguments) override {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    Write(type, text);
  }
  // Reports every level as enabled, so code that asks before it logs still has its lines recorded.
  bool LogEnabled(LogType) const override { return true; }
  void SetLevel(LogType) override {}

  // The type must be equal, while text may stand anywhere in the line.
  bool Contains(LogType type, const std::string &text) const {
    std::lock_guard<std::mutex> guard(linesMutex);
    for (const auto &line : lines)
      if (line.first == type && line.second.find(text) != std::string::npos)
        return true;
    return false;
  }
  // Counts lines of any type, not occurrences: a line "retry, retry" adds one for "retry".
  std::size_t Count(const std::string &text) const {
    std::lock_guard<std::mutex> guard(linesMutex);
    std::size_t count = 0;
    for (const auto &line : lines)
      if (line.second.find(text) != std::string::npos)
        ++count;
    return count;
  }

  // Every line, for failure messages.
  std::string Dump() const {
    std::lock_guard<std::mutex> guard(linesMutex);
    std::string all;
    for (const auto &line : lines)
      all += line.second + "\n";
    return all;
  }

private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex linesMutex;
  std::vector<std::pair<LogType, std::string>> lines;
};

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

  // Returns a copy, so a test can walk through it while further alarms arrive.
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
  // Each replace overwrites a fixed column, for example time at offsets 8 to 17 and depth at 40 to
  // 45. An argument must have exactly the width of its column: a shorter or longer one shifts
  // everything behind it and changes the length of 69.
  std::string record(69, ' ');
  record[0] = '*';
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
