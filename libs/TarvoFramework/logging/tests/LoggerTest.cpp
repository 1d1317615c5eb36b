/*
 * Tests how Logger turns streamed text into typed lines, and how levels, locking and report
 * subscriptions behave in it and in the FilterLogger and SysLogger built on it. Most tests write
 * through the streams of a Logger::Locked and compare what a recording subclass collected, as
 * pairs of type and text in order of arrival. Text has to pass a flush and a line end before it is
 * recorded, so cases that leave one out expect nothing. The lock tests probe from a second thread,
 * and the report tests hold the connection object for as long as they expect reports.
 */
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/logging/DummyLogger.h"
#include "TarvoFramework/logging/FilterLogger.h"
#include "TarvoFramework/logging/SysLogger.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <future>
#include <gmock/gmock.h>
#include <syslog.h>
#include <thread>
#include <utility>
#include <vector>

using namespace Brinewright::TarvoFramework;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Line = std::pair<Logger::LogType, std::string>;

// Keeps every line that reaches Write, at the given level.
class RecordingLogger : public Logger {
public:
  explicit RecordingLogger(LogType level = LT_DEBUG) : Logger(Budgeting::None), level(level) {}
  // With level LT_WARNING, LT_ERROR passes and LT_INFO does not. LT_NONE needs its own test, as
  // the comparison alone would still let through a type equal to it.
  bool LogEnabled(LogType type) const override { return level != LT_NONE && type <= level; }
  void SetLevel(LogType newLevel) override { level = newLevel; }

  // The tests compare the bare text that WriteLine receives, so the composed form can stay empty.
  std::string ComposeLine(LogType, const char *) const override { return std::string(); }
  // Fires the report before recording and checks no level itself, so subscribers hear of each line
  // that gets this far.
  void WriteLine(LogType type, const char *text, const std::string &, bool) override {
    FireReportSignal(type, text);
    lines.emplace_back(type, text);
  }
  // Kept apart from lines, and without a report, so that a test can tell which of the two paths a
  // call took.
  void WriteFormatted(LogType type, const char *text, const std::string &) override {
    formatted.emplace_back(type, text);
  }

  LogType level;
  std::vector<Line> lines;
  std::vector<Line> formatted;
};

// Whether another thread can take the logger's lock right now.
bool LockableFromOtherThread(Logger &logger) {
  // The probe needs a thread of its own: on the thread that holds the lock, try_lock would either
  // succeed again or be undefined, depending on the kind of mutex. The get() waits for the answer,
  // so the captured reference stays valid.
  return std::async(std::launch::async,
                    [&logger] {
                      if (!logger.try_lock())
                        return false;
                      // Released on the thread that took it, which leaves the logger as the probe
                      // found it.
                      logger.unlock();
                      return true;
                    })
      .get();
}

