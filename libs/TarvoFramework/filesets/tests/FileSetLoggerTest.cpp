/*
 * Checks how a logger turns log calls into lines of a FileSet's work file and into report signals,
 * which the tests treat as two separate outputs. Most cases build a FileSet, call Init, put a
 * FileSetLogger on it with a level and a process name, and attach a Reports recorder before
 * writing. The files are then compared with the recorded reports. Shutdown moves the work file to
 * an archive, so a test reads LOG.TXT before it and the archive after it. The settings class is
 * covered at the end by its text form and an XML round trip.
 */
#include "TarvoFramework/filesets/FileSetLogger.h"

#include "TarvoFramework/logging/StdOutLogger.h"

#include "FileSetTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using namespace FileSetTesting;

namespace {

class FileSetLoggerTest : public Brinewright::Testing::TempDirTest {
protected:
  // Synchronous writes, so that a line is in the file when Write returns.
  FileSetSettings Settings() const {
    FileSetSettings s(tmp.Path(), "LOG", ".TXT", 10, 1000000);
    s.SetMaxBytesQueued(0);
    return s;
  }
  std::string WorkFile() const { return tmp.File("LOG.TXT"); }
  // Reads the file anew on each call. getline drops the line ends, so a missing final newline
  // would not show here; the header test checks the last byte separately.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Content(WorkFile()));
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
};

// What the report signal delivers.
struct Reports {
  // The subscribed lambda holds this, so a Reports object must stay where it was built: a copy or
  // a move would leave the signal filling the first object.
  explicit Reports(Logger &logger)
      : connection(logger.SubscribeReportSignal(
            [this](Logger &, Logger::LogType type, const std::string &line) {
              lines.emplace_back(type, line);
            })) {}
  // Declared before connection, so the vector exists before the subscription is made and outlives
  // the connection on destruction.
  std::vector<std::pair<Logger::LogType, std::string>> lines;
  SignalConnection connection;
};

// Builds a regular expression, not plain text: for process proc and pid 412 it ends in
// "proc\[412\]". The process name goes in unescaped, so pass names without regex characters. The
// text of the line is left for the caller to append.
std::string HeaderPattern(const std::string &processName) {
  return "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} " +
         StdOutLogger::GetHostName() + " " + processName + "\\[" + std::to_string(::getpid()) +
         "\\]";
}

} // namespace

TEST_F(FileSetLoggerTest, LevelFiltersTheFileButNotTheReports) {
  const struct {
    Logger::LogType level;
    std::vector<std::string> written;
  } cases[] = {{Logger::LT_INFO, {"error", "info"}},
               {Logger::LT_DEBUG, {"error", "info", "debug"}},
               {Logger::LT_ERROR, {"error"}},
               {Logger::LT_NONE, {}}};
  for (const auto &c : cases) {
    // A new directory per case keeps the lines of one level out of the file read for the next.
    Brinewright::Testing::TempDir dir;
    FileSetSettings settings = Settings();
    settings.SetWorkingDirectory(dir.Path());
    FileSet set(settings);
    set.Init();
    FileSetLogger logger(set, "proc", c.level);
    Reports reports(logger);
    logger.Write(Logger::LT_ERROR, "error");
    logger.Write(Logger::LT_INFO, "info");
    logger.Write(Logger::LT_DEBUG, "debug");
    // Three reports are expected at each level, even LT_NONE, where the file gets nothing.
    EXPECT_EQ(3u, reports.lines.size()) << c.level;
    std::vector<std::string> written;
    std::istringstream in(Content(dir.File("LOG.TXT")));
    // Keeps what follows the last space, which drops the header: "... proc[412] error" gives
    // "error". This works because the texts written above are single words.
    for (std::string line; std::getline(in, line);)
      written.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(c.written, written) << c.level;
    // Each case that writes anything writes "error", so a non-empty list means that LT_ERROR is
    // open.
    EXPECT_EQ(!c.written.empty(), logger.IsOpen(Logger::LT_ERROR)) << c.level;
    EXPECT_EQ(logger.IsOpen(Logger::LT_DEBUG), logger.LogEnabled(Logger::LT_DEBUG));
    set.Shutdown();
  }
}

