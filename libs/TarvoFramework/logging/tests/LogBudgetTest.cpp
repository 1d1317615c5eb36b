#include "TarvoFramework/logging/LogBudget.h"
#include "TarvoFramework/logging/Logger.h"

#include "TarvoTesting/RecordingLogger.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Brinewright::TarvoFramework;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

typedef LogBudget::Clock Clock;

// A logger with the budget, on a clock that only the test moves.
struct BudgetedLogger {
  BudgetedLogger() {
    logger.SetBudgetClock([this] { return now; });
  }
  // The lines the budget wrote itself.
  std::vector<std::string> Notices() const {
    std::vector<std::string> notices;
    for (const auto &line : logger.Lines())
      if (Brinewright::Testing::IsBudgetLine(line.second))
        notices.push_back(line.second);
    return notices;
  }

  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  Brinewright::Testing::RecordingLogger logger{
      Brinewright::Testing::RecordingLogger::Budget::Applied};
};

// A text of `bytes` bytes in the log (with its line end) that begins with `beginning` and a
// number.
std::string Text(const std::string &beginning, std::size_t number, std::size_t bytes) {
  std::string text = beginning + " " + std::to_string(number) + ": ";
  text.resize(std::max(text.size(), bytes - 1), 'x');
  return text;
}

// Lines of one kind fed at a steady pace.
struct Feed {
  std::string beginning;
  Logger::LogType type;
  std::size_t bytes; // of each line in the log
  Clock::duration gap;
  bool allPass; // every line of this feed must reach the log
};

// The gap between lines of `bytes` that gives `bytesPerSecond`.
Clock::duration Gap(std::size_t bytes, std::uint64_t bytesPerSecond) {
  return std::chrono::nanoseconds(bytes * 1000000000ull / bytesPerSecond);
}

std::uint64_t Most(const LogBudget::Rate &rate, Clock::duration span) {
  return rate.burstBytes +
         rate.bytesPerSecond * std::chrono::duration_cast<milliseconds>(span).count() / 1000;
}

TEST(LogBudgetTest, NoFloodGrowsALogByMoreThanOneMegabyteAMinute) {
  EXPECT_LE(LogBudget::MostBytes(seconds(60)), 1000000u);
}