TEST(LoggerLineTest, StreamedTextIsCutIntoLines) {
  struct Case {
    const char *name;
    std::string input;
    std::vector<std::string> lines;
  };
  // CR and LF each end a line and pieces of no length vanish, so "a\n\r\nb\n" gives just a and b.
  // A single blank has a length and is kept.
  const Case cases[] = {
      {"CR LF", "a\r\nb\n", {"a", "b"}},  {"LF CR LF", "a\n\r\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}}, {"LF LF", "a\n\nb\n", {"a", "b"}},
      {"empty line", "\n", {}},           {"CR LF only", "\r\n", {}},
      {"no line end", "abc", {}},         {"blanks are text", " \n", {" "}},
  };
  for (const Case &c : cases) {
    RecordingLogger logger;
    {
      Logger::Locked locked(logger);
      // The flush hands over even "abc", so that case records nothing for want of a line end and
      // not because the text sat in the buffer.
      locked->infoStream << c.input << std::flush;
    }
    std::vector<std::string> texts;
    for (const Line &line : logger.lines) {
      EXPECT_EQ(line.first, Logger::LT_INFO) << c.name;
      texts.push_back(line.second);
    }
    EXPECT_EQ(texts, c.lines) << c.name;
  }
}

TEST(LoggerLineTest, TextWaitsForFlushAndLineEndOnItsOwnStream) {
  RecordingLogger logger;
  Logger::Locked locked(logger);
  locked->infoStream << "first part, ";
  locked->infoStream << "still first" << std::flush;
  locked->errorStream << "other stream" << std::endl;
  // The error line arrives first although the info text was begun earlier: each stream keeps its
  // own unfinished line.
  EXPECT_THAT(logger.lines, ElementsAre(Line(Logger::LT_ERROR, "other stream")));

  locked->infoStream << "\n"; // a line end without a flush stays in the stream's buffer
  EXPECT_EQ(logger.lines.size(), 1u);
  locked->infoStream.flush();
  EXPECT_THAT(logger.lines, ElementsAre(Line(Logger::LT_ERROR, "other stream"),
                                        Line(Logger::LT_INFO, "first part, still first")));
}

TEST(LoggerLineTest, EachStreamWritesItsType) {
  RecordingLogger logger;
  Logger::Locked locked(logger);
  const std::pair<Logger::LogStream *, Logger::LogType> streams[] = {
      {&logger.emergencyStream, Logger::LT_EMERGENCY}, {&logger.alertStream, Logger::LT_ALERT},
      {&logger.criticalStream, Logger::LT_CRITICAL},   {&logger.errorStream, Logger::LT_ERROR},
      {&logger.warningStream, Logger::LT_WARNING},     {&logger.noticeStream, Logger::LT_NOTICE},
      {&logger.infoStream, Logger::LT_INFO},           {&logger.debugStream, Logger::LT_DEBUG}};
  for (const auto &stream : streams) {
    *stream.first << "line" << std::endl;
    // Stops the test before back() is called on an empty vector, which would be undefined.
    ASSERT_FALSE(logger.lines.empty());
    EXPECT_EQ(logger.lines.back(), Line(stream.second, "line"));
  }
  // Catches a line recorded twice, which the look at back() alone would let pass.
  EXPECT_EQ(logger.lines.size(), 8u);
}

TEST(LoggerLineTest, LongLinesStayWhole) {
  RecordingLogger logger;
  const std::string longText(10000, 'x'); // more than the stream's buffer
  // The temporary Locked lives to the end of the statement, so the lock covers both the text and
  // the line end.
  Logger::Locked(logger)->debugStream << longText << std::endl;
  EXPECT_THAT(logger.lines, ElementsAre(Line(Logger::LT_DEBUG, longText)));
}

TEST(LoggerLineTest, TextBufferedAtDestructionIsDiscarded) {
  // Nothing can be compared after the reset, because the recorder goes with its lines; the test
  // passes by getting through the destruction.
  auto logger = std::make_unique<RecordingLogger>();
  logger->warningStream << "never flushed\n";
  logger->infoStream << "flushed without end" << std::flush;
  logger.reset(); // must not reach the subclass's Write
}

TEST(LoggerLevelTest, NamesBothWays) {
  // Walking the table itself means that a type added to it is checked in both directions.
  for (const Logger::LogTypeName &entry : Logger::logTypeTable) {
    std::string name;
    Logger::ToString(entry.value, name);
    EXPECT_EQ(name, entry.name);
    Logger::LogType type = Logger::LT_NONE;
    Logger::FromString(name, type);
    EXPECT_EQ(type, entry.value);
  }
  std::string name;
  Logger::ToString(Logger::LT_NOTICE, name);
  EXPECT_EQ(name, "LT_NOTICE");
  Logger::LogType type = Logger::LT_NONE;
  Logger::FromString("lt_debug", type);
  EXPECT_EQ(type, Logger::LT_DEBUG);
  Logger::FromString("Lt_WaRnInG", type);
  EXPECT_EQ(type, Logger::LT_WARNING);
}

TEST(LoggerLevelTest, UnknownNamesAndValuesAreRejected) {
  // The whole name has to match: a trailing blank, a missing LT_ or an extra letter is refused.
  for (const std::string text : {"LT_DEBUG ", "", "DEBUG", "LT_DEBUGX"}) {
    Logger::LogType type = Logger::LT_INFO;
    try {
      Logger::FromString(text, type);
      // Records the failure and goes on, so the remaining texts are still tried; FAIL would leave
      // the test.
      ADD_FAILURE() << "no exception for '" << text << "'";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(e.what(), "No match for log type '" + text + "'");
    }
    // A refused name leaves the caller's variable as it was.
    EXPECT_EQ(type, Logger::LT_INFO);
  }
  std::string name;
  try {
    Logger::ToString(static_cast<Logger::LogType>(9), name);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "Value 9 is not a valid log type");
  }
}