TEST_F(FileSetLoggerTest, LinesCarryHeaderAndPrefix) {
  FileSet set(Settings());
  set.Init();
  FileSetLogger logger(set, FileSetLoggerSettings(Logger::LT_DEBUG, "magnetometer"));
  Reports reports(logger);
  logger.Write(Logger::LT_INFO, "plain");
  logger.LogPrefix("P");
  logger.Write(Logger::LT_WARNING, "T");
  // A null prefix switches the prefix off again; the empty text after it must give a bare header
  // and one space, not "P: ".
  logger.LogPrefix(nullptr);
  logger.Write(Logger::LT_INFO, "");
  // Null differs from empty: it leaves neither a line nor a report, so the five texts sent in this
  // test end as four lines.
  logger.Write(Logger::LT_INFO, nullptr);
  {
    // Text streamed through the locked logger becomes one line at std::endl, with the usual
    // header, and is reported as LT_ERROR because it went into errorStream.
    Logger::Locked locked(logger);
    locked->errorStream << "streamed " << 42 << std::endl;
  }

  const std::string header = HeaderPattern("magnetometer");
  const auto lines = Lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(header + " plain"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(header + " P: T"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(header + " "))) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(header + " streamed 42"))) << lines[3];
  EXPECT_EQ('\n', Content(WorkFile()).back());

  ASSERT_EQ(4u, reports.lines.size()) << "a null text reports nothing";
  EXPECT_EQ(Logger::LT_WARNING, reports.lines[1].first);
  // A report carries the complete line as it stands in the file, header and prefix included, but
  // without the newline.
  EXPECT_EQ(lines[1], reports.lines[1].second);
  EXPECT_EQ(Logger::LT_ERROR, reports.lines[3].first);
  set.Shutdown();
}

TEST_F(FileSetLoggerTest, RawAndFormattedTextGoInUnchanged) {
  FileSet set(Settings());
  set.Init();
  FileSetLogger logger(set, "proc", Logger::LT_INFO);
  Reports reports(logger);
  // Write without a log type and Format add no header and no newline and send no report. The
  // pieces simply join: "" + "abc" + "n=7" + " end\n". Format still obeys the level, so its
  // LT_DEBUG text is dropped at LT_INFO.
  logger.Write("");
  logger.Write("abc");
  logger.Format(Logger::LT_INFO, "n=%d", 7);
  logger.Format(Logger::LT_DEBUG, "filtered");
  logger.Format(Logger::LT_ERROR, " end\n");
  EXPECT_EQ("abcn=7 end\n", Content(WorkFile()));
  EXPECT_TRUE(reports.lines.empty());
  set.Shutdown();
}

TEST_F(FileSetLoggerTest, NothingReachesAFileSetThatIsNotRunning) {
  FileSet set(Settings());
  // Built before Init on purpose: the logger must follow the state of the set at each call, not
  // the state it had at construction.
  FileSetLogger logger(set, "proc", Logger::LT_DEBUG);
  Reports reports(logger);
  EXPECT_FALSE(logger.IsConfigured());
  EXPECT_FALSE(logger.IsOpen(Logger::LT_EMERGENCY));
  logger.Write(Logger::LT_ERROR, "before");
  logger.Write("raw before");
  set.Init();
  EXPECT_TRUE(logger.IsOpen(Logger::LT_EMERGENCY));
  logger.Write(Logger::LT_ERROR, "during");
  set.Shutdown();
  EXPECT_FALSE(logger.IsOpen(Logger::LT_EMERGENCY));
  logger.Write(Logger::LT_ERROR, "after");
  logger.Write("raw after");
  // "before", "during" and "after" are reported whether or not the set runs; the two raw texts
  // never are.
  EXPECT_EQ(3u, reports.lines.size());
  const auto archives = ArchiveNames(tmp.Path(), "LOG");
  ASSERT_EQ(1u, archives.size());
  const std::string content = Content(tmp.File(archives[0]));
  EXPECT_NE(std::string::npos, content.find("during\n"));
  EXPECT_EQ(std::string::npos, content.find("before"));
}