TEST(LogBudgetTest, LinesPassWithinTheBudgetAndTheRestIsCounted) {
  const auto source = LogBudget::sourceRate.bytesPerSecond;
  const auto program = LogBudget::programRate.bytesPerSecond;
  struct Case {
    const char *name;
    std::vector<Feed> feeds;
    Clock::duration span;
    bool leftOut;            // whether any line is left out
    std::uint64_t mostBytes; // in the log over the span, the budget's lines aside
  };
  const Clock::duration tenMinutes = std::chrono::minutes(10);
  const Case cases[] = {
      {"below the budget: a 4 Hz instrument",
       {{"Sample", Logger::LT_DEBUG, 200, milliseconds(250), true}},
       tenMinutes,
       false,
       UINT64_MAX},
      // What the GPS listener writes at its default level at 1 Hz with 13 sentences a burst,
      // its busiest normal running: 6.4 KB a second.
      {"normal running of the busiest program",
       {{"Sentence", Logger::LT_DEBUG, 150, milliseconds(1000) / 13, true},
        {"ConvertPositionValue", Logger::LT_DEBUG, 70, milliseconds(250), true},
        {"Formed GPS event", Logger::LT_NOTICE, 1400, seconds(1), true},
        {"ForwardEvent", Logger::LT_DEBUG, 1400, seconds(1), true},
        {"Sample set", Logger::LT_NOTICE, 1400, seconds(1), true}},
       tenMinutes,
       false,
       UINT64_MAX},
      {"at a source's budget",
       {{"Sample", Logger::LT_DEBUG, 128, Gap(128, source), true}},
       tenMinutes,
       false,
       UINT64_MAX},
      {"a source's burst at once, then quiet",
       {{"Settings", Logger::LT_INFO, LogBudget::sourceRate.burstBytes / 64, Clock::duration(0),
         true}},
       seconds(1),
       false,
       UINT64_MAX},
      {"just above a source's budget",
       {{"Sample", Logger::LT_DEBUG, 128, Gap(128, source + source / 10), false}},
       tenMinutes,
       true,
       Most(LogBudget::sourceRate, tenMinutes)},
      {"a flood of long received lines",
       {{"Received", Logger::LT_DEBUG, 1001, std::chrono::microseconds(100), false}},
       seconds(20),
       true,
       Most(LogBudget::sourceRate, seconds(20))},
      {"lines longer than a burst pass whole, at the rate",
       {{"Dump", Logger::LT_DEBUG, LogBudget::sourceRate.burstBytes * 2, seconds(1), false}},
       seconds(60),
       true,
       Most(LogBudget::sourceRate, seconds(60)) + LogBudget::sourceRate.burstBytes * 2},
      {"several sources, together at the program's budget",
       {{"Alpha", Logger::LT_DEBUG, 256, Gap(256, program / 4), true},
        {"Beta", Logger::LT_INFO, 256, Gap(256, program / 4), true},
        {"Gamma", Logger::LT_NOTICE, 256, Gap(256, program / 4), true},
        {"Delta", Logger::LT_WARNING, 256, Gap(256, program / 4), true}},
       tenMinutes,
       false,
       UINT64_MAX},
      {"several flooding sources: the program's budget holds",
       {{"Alpha", Logger::LT_DEBUG, 500, milliseconds(1), false},
        {"Beta", Logger::LT_DEBUG, 500, milliseconds(1), false},
        {"Gamma", Logger::LT_INFO, 500, milliseconds(1), false},
        {"Delta", Logger::LT_WARNING, 500, milliseconds(1), false},
        {"Epsilon", Logger::LT_NOTICE, 500, milliseconds(1), false}},
       seconds(60),
       true,
       Most(LogBudget::programRate, seconds(60))},
      {"a flood, errors among it, hides neither the program's own errors nor its quiet lines",
       {{"Alpha", Logger::LT_DEBUG, 500, milliseconds(1), false},
        {"Beta", Logger::LT_INFO, 500, milliseconds(1), false},
        {"Gamma", Logger::LT_WARNING, 500, milliseconds(1), false},
        {"Invalid sample", Logger::LT_ERROR, 500, milliseconds(1), false},
        {"Failed to write", Logger::LT_ERROR, 300, milliseconds(500), true},
        {"Caught", Logger::LT_CRITICAL, 300, seconds(2), true},
        {"Status", Logger::LT_INFO, 200, seconds(1), true}},
       seconds(60),
       true,
       LogBudget::MostBytes(seconds(60))},
      {"errors are bounded too",
       {{"Invalid sample", Logger::LT_ERROR, 500, milliseconds(1), false},
        {"Undecodable", Logger::LT_ERROR, 500, milliseconds(1), false},
        {"Bad checksum", Logger::LT_ERROR, 500, milliseconds(1), false},
        {"Caught", Logger::LT_CRITICAL, 500, milliseconds(1), false},
        {"Ignoring", Logger::LT_WARNING, 500, milliseconds(1), false}},
       seconds(60),
       true,
       LogBudget::MostBytes(seconds(60))},
  };
  for (const Case &c : cases) {
    BudgetedLogger budgeted;
    const Clock::time_point start = budgeted.now;
    std::vector<Clock::time_point> next(c.feeds.size(), start);
    std::vector<std::size_t> fed(c.feeds.size(), 0);
    std::uint64_t fedLines = 0, fedBytes = 0;
    // The feeds' lines in time order, the span's last instant included.
    for (;;) {
      const auto earliest = std::min_element(next.begin(), next.end());
      if (*earliest > start + c.span)
        break;
      const std::size_t i = static_cast<std::size_t>(earliest - next.begin());
      const Feed &feed = c.feeds[i];
      budgeted.now = *earliest;
      budgeted.logger.Write(feed.type, Text(feed.beginning, fed[i]++, feed.bytes).c_str());
      ++fedLines;
      fedBytes += feed.bytes;
      // A burst at once: as many lines as fill the source's burst.
      if (feed.gap == Clock::duration(0) && fed[i] * feed.bytes >= LogBudget::sourceRate.burstBytes)
        next[i] = Clock::time_point::max();
      else
        next[i] += feed.gap;
    }
    std::uint64_t loggedLines = 0, loggedBytes = 0;
    std::vector<std::size_t> logged(c.feeds.size(), 0);
    for (const auto &line : budgeted.logger.Lines()) {
      for (std::size_t i = 0; i < c.feeds.size(); ++i) {
        if (line.second.rfind(c.feeds[i].beginning + " ", 0) == 0) {
          ++logged[i];
          ++loggedLines;
          loggedBytes += line.second.size() + 1;
        }
      }
    }
    for (std::size_t i = 0; i < c.feeds.size(); ++i) {
      if (c.feeds[i].allPass) {
        EXPECT_EQ(logged[i], fed[i]) << c.name << ": " << c.feeds[i].beginning;
      }
    }
    EXPECT_LE(loggedBytes, c.mostBytes) << c.name;
    if (!c.leftOut) {
      EXPECT_THAT(budgeted.Notices(), IsEmpty()) << c.name;
      EXPECT_EQ(loggedLines, fedLines) << c.name;
      continue;
    }
    EXPECT_LT(loggedLines, fedLines) << c.name;
    budgeted.logger.EndEpisodes(); // what a stop writes
    const auto counted = budgeted.logger.LeftOut();
    EXPECT_EQ(loggedLines + counted.first, fedLines) << c.name << "\n" << budgeted.logger.Dump();
    EXPECT_EQ(loggedBytes + counted.second, fedBytes) << c.name;
  }
}