TEST(LoggerLockTest, LockedHoldsTheLoggerUntilTheLastCopyGoes) {
  RecordingLogger logger;
  {
    Logger::Locked locked(logger);
    EXPECT_EQ(&*locked, &logger);
    EXPECT_FALSE(LockableFromOtherThread(logger));
    Logger::Locked copy = locked;
    { Logger::Locked moved = std::move(locked); }
    // The handle moved into is already destroyed, and that must not release the lock while copy
    // lives.
    EXPECT_FALSE(LockableFromOtherThread(logger));
  }
  EXPECT_TRUE(LockableFromOtherThread(logger));
}

TEST(LoggerLockTest, SharedPointerIsKeptAndLocked) {
  auto shared = boost::make_shared<RecordingLogger>();
  {
    // The braces matter: with round brackets this line would declare a function taking a parameter
    // named shared.
    Logger::Locked locked{boost::shared_ptr<Logger>(shared)};
    EXPECT_EQ(locked.operator->(), shared.get());
    EXPECT_FALSE(LockableFromOtherThread(*shared));
    locked->infoStream << "through a shared pointer" << std::endl;
  }
  EXPECT_TRUE(LockableFromOtherThread(*shared));
  EXPECT_THAT(shared->lines, ElementsAre(Line(Logger::LT_INFO, "through a shared pointer")));
}

TEST(LoggerLockTest, EmptyPointerWritesToAPrivateDummy) {
  Logger::Locked locked{boost::shared_ptr<Logger>()};
  Logger *first = locked.operator->();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(dynamic_cast<DummyLogger *>(first), nullptr);
  // Repeated access has to reach the same object, or text built up over several uses would be
  // scattered.
  EXPECT_EQ(locked.operator->(), first);
  EXPECT_FALSE(locked->LogEnabled(Logger::LT_EMERGENCY));
  locked->errorStream << "lost" << std::endl;
  locked->Format(Logger::LT_ERROR, "%d", 1);

  Logger::Locked other{boost::shared_ptr<Logger>()};
  // Both handles are alive here, so unequal addresses mean two objects and not reused memory.
  EXPECT_NE(other.operator->(), first);
}

TEST(LoggerReportTest, ReportsWhileSubscribedAndPrefixIsKept) {
  RecordingLogger logger;
  EXPECT_STREQ(logger.LogPrefix(), "");
  logger.LogPrefix("unit");
  EXPECT_STREQ(logger.LogPrefix(), "unit");
  // A null prefix clears the old one and reads back as an empty string, not as null.
  logger.LogPrefix(nullptr);
  EXPECT_STREQ(logger.LogPrefix(), "");

  std::vector<Line> reported;
  auto connection = logger.SubscribeReportSignal(
      [&reported](Logger &, Logger::LogType type, const std::string &text) {
        reported.emplace_back(type, text);
      });
  Logger::Locked(logger)->noticeStream << "one" << std::endl;
  // Dropping the connection ends the subscription, so "two" is written but no longer reported.
  connection.reset();
  Logger::Locked(logger)->noticeStream << "two" << std::endl;
  EXPECT_THAT(reported, ElementsAre(Line(Logger::LT_NOTICE, "one")));
}

TEST(FilterLoggerTest, PassesUpToItsLevelAndReportsAll) {
  // Declared before the filter, so the target outlives the logger that writes to it.
  RecordingLogger target(Logger::LT_DEBUG);
  FilterLogger filter(target, Logger::LT_WARNING);
  std::vector<Line> reported;
  auto connection = filter.SubscribeReportSignal(
      [&reported](Logger &, Logger::LogType type, const std::string &text) {
        reported.emplace_back(type, text);
      });
  Logger::Locked(filter)->errorStream << "error" << std::endl;
  Logger::Locked(filter)->infoStream << "info" << std::endl;
  EXPECT_THAT(target.lines, ElementsAre(Line(Logger::LT_ERROR, "error")));
  EXPECT_THAT(reported,
              ElementsAre(Line(Logger::LT_ERROR, "error"), Line(Logger::LT_INFO, "info")));

  EXPECT_TRUE(filter.LogEnabled(Logger::LT_WARNING));
  EXPECT_FALSE(filter.LogEnabled(Logger::LT_NOTICE));
  target.SetLevel(Logger::LT_ALERT); // the target's own level applies too
  // LT_ERROR is within the filter's LT_WARNING but beyond the target's LT_ALERT; a type is open
  // when both let it through.
  EXPECT_FALSE(filter.IsOpen(Logger::LT_ERROR));
  EXPECT_TRUE(filter.IsOpen(Logger::LT_ALERT));
  filter.SetLevel(Logger::LT_NONE);
  EXPECT_FALSE(filter.IsOpen(Logger::LT_EMERGENCY));
  // Closing the filter must not reach through and change the target.
  EXPECT_EQ(target.level, Logger::LT_ALERT);
}

