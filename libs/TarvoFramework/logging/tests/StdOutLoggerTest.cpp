/*
 * Runs StdOutLogger against real descriptors and checks its settings, the exact form of its lines,
 * its filtering and reports, named pipes whose reader comes and goes, and the byte budget of a
 * flooding source. Most tests hand the logger the write end of a pipe and read the other end
 * without blocking, so an empty result is an answer and not a hang. Lines are matched whole
 * against a pattern built from the host name, process name and process ID. The budget tests put a
 * variable in place of the logger's clock and advance it by hand, so seconds of logging take no
 * waiting.
 */
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <regex>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using namespace Brinewright::Testing;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// The read end of a pipe, non-blocking, with what arrived so far.
class PipeReader {
public:
  // Takes over the descriptor and closes it later. O_NONBLOCK is added to the flags already set,
  // so that a read from an empty pipe returns -1 instead of waiting for a writer.
  explicit PipeReader(int fd) : fd(fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
  ~PipeReader() { Close(); }
  void Close() {
    if (fd != -1)
      ::close(fd);
    // Marks the end as closed, so the destructor after an explicit Close does not close a number
    // the system may have given out again.
    fd = -1;
  }
  // Everything readable now, appended to what was read before.
  const std::string &Drain() {
    char buffer[65536];
    ssize_t count;
    // Stops at -1, when nothing is readable now, as well as at 0, when the write end is closed.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(count));
    return text;
  }
  // Empties the pipe while it waits, which a writer with more text than the pipe holds needs in
  // order to go on. The size counts all text gathered and not yet taken.
  bool WaitFor(std::size_t size) {
    return WaitUntil([this, size] { return Drain().size() >= size; });
  }
  std::string Take() {
    // A write to a pipe is readable as soon as it returns, so a line logged just before this call
    // is included without waiting.
    Drain();
    return std::move(text);
  }

private:
  int fd;
  std::string text;
};

// Owns both ends. Tests declare it before the logger, so the write end stays open until the logger
// is gone.
struct Pipe {
  Pipe() {
    int fds[2];
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(::pipe(fds), 0);
    reader = std::make_unique<PipeReader>(fds[0]);
    writeFd = fds[1];
  }
  ~Pipe() { ::close(writeFd); }
  std::unique_ptr<PipeReader> reader;
  int writeFd;
};

std::string RegexEscaped(const std::string &text) {
  // Puts a backslash before each character that has a meaning in a pattern, so "a.b" becomes
  // "a\.b" and a dot in a host name matches only a dot. In the replacement, $& stands for the
  // character found.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A whole line as the logger writes it, with the given process name and tail.
std::string LinePattern(const std::string &process, const std::string &tail) {
  // The tail brings its own leading blank: with "proc" and " x" the pattern ends in the escaped
  // form of "proc[123] x" and a newline. The process ID is that of the caller, so a line from a
  // forked child would not match.
  return R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} )" +
         RegexEscaped(StdOutLogger::GetHostName()) + " " + RegexEscaped(process) + R"(\[)" +
         std::to_string(::getpid()) + R"(\])" + RegexEscaped(tail) + "\n$";
}

bool Matches(const std::string &text, const std::string &pattern) {
  // regex_match has to cover the whole text, so a second line or a stray character fails the test
  // too.
  return std::regex_match(text, std::regex(pattern));
}

TEST(StdOutLoggerSettingsTest, DefaultsAndTextForms) {
  StdOutLoggerSettings settings;
  EXPECT_EQ(settings.GetLogLevel(), Logger::LT_DEBUG);
  EXPECT_EQ(settings.GetProcessName(), "unknown");
  EXPECT_TRUE(settings.IsFileDescriptorBased());
  EXPECT_FALSE(settings.IsPipeBased());
  EXPECT_EQ(settings.GetFileDescriptor(), 1);
  EXPECT_EQ(settings.ToString(), "logType=LT_DEBUG processName='unknown' fileDes=1 fileName=''");

  StdOutLoggerSettings piped(Logger::LT_INFO, "proc", false, 3, "file", "/run/log.pipe");
  // Only the destination in use is shown: in pipe mode the descriptor 3 and the name "file" are
  // left out.
  EXPECT_EQ(piped.ToString(), "logType=LT_INFO processName='proc' pipeName='/run/log.pipe'");
  std::ostringstream text;
  text << piped;
  EXPECT_EQ(text.str(), piped.ToString());
  EXPECT_FALSE(piped == settings);
  settings = piped;
  EXPECT_TRUE(piped == settings);
  settings.SetFileDescriptor(2);
  settings.SetPipeName("other");
  EXPECT_TRUE(settings.IsPipeBased()); // the setters leave the mode alone
}

