#pragma once

#include "TarvoFramework/logging/Logger.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright::Testing {

// What a line of the log's budget says was left out, in lines and bytes ("Log budget: left out
// <n> lines (<b> bytes) of ..."); none for other lines.
inline std::pair<std::uint64_t, std::uint64_t> LeftOutByBudget(const std::string &line) {
  const std::string start = "Log budget: left out ";
  const std::size_t at = line.find(start);
  if (at == std::string::npos)
    return {0, 0};
  char *end = nullptr;
  const char *lines = line.c_str() + at + start.size();
  const std::uint64_t count = std::strtoull(lines, &end, 10);
  const std::size_t open = line.find('(', static_cast<std::size_t>(end - line.c_str()));
  if (end == lines || open == std::string::npos)
    return {0, 0};
  return {count, std::strtoull(line.c_str() + open + 1, nullptr, 10)};
}

// Whether the line is one of the log budget's own.
inline bool IsBudgetLine(const std::string &line) {
  return line.find("Log budget: ") != std::string::npos;
}

// A logger that keeps every line written to it, with its level, for tests
// that check what was logged. Every level passes; the log's budget only when asked for.
// Formatted text is kept apart, as it is (Raw): the program's loggers write it without header
// or line end, so it is no line of the log.
class RecordingLogger : public TarvoFramework::Logger {
public:
  typedef std::pair<LogType, std::string> Line;
  // Applied, lines pass the budget as in a program's log, each costing its text and a line
  // end.
  enum class Budget { None, Applied };

  explicit RecordingLogger(Budget budget = Budget::None)
      : Logger(budget == Budget::Applied ? Budgeting::Applied : Budgeting::None) {}
  ~RecordingLogger() override { EndEpisodes(); }

  bool LogEnabled(LogType) const override { return true; }
  void SetLevel(LogType) override {}

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> guard(linesMutex);
    return lines;
  }
  // The lines of one level.
  std::vector<std::string> Lines(LogType type) const {
    std::vector<std::string> result;
    for (const Line &line : Lines())
      if (line.first == type)
        result.push_back(line.second);
    return result;
  }
  // The lines of one level that contain the text.
  std::vector<std::string> Matching(LogType type, const std::string &text) const {
    std::vector<std::string> result;
    for (const std::string &line : Lines(type))
      if (line.find(text) != std::string::npos)
        result.push_back(line);
    return result;
  }
  bool Contains(LogType type, const std::string &text) const {
    return !Matching(type, text).empty();
  }
  // Lines of any level that contain the text.
  std::size_t Count(const std::string &text) const {
    std::size_t count = 0;
    for (const Line &line : Lines())
      count += line.second.find(text) != std::string::npos;
    return count;
  }
  // What the budget's end lines say was left out, in lines and bytes.
  std::pair<std::uint64_t, std::uint64_t> LeftOut() const {
    std::pair<std::uint64_t, std::uint64_t> total{0, 0};
    for (const Line &line : Lines()) {
      const auto counted = LeftOutByBudget(line.second);
      total.first += counted.first;
      total.second += counted.second;
    }
    return total;
  }
  // The bytes of the lines that passed, as the budget counts them, its own lines aside.
  std::uint64_t LoggedBytes() const {
    std::uint64_t bytes = 0;
    for (const Line &line : Lines())
      if (!IsBudgetLine(line.second))
        bytes += line.second.size() + 1;
    return bytes;
  }
  // Every line with its level, for failure messages.
  std::string Dump() const {
    std::string all;
    for (const Line &line : Lines())
      all += std::to_string(line.first) + ": " + line.second + "\n";
    return all;
  }
  // The formatted text written, run together as in a program's log.
  std::string Raw() const {
    std::lock_guard<std::mutex> guard(linesMutex);
    return raw;
  }

protected:
  std::string ComposeLine(LogType, const char *text) const override {
    return std::string(text) + "\n";
  }
  void WriteLine(LogType type, const char *text, const std::string &, bool) override {
    std::lock_guard<std::mutex> guard(linesMutex);
    lines.emplace_back(type, text);
  }
  std::string ComposeFormatted(LogType, const char *text) const override { return text; }
  void WriteFormatted(LogType, const char *, const std::string &written) override {
    std::lock_guard<std::mutex> guard(linesMutex);
    raw += written;
  }

private:
  mutable std::mutex linesMutex;
  std::vector<Line> lines;
  std::string raw;
};

} // namespace Brinewright::Testing