TEST(FilterLoggerTest, FormatGoesToTheTargetOnlyWhenOpen) {
  RecordingLogger target(Logger::LT_DEBUG);
  FilterLogger filter(target, Logger::LT_WARNING);
  filter.Format(Logger::LT_ERROR, "%s-%d", "x", 7);
  filter.Format(Logger::LT_DEBUG, "%s", "dropped");
  EXPECT_THAT(target.formatted, ElementsAre(Line(Logger::LT_ERROR, "x-7")));
  // A null text is ignored even on an open type, rather than passed on as an empty line.
  filter.Write(Logger::LT_ERROR, nullptr);
  EXPECT_THAT(target.lines, IsEmpty());
}

class TestSysLogger : public SysLogger {
public:
  TestSysLogger(LogType level) : SysLogger("tarvo-test", level, LOG_PID, LOG_USER) {}
  void SetLevel(LogType) override {}
};

TEST(SysLoggerTest, LevelSetsTheSyslogMask) {
  TestSysLogger logger(Logger::LT_ERROR);
  // A mask of 0 asks setlogmask for the current mask without changing it. The mask belongs to the
  // whole process, so it reflects the logger constructed last.
  EXPECT_EQ(::setlogmask(0), LOG_UPTO(LOG_ERR));
  // LT_DEBUG counts as enabled although the mask holds it back: the level acts in syslog, not in
  // LogEnabled.
  EXPECT_TRUE(logger.LogEnabled(Logger::LT_DEBUG));
  std::vector<Line> reported;
  auto connection = logger.SubscribeReportSignal(
      [&reported](Logger &, Logger::LogType type, const std::string &text) {
        reported.emplace_back(type, text);
      });
  logger.LogPrefix("prefix");
  logger.Format(Logger::LT_ERROR, "formatted %d", 3);
  // The report carries the formatted text without the prefix set above.
  EXPECT_THAT(reported, ElementsAre(Line(Logger::LT_ERROR, "formatted 3")));
  EXPECT_THROW(logger.Write(Logger::LT_NONE, "no priority"), InvalidArgument);
  EXPECT_EQ(reported.size(), 2u); // reported before the priority was refused
}

TEST(SysLoggerTest, PrioritiesAndInvalidLevels) {
  const Logger::LogType types[] = {Logger::LT_EMERGENCY, Logger::LT_ALERT,   Logger::LT_CRITICAL,
                                   Logger::LT_ERROR,     Logger::LT_WARNING, Logger::LT_NOTICE,
                                   Logger::LT_INFO,      Logger::LT_DEBUG};
  const int priorities[] = {LOG_EMERG,   LOG_ALERT,  LOG_CRIT, LOG_ERR,
                            LOG_WARNING, LOG_NOTICE, LOG_INFO, LOG_DEBUG};
  // Both arrays are read by one index, so a new type needs its priority at the same place and a
  // higher bound here.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(SysLogger::ToInt(types[i]), priorities[i]);
  try {
    // LT_NONE has no syslog priority, so the constructor itself has to throw and FAIL is never
    // reached.
    TestSysLogger logger(Logger::LT_NONE);
    FAIL() << "no exception";
  } catch (const InvalidArgument &e) {
    EXPECT_STREQ(e.what(), "Invalid argument level");
  }
  EXPECT_THROW(SysLogger::ToInt(static_cast<Logger::LogType>(9)), InvalidArgument);
}

} // namespace