class StdOutLoggerFileTest : public TempDirTest {};

TEST_F(StdOutLoggerFileTest, SettingsFileHoldsNamesAndWords) {
  const std::string file = tmp.File("logger.xml");
  // Level, name, mode, descriptor and file name all differ from the defaults, so one that Save or
  // Load dropped would break the comparison below.
  const StdOutLoggerSettings saved(Logger::LT_WARNING, "proc", false, 5, "f", "p");
  saved.Save(file);
  const std::string text = ReadFile(file);
  EXPECT_THAT(text, HasSubstr("<logLevel>LT_WARNING</logLevel>"));
  EXPECT_THAT(text, HasSubstr("<isFileDes>false</isFileDes>"));
  StdOutLoggerSettings loaded;
  loaded.Load(file);
  EXPECT_TRUE(loaded == saved);
  EXPECT_FALSE(std::filesystem::exists(file + ".upgraded"));
}

TEST_F(StdOutLoggerFileTest, HandWrittenLevelAndBooleanWordsLoad) {
  const std::string file = tmp.File("logger.xml");
  StdOutLoggerSettings().Save(file);
  std::string text = ReadFile(file);
  // The counts 8 and 4 are the lengths of the words replaced. If a word were not in the saved
  // file, find would give npos and replace would throw, so a changed file form shows up here.
  text.replace(text.find("LT_DEBUG"), 8, "lt_info");
  text.replace(text.find("true"), 4, "no");
  tmp.Write("logger.xml", text);
  StdOutLoggerSettings loaded;
  loaded.Load(file);
  EXPECT_EQ(loaded.GetLogLevel(), Logger::LT_INFO);
  EXPECT_TRUE(loaded.IsPipeBased());
  // The rendering in the program's own words goes beside the file.
  EXPECT_THAT(ReadFile(file + ".upgraded"), HasSubstr("<logLevel>LT_INFO</logLevel>"));

  // This copy of the text still has the hand-written "lt_info", whatever loading the file wrote
  // beside it.
  text.replace(text.find("lt_info"), 7, "bogus");
  tmp.Write("logger.xml", text);
  try {
    loaded.Load(file);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    // The file, the element and the names it takes.
    EXPECT_THAT(e.what(), HasSubstr("could not read '" + file +
                                    "': element rootlevel/logLevel: No match for log type "
                                    "'bogus': the log types are LT_NONE, LT_EMERGENCY"));
  }
}

TEST(StdOutLoggerTest, LinesHaveTheHeaderAndOptionalPrefix) {
  Pipe pipe;
  StdOutLogger logger("proc", pipe.writeFd, Logger::LT_DEBUG);
  logger.Write(Logger::LT_INFO, "plain text");
  logger.LogPrefix("prefix");
  logger.Write(Logger::LT_INFO, "prefixed");
  logger.LogPrefix(nullptr);
  // An empty text still makes a line: the header, the blank after it and the line end.
  logger.Write(Logger::LT_INFO, "");
  const std::string text = pipe.reader->Take();
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // getline removes the line end, so it is put back for the pattern, which ends in one.
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line + "\n");
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_TRUE(Matches(lines[0], LinePattern("proc", " plain text"))) << lines[0];
  EXPECT_TRUE(Matches(lines[1], LinePattern("proc", " prefix: prefixed"))) << lines[1];
  EXPECT_TRUE(Matches(lines[2], LinePattern("proc", " "))) << lines[2];
}