// 1024-byte lines, ten a second for a minute, against a source's 4096 bytes a second: 26 pass
// from the burst, then two of every five; the line at 52.6 s is the first left out 50 s after
// the episode began, and the end goes out with the next line after 5 s of quiet.
TEST(LogBudgetTest, AnEpisodeIsToldWhenItBeginsWhileItLastsAndWhenItEnds) {
  BudgetedLogger budgeted;
  const Clock::time_point start = budgeted.now;
  for (std::size_t i = 0; i < 600; ++i) {
    budgeted.now = start + milliseconds(100) * i;
    budgeted.logger.Write(Logger::LT_DEBUG, Text("Sample", i, 1024).c_str());
  }
  budgeted.now = start + seconds(64);
  budgeted.logger.Write(Logger::LT_NOTICE, "Quiet again");
  budgeted.now = start + seconds(70);
  budgeted.logger.Write(Logger::LT_NOTICE, "Quiet for 5 s");
  const std::string what = "LT_DEBUG lines that begin \"Sample\"";
  EXPECT_THAT(
      budgeted.Notices(),
      ElementsAre("Log budget: leaving out " + what +
                      " (more than 4096 bytes a second after a burst of 16384 bytes)",
                  "Log budget: still leaving out " + what + ": 301 lines (308224 bytes) so far",
                  "Log budget: left out 345 lines (353280 bytes) of " + what));
  std::vector<std::string> order;
  for (const auto &line : budgeted.logger.Lines())
    if (line.second.rfind("Sample", 0) != 0)
      order.push_back(line.second.substr(0, 24));
  EXPECT_THAT(order, ElementsAre("Log budget: leaving out ", "Log budget: still leavin",
                                 "Quiet again", "Log budget: left out 345", "Quiet for 5 s"));
  EXPECT_EQ(budgeted.logger.Count("Sample "), 255u);
}

// Letters only, a different word for each number: a beginning of its own.
std::string Word(std::size_t number) {
  std::string word;
  for (std::size_t n = number; n > 0 || word.empty(); n /= 26)
    word += static_cast<char>('a' + n % 26);
  return word;
}

// A caller that chooses how each line begins (a text logged as it came) floods with errors,
// 2,000 a second for 20 s; the program's own error every 500 ms passes every time, whether it
// was known before the flood or began with it (beside a flood of alike lines, also when it
// begins within it), and the log keeps its bound.
TEST(LogBudgetTest, AFloodHidesNoneOfTheOtherErrorsWhateverItsLinesBeginWith) {
  struct Case {
    const char *name;
    std::function<std::string(std::size_t)> beginning; // of the flood's line with that number
    Clock::duration otherFirst;                        // from the flood's start
  };
  const Case cases[] = {
      {"alike", [](std::size_t) { return std::string("Cannot store"); }, Clock::duration(0)},
      {"each a new word", Word, Clock::duration(0)},
      {"each a new word, the other known before", Word, -seconds(30)},
      {"each word twice", [](std::size_t i) { return Word(i / 2); }, Clock::duration(0)},
      {"each word ten times, in turn", [](std::size_t i) { return Word(i % 5000 / 10); },
       Clock::duration(0)},
      {"26 words in turn", [](std::size_t i) { return Word(i % 26); }, Clock::duration(0)},
      {"alike, the other beginning within it",
       [](std::size_t) { return std::string("Cannot store"); }, seconds(3)},
  };
  const Clock::duration span = seconds(20), floodGap = std::chrono::microseconds(500),
                        otherGap = milliseconds(500);
  const std::string other = "Failed to write the sample file";
  for (const Case &c : cases) {
    BudgetedLogger budgeted;
    const Clock::time_point start = budgeted.now;
    Clock::time_point nextOther = start + c.otherFirst, nextFlood = start;
    std::size_t flooded = 0, others = 0;
    std::uint64_t fedBytes = 0;
    for (;;) {
      budgeted.now = std::min(nextOther, nextFlood);
      if (budgeted.now >= start + span)
        break;
      if (budgeted.now == nextOther) {
        const std::string text = Text(other, others++, 120);
        budgeted.logger.Write(Logger::LT_ERROR, text.c_str());
        fedBytes += text.size() + 1;
        nextOther += otherGap;
      }
      if (budgeted.now == nextFlood) {
        const std::string text = Text(c.beginning(flooded), flooded, 150);
        budgeted.logger.Write(Logger::LT_ERROR, text.c_str());
        fedBytes += text.size() + 1;
        ++flooded;
        nextFlood += floodGap;
      }
    }
    EXPECT_EQ(budgeted.logger.Count(other + " "), others) << c.name << ": of " << others;
    std::size_t floodLogged = 0;
    for (const auto &line : budgeted.logger.Lines())
      floodLogged +=
          !Brinewright::Testing::IsBudgetLine(line.second) && line.second.rfind(other, 0) != 0;
    // The budget's bytes over the span hold some 2,600 of the flood's 40,000 lines.
    EXPECT_LT(floodLogged, flooded / 10) << c.name;
    const Clock::duration logged = span + std::max(-c.otherFirst, Clock::duration(0));
    EXPECT_LE(budgeted.logger.LoggedBytes(), LogBudget::MostBytes(logged)) << c.name;
    budgeted.logger.EndEpisodes();
    EXPECT_EQ(budgeted.logger.LoggedBytes() + budgeted.logger.LeftOut().second, fedBytes) << c.name;
  }
}