TEST_F(FileSetLoggerTest, CreatedLoggerOwnsItsFileSet) {
  FileSetSettings settings = Settings();
  settings.SetMaxBytesQueued(10000); // queued, as programs use it
  {
    // The inner scope ends the logger's life before the files are looked at, since its destruction
    // is what is under test.
    std::unique_ptr<Logger> logger(
        FileSetLogger::CreateLogger(settings, FileSetLoggerSettings(Logger::LT_INFO, "monitor")));
    logger->Write(Logger::LT_INFO, "kept");
    logger->Write(Logger::LT_DEBUG, "dropped");
    EXPECT_TRUE(logger->LogEnabled(Logger::LT_INFO));
  }
  // Destroying the logger shut its file set down: drained and rolled.
  EXPECT_FALSE(std::filesystem::exists(WorkFile()));
  const auto archives = ArchiveNames(tmp.Path(), "LOG");
  ASSERT_EQ(1u, archives.size());
  const std::string content = Content(tmp.File(archives[0]));
  // regex_match must cover the whole archive, so this also shows that the LT_DEBUG text was left
  // out.
  EXPECT_TRUE(std::regex_match(content, std::regex(HeaderPattern("monitor") + " kept\n")))
      << content;

  auto shared = FileSetLogger::Create(settings, FileSetLoggerSettings());
  // Already configured without any Init by the caller: Create hands back a logger whose file set
  // is running.
  EXPECT_TRUE(shared->IsConfigured());
  shared.reset();

  // A logger on a caller's file set leaves it running.
  FileSet set(Settings());
  set.Init();
  { FileSetLogger logger(set, "proc", Logger::LT_INFO); }
  EXPECT_TRUE(set.Initialized());
  set.Shutdown();
}

TEST(FileSetLoggerSettingsTest, DefaultsAndTextForm) {
  const FileSetLoggerSettings defaults;
  EXPECT_EQ(Logger::LT_DEBUG, defaults.GetLogLevel());
  EXPECT_EQ("unknown", defaults.GetProcessName());
  EXPECT_EQ("logType=LT_DEBUG processName='unknown'", defaults.ToString());
  FileSetLoggerSettings other(Logger::LT_INFO, "x");
  EXPECT_FALSE(other == defaults);
  other = defaults;
  EXPECT_TRUE(other == defaults);
}

TEST_F(FileSetLoggerTest, SettingsXmlRoundTrip) {
  const std::string file = tmp.File("logger.xml");
  FileSetLoggerSettings(Logger::LT_WARNING, "process monitor").Save(file);
  const std::string text = Content(file);
  EXPECT_NE(std::string::npos, text.find("<logLevel>LT_WARNING</logLevel>"));
  EXPECT_LT(text.find("<logLevel>"), text.find("<processName>process monitor</processName>"));
  FileSetLoggerSettings loaded;
  loaded.Load(file);
  EXPECT_TRUE(loaded == FileSetLoggerSettings(Logger::LT_WARNING, "process monitor"));

  std::string lower = text;
  // 10 is the length of "LT_WARNING". The level name is read without regard to case.
  lower.replace(lower.find("LT_WARNING"), 10, "lt_info");
  tmp.Write("logger.xml", lower);
  loaded.Load(file);
  EXPECT_EQ(Logger::LT_INFO, loaded.GetLogLevel());

  // Starts again from the saved text, because the lower-case copy no longer contains "LT_WARNING".
  std::string bad = text;
  bad.replace(bad.find("LT_WARNING"), 10, "VERBOSE");
  tmp.Write("logger.xml", bad);
  try {
    loaded.Load(file);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &error) {
    // The file and the element, with the names the level takes.
    EXPECT_NE(std::string(error.what())
                  .find("could not read '" + file +
                        "': element rootlevel/logLevel: No match for log type 'VERBOSE': the log "
                        "types are LT_NONE, LT_EMERGENCY"),
              std::string::npos)
        << error.what();
  }
}