// A caller's text cannot end its line or forge another: control characters are escaped;
// other bytes (UTF-8 text) pass as they are.
TEST(StdOutLoggerTest, ControlCharactersInATextAreEscapedSoThatALineStaysOneLine) {
  Pipe pipe;
  StdOutLogger logger("proc", pipe.writeFd, Logger::LT_DEBUG);
  logger.LogPrefix("pre\nfix");
  logger.Write(Logger::LT_INFO,
               "LOG x\nproc[1]: Received SIGTERM, shutting down\r\t\x01\x7F \xC3\xA9");
  const std::string text = pipe.reader->Take();
  // Both the prefix and the text contain a newline; the only one left in the output is the line's
  // own.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  // In the raw string \n is a backslash and an n, which is what the logger must write for a
  // newline. The two UTF-8 bytes stand in an ordinary literal, as they have to arrive unchanged.
  const std::string escaped =
      R"( pre\nfix: LOG x\nproc[1]: Received SIGTERM, shutting down\r\t\x01\x7F )"
      "\xC3\xA9";
  EXPECT_TRUE(Matches(text, LinePattern("proc", escaped))) << text;
}

TEST(StdOutLoggerTest, StreamsWriteThroughLocked) {
  Pipe pipe;
  StdOutLoggerSettings settings(Logger::LT_INFO, "streamed", true, pipe.writeFd, "", "");
  StdOutLogger logger(settings);
  Logger::Locked(logger)->infoStream << "count=" << 3 << std::endl;
  Logger::Locked(logger)->debugStream << "too verbose" << std::endl;
  // The match covers all the pipe received, so it also shows that the debug line left nothing
  // behind.
  EXPECT_TRUE(Matches(pipe.reader->Take(), LinePattern("streamed", " count=3")));
}

TEST(StdOutLoggerTest, LevelFiltersOutputButNotReports) {
  Pipe pipe;
  StdOutLogger logger("proc", pipe.writeFd, Logger::LT_INFO);
  std::vector<std::string> reported;
  auto connection =
      logger.SubscribeReportSignal([&reported](Logger &, Logger::LogType, const std::string &line) {
        reported.push_back(line);
      });
  logger.Write(Logger::LT_DEBUG, "hidden");
  EXPECT_EQ(pipe.reader->Take(), "");
  ASSERT_EQ(reported.size(), 1u);
  // The subscriber gets the complete line with its header, not the bare text, even though the
  // level kept it from the pipe.
  EXPECT_TRUE(Matches(reported[0], LinePattern("proc", " hidden")));
  EXPECT_FALSE(logger.LogEnabled(Logger::LT_DEBUG));
  EXPECT_TRUE(logger.LogEnabled(Logger::LT_INFO));
  logger.SetLevel(Logger::LT_NONE);
  EXPECT_FALSE(logger.IsOpen(Logger::LT_EMERGENCY));
}

TEST(StdOutLoggerTest, FormatAndRawWriteAddNothing) {
  Pipe pipe;
  StdOutLogger logger("proc", pipe.writeFd, Logger::LT_INFO);
  int reports = 0;
  auto connection = logger.SubscribeReportSignal(
      [&reports](Logger &, Logger::LogType, const std::string &) { ++reports; });
  logger.Format(Logger::LT_INFO, "%d-%s", 7, "x");
  logger.Format(Logger::LT_DEBUG, "%s", "filtered");
  // Write without a type sends its text as it is, with no header and no line end; an empty or null
  // text adds nothing.
  logger.Write("");
  logger.Write(nullptr);
  logger.Write(Logger::LT_INFO, nullptr);
  logger.Write(" raw");
  // The formatted and the raw text run together, as neither call ends its line: "7-x" followed by
  // " raw".
  EXPECT_EQ(pipe.reader->Take(), "7-x raw");
  EXPECT_EQ(reports, 0);
}

// Counts the lines it builds.
class CountingLogger : public StdOutLogger {
public:
  using StdOutLogger::StdOutLogger;
  std::string GetLineHeader() const override {
    // Serves as the count of lines built, as the tests expect one call of this method for a line.
    // It is a const method, hence the mutable counter.
    ++built;
    return StdOutLogger::GetLineHeader();
  }
  mutable int built = 0;
};