TEST(LogBudgetTest, LevelsAndBeginningsAreSourcesOfTheirOwn) {
  BudgetedLogger budgeted;
  const std::size_t burst = LogBudget::sourceRate.burstBytes / 1024;
  for (std::size_t i = 0; i <= burst; ++i) {
    budgeted.logger.Write(Logger::LT_DEBUG, Text("Received", i, 1024).c_str());
    budgeted.logger.Write(Logger::LT_INFO, Text("Received", i, 1024).c_str());
    budgeted.logger.Write(Logger::LT_DEBUG, Text("Converted sample", i, 1024).c_str());
  }
  EXPECT_THAT(budgeted.Notices(),
              ElementsAre(::testing::HasSubstr("LT_DEBUG lines that begin \"Received\""),
                          ::testing::HasSubstr("LT_INFO lines that begin \"Received\""),
                          ::testing::HasSubstr("LT_DEBUG lines that begin \"Converted sample\"")));
  EXPECT_EQ(budgeted.logger.Count("Received "), 2 * burst);
  EXPECT_EQ(budgeted.logger.Count("Converted sample "), burst);
}

TEST(LogBudgetTest, BeginningsStopAtTheFirstSignOrDigit) {
  struct Case {
    const char *text, *beginning;
  };
  const Case cases[] = {
      {"TRX4rx,STS,TRX4,temperature=21.5", "TRX"},
      {"Converted sample: 12.5,3.1", "Converted sample"},
      {"(Mag) Received asynch message '*'", "(Mag) Received asynch message"},
      {"$CAREV,123", ""},
      {"", ""},
      {"A very long text of letters only that goes on and on", "A very long text of letters only"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LogBudget::Beginning(c.text), c.beginning) << c.text;
}

// Texts that outside input begins (a received line at the start of a log line) cannot fill
// memory: past the bound, new kinds share one source per level, and the program's budget
// holds.
TEST(LogBudgetTest, NewKindsWithoutEndCannotFillMemory) {
  LogBudget budget;
  const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
  std::vector<LogBudget::Notice> notices;
  std::uint64_t passed = 0;
  std::size_t mostSources = 0;
  const std::size_t lines = 100000, bytes = 200;
  const Clock::duration gap = std::chrono::microseconds(100);
  for (std::size_t i = 0; i < lines; ++i) {
    std::string text;
    for (std::size_t n = i; n > 0 || text.empty(); n /= 26)
      text += static_cast<char>('a' + n % 26);
    text += " 1: received";
    const int type = i % 2 == 0 ? Logger::LT_DEBUG : Logger::LT_INFO;
    if (budget.Admit(type, text.c_str(), bytes, start + gap * i, notices))
      passed += bytes;
    mostSources = std::max(mostSources, budget.Sources());
  }
  EXPECT_GE(mostSources, LogBudget::maxSources); // the bound was reached
  EXPECT_LE(mostSources, LogBudget::maxSources + 2);
  EXPECT_LE(passed, Most(LogBudget::programRate, gap * lines));
}

} // namespace