TEST(StdOutLoggerTest, LineBelowTheLevelIsBuiltOnlyForASubscriber) {
  Pipe pipe;
  CountingLogger logger("quiet", pipe.writeFd, Logger::LT_INFO);
  logger.Write(Logger::LT_DEBUG, "nobody wants this");
  // With the type closed and nobody subscribed, the line would go nowhere, so not even its header
  // may be built.
  EXPECT_EQ(logger.built, 0);
  std::string reported;
  auto connection = logger.SubscribeReportSignal(
      [&reported](Logger &, Logger::LogType, const std::string &line) { reported = line; });
  logger.Write(Logger::LT_DEBUG, "for the subscriber");
  EXPECT_EQ(logger.built, 1);
  EXPECT_TRUE(Matches(reported, LinePattern("quiet", " for the subscriber")));
  EXPECT_EQ(pipe.reader->Take(), "");
}

// A forked child's lines carry its own process ID, not its parent's.
TEST(StdOutLoggerTest, ForkedChildWritesItsOwnProcessId) {
  Pipe pipe;
  StdOutLogger logger("forked", pipe.writeFd, Logger::LT_DEBUG);
  // Written before the fork, so that a process ID remembered from this line would show up in the
  // child's.
  logger.Write(Logger::LT_INFO, "parent");
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child then leaves through _exit, so it runs no destructors and does not go on with the
    // remaining tests.
    logger.Write(Logger::LT_INFO, "child");
    ::_exit(0);
  }
  int status = 0;
  // Waiting for the child first makes sure its line is in the pipe, since Take does not wait for
  // text.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string text = pipe.reader->Take();
  EXPECT_THAT(text, HasSubstr(" forked[" + std::to_string(::getpid()) + "] parent\n"));
  EXPECT_THAT(text, HasSubstr(" forked[" + std::to_string(child) + "] child\n"));
}

TEST(StdOutLoggerTest, UnconfiguredLoggerOnlyReports) {
  StdOutLoggerSettings settings;
  // Without a descriptor the logger has no output, so even LT_EMERGENCY is closed, yet a line
  // still reaches subscribers.
  settings.SetFileDescriptor(-1);
  StdOutLogger logger(settings);
  EXPECT_FALSE(logger.IsConfigured());
  EXPECT_FALSE(logger.LogEnabled(Logger::LT_EMERGENCY));
  int reports = 0;
  auto connection = logger.SubscribeReportSignal(
      [&reports](Logger &, Logger::LogType, const std::string &) { ++reports; });
  logger.Write(Logger::LT_ERROR, "nowhere");
  EXPECT_EQ(reports, 1);
}

// The time stamp is local time: under two zones it reads back as now.
TEST(StdOutLoggerTest, TimestampIsLocalTime) {
  // The number is the zone's lead over UTC in seconds. POSIX zone strings count westward, so
  // "XXX-5" is five hours ahead.
  for (const auto &zone : {std::make_pair("UTC0", 0L), std::make_pair("XXX-5", 5 * 3600L)}) {
    const ScopedTZ tz(zone.first);
    // The stamp's own clock: time() reads a coarser one, which can still show the second
    // before the one the stamp has already reached.
    const auto now = [] {
      timeval tv{};
      ::gettimeofday(&tv, nullptr);
      return tv.tv_sec;
    };
    const time_t before = now();
    const std::string stamp = StdOutLogger::GetTimestamp();
    const time_t after = now();
    ASSERT_TRUE(
        Matches(stamp, R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6})"))
        << stamp;
    tm fields{};
    // The format ends at the seconds, so the microseconds after the dot stay unread.
    ASSERT_NE(::strptime(stamp.c_str(), "%Y/%m/%d %H:%M:%S", &fields), nullptr);
    // timegm takes the fields as UTC, so the zone's lead has to come off: a local 17:00 under
    // "XXX-5" is read as 17:00 UTC, and less 18000 seconds gives the true 12:00 UTC.
    const time_t read = ::timegm(&fields) - zone.second;
    EXPECT_GE(read, before) << zone.first << " " << stamp;
    EXPECT_LE(read, after) << zone.first << " " << stamp;
  }
}

class StdOutLoggerPipeTest : public TempDirTest {
protected:
  // The path member is set during construction, before SetUp runs, so the pipe exists by the time
  // a test body starts.
  void SetUp() override { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
  // With O_NONBLOCK the open returns at once even though no writer has the pipe open yet.
  int OpenReader() { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK); }
  const std::string path = tmp.File("log.pipe");
};

TEST_F(StdOutLoggerPipeTest, LinesWaitForAReaderAndSurviveItsDeparture) {
  StdOutLogger logger("piped", path.c_str(), Logger::LT_DEBUG);
  logger.Write(Logger::LT_INFO, "nobody listens"); // dropped at once, without blocking

  auto reader = std::make_unique<PipeReader>(OpenReader());
  logger.Write(Logger::LT_INFO, "first heard");
  // Only this line arrives: the earlier one was dropped, not kept for a later reader.
  EXPECT_TRUE(Matches(reader->Take(), LinePattern("piped", " first heard")));

  reader.reset(); // the reader goes away: the next line fails with EPIPE, not SIGPIPE
  logger.Write(Logger::LT_INFO, "into the void");
  logger.Write(Logger::LT_INFO, "still nobody");

  reader = std::make_unique<PipeReader>(OpenReader());
  // The same logger object has to find the new reader by itself, after lines that failed.
  logger.Write(Logger::LT_INFO, "heard again");
  EXPECT_TRUE(Matches(reader->Take(), LinePattern("piped", " heard again")));
}

TEST_F(StdOutLoggerPipeTest, SettingsChoosePipeModeAndLongLinesArriveWhole) {
  // The mode argument is false, so the path is used and the valid descriptor 1 is ignored.
  StdOutLoggerSettings settings(Logger::LT_DEBUG, "big", false, 1, "", path);
  StdOutLogger logger(settings);
  PipeReader reader(OpenReader());
  const std::string text(300000, 'x'); // several times the pipe's capacity
  // Needs its own thread: the line does not fit into the pipe, so Write has to wait until this
  // thread reads, and on a single thread neither would go on.
  std::thread writer([&logger, &text] { logger.Write(Logger::LT_INFO, text.c_str()); });
  // The 40 allows for part of the header, whose time stamp alone has 26 characters. What is still
  // to come is picked up by Take after the join.
  const bool arrived = reader.WaitFor(text.size() + 40);
  // Joined before the assertion, which may leave the test: destroying a thread that is still
  // joinable ends the process.
  writer.join();
  ASSERT_TRUE(arrived);
  // std::regex recurses per character, so the long tail is compared apart from the header.
  const std::string line = reader.Take();
  const std::string tail = " " + text + "\n";
  // Guards the subtraction below, which is unsigned and would wrap on a short line.
  ASSERT_GT(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  // The line end was cut off with the tail and is put back, as the pattern expects one.
  EXPECT_TRUE(Matches(line.substr(0, line.size() - tail.size()) + "\n", LinePattern("big", "")));
}

TEST(StdOutLoggerTest, WriteRetryReportsErrors) {
  int error = -1;
  // Nothing to write is a success even on descriptor -1, so the system call must not be reached.
  // The error changes from -1 to 0, which shows that it is set on success too.
  EXPECT_EQ(StdOutLogger::WriteRetry(-1, "x", 0, error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(StdOutLogger::WriteRetry(-1, "x", 1, error), -1);
  EXPECT_EQ(error, EBADF);
  Pipe pipe;
  EXPECT_EQ(StdOutLogger::WriteRetry(pipe.writeFd, "abc", 3, error), 3);
  // The EBADF left by the call before must be cleared by a successful one.
  EXPECT_EQ(error, 0);
  EXPECT_EQ(pipe.reader->Take(), "abc");
}

} // namespace

namespace {

// The lines come without their line ends, so whoever counts bytes has to add one for each.
std::vector<std::string> FileLines(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

} // namespace

// 200,000 received lines of 1000 characters in 20 s (200 MB if each were logged) cost the
// file at most a source's budget, in bytes as written, header and all; every line is written
// or counted when the logger goes.
TEST_F(StdOutLoggerFileTest, AFloodOfLinesCostsTheFileItsBudgetInBytes) {
  const std::string path = tmp.File("flood.log");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_NE(fd, -1);
  const std::string text = "TRX4rx," + std::string(1000, 'x');
  const long lines = 200000;
  const auto gap = std::chrono::microseconds(100);
  {
    // The inner scope destroys the logger before the file is read, because that is when the last
    // count of lines left out is written.
    StdOutLogger logger("proc", fd, Logger::LT_DEBUG);
    LogBudget::Clock::time_point now = LogBudget::Clock::now();
    logger.SetBudgetClock([&now] { return now; });
    // The clock moves 100 microseconds a line, so 200,000 lines span 20 seconds of logging however
    // fast the loop runs.
    for (long i = 0; i < lines; ++i, now += gap)
      logger.Write(Logger::LT_DEBUG, text.c_str());
  }
  ::close(fd);
  long passed = 0, counted = 0, passedBytes = 0, countedBytes = 0, budgetBytes = 0;
  for (const std::string &line : FileLines(path)) {
    if (IsBudgetLine(line)) {
      // The pair holds the lines left out and then their bytes.
      const auto count = LeftOutByBudget(line);
      counted += static_cast<long>(count.first);
      countedBytes += static_cast<long>(count.second);
      budgetBytes += static_cast<long>(line.size()) + 1;
    } else {
      EXPECT_THAT(line, HasSubstr(" " + text));
      ++passed;
      passedBytes += static_cast<long>(line.size()) + 1;
    }
  }
  ASSERT_GT(passed, 0);
  EXPECT_EQ(passed + counted, lines) << "lines lost without a count";
  // All lines of the flood have the same length, so the division leaves no rest. At 1050 bytes a
  // line, for example, written and left out together must come to 210,000,000 bytes.
  EXPECT_EQ(passedBytes / passed * lines, passedBytes + countedBytes);
  // The bound is one burst plus 20 seconds at the steady rate. With the 16384 and 4096 bytes named
  // in the next test's message that is 98,304 bytes.
  EXPECT_LE(passedBytes,
            LogBudget::sourceRate.burstBytes + LogBudget::sourceRate.bytesPerSecond * 20);
  EXPECT_LE(budgetBytes, 1000); // its beginning and its end
  // The two kinds of line account for every byte, so the file holds nothing else.
  EXPECT_EQ(std::filesystem::file_size(path),
            static_cast<std::uintmax_t>(passedBytes + budgetBytes));
}

// The end of an episode goes out with the next line written once the source has left
// nothing out for a while, whatever writes that line; the source's lines pass again.
TEST(StdOutLoggerTest, AnEpisodesEndGoesOutWithTheNextLine) {
  Pipe pipe;
  StdOutLogger logger("proc", pipe.writeFd, Logger::LT_DEBUG);
  LogBudget::Clock::time_point now = LogBudget::Clock::now();
  logger.SetBudgetClock([&now] { return now; });
  const std::string text = "(Mag) Received asynch message '" + std::string(900, '*') + "'";
  // The clock stands still here, so only the burst is available. Each line takes more than 932
  // bytes, so 16384 bytes let at most 17 of them through.
  for (int i = 0; i < 150; ++i)
    logger.Write(Logger::LT_INFO, text.c_str());
  std::string written = pipe.reader->Take();
  EXPECT_THAT(written, HasSubstr(" Log budget: leaving out LT_INFO lines that begin \"(Mag) "
                                 "Received asynch message\" (more than 4096 bytes a second "
                                 "after a burst of 16384 bytes)\n"));
  // One of the line ends belongs to the budget's own line and is taken off.
  const long passed = std::count(written.begin(), written.end(), '\n') - 1;
  EXPECT_GT(passed, 10);
  EXPECT_LT(passed, 20);
  // Lines are still being left out at this point, so the episode has no end line yet.
  EXPECT_THAT(written, Not(HasSubstr("left out")));
  now += LogBudget::quietToEnd;
  Logger::Locked(logger)->noticeStream << "a notice" << std::endl;
  written = pipe.reader->Take();
  // Passed and left out have to make up all 150: if 16 passed, the line speaks of 134.
  EXPECT_THAT(written,
              HasSubstr(" Log budget: left out " + std::to_string(150 - passed) + " lines ("));
  EXPECT_THAT(written, HasSubstr(" bytes) of LT_INFO lines that begin \"(Mag) Received asynch "
                                 "message\"\n"));
  // The end line comes before the notice that brought it out.
  EXPECT_LT(written.find("left out"), written.find(" a notice\n"));
  logger.Write(Logger::LT_INFO, text.c_str());
  EXPECT_THAT(pipe.reader->Take(), HasSubstr(text + "\n"));
}
