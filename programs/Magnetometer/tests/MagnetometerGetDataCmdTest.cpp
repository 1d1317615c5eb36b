/*
 * Drives the get-data command from its command line to its final output, against a controller that
 * serves canned text. Parse turns a line into a command or an empty pointer, or throws
 * std::invalid_argument; Run then executes the command, signals completion and waits, and a
 * failure during execution shows up in that wait. The records pass through shell tools working on
 * temporary files, so the fixture points TMPDIR at a directory of its own and Run checks that it
 * ends up empty. The last test covers the quoting of file names for that shell.
 */
#include "MagnetometerGetDataCmd.h"

#include "MagnetometerTesting.h"

#include "TarvoFramework/cmdtext/BasicCmdOutputFormatter.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Magnetometer;
using Brinewright::Magnetometer::Testing::Bunzip2;
using Brinewright::Magnetometer::Testing::RecordingLogger;
using Brinewright::Testing::ScopedEnv;
using X = Tidings::SensorControllerExceptions;

namespace {

// Serves GetData from canned text or fails; nothing else is used by the command.
class FakeController : public MagnetometerControllerBase0 {
public:
  std::string GetDefaultOutputFormatter() const override { return "basic"; }
  // ParseFailure catches only std::invalid_argument, which is derived from std::logic_error, so an
  // unexpected call here while parsing would fail the test instead of passing for a parse error.
  MagnetometerCommandPtr ParseCommandBuffer(ParsingContext &) override {
    throw std::logic_error("not used");
  }
  MagnetometerCommandPtr ParseCommand(ParsingContext &, bool) override {
    throw std::logic_error("not used");
  }
  // The request is stored before a failure is thrown, so the type and range asked for can be
  // checked in either case.
  std::string GetData(const std::string &type, const TarvoFramework::TimeRange &range) override {
    askedType = type;
    askedRange = range;
    if (failure)
      throw std::runtime_error(*failure);
    return records;
  }
  const MagnetometerControllerSettings &GetSettings() const override { return settings; }
  MagnetometerControllerPersistentSettings &GetPersistentSettings() override { return persistent; }
  bool GetAutoStart() const override { return false; }
  void SetAutoStart(bool) override {}
  void Start() override {}
  void Stop() override {}
  std::string SyncClock() override { return std::string(); }
  void ZeroPressure() override {}

  std::string records;
  std::unique_ptr<std::string> failure;
  std::string askedType;
  TarvoFramework::TimeRange askedRange{false};

private:
  MagnetometerControllerSettings settings;
  MagnetometerControllerPersistentSettings persistent;
};

struct Outcome {
  std::string output;
  std::string failure; // the NotReady text; empty when the command succeeded
};

const std::string records = "RAW,2014/06/01,12:30:00,000,1,2,14.152,12:30:00.0,52123.4567\n"
                            "RAW,2014/06/01,12:30:59,000,1,2,14.152,12:30:59.0,52123.4568\n";
// The same lines after sed has put a carriage return before each line feed.
const std::string recordsCRLF = "RAW,2014/06/01,12:30:00,000,1,2,14.152,12:30:00.0,52123.4567\r\n"
                                "RAW,2014/06/01,12:30:59,000,1,2,14.152,12:30:59.0,52123.4568\r\n";

const long minute1230 = 1401625800; // 2014/06/01 12:30:00 UTC

class MagnetometerGetDataCmdTest : public Brinewright::Testing::TempDirTest {
protected:
  // tmp belongs to the base class, which is constructed first, so it can be used to initialise a
  // member here. The directory has to exist before a command runs: with a missing one the
  // temporary file cannot be created, as FailuresEndAsNotReady shows.
  MagnetometerGetDataCmdTest() : temporaryDirectory(tmp.File("tmp")) {
    std::filesystem::create_directory(temporaryDirectory);
    tmpdir = std::make_unique<ScopedEnv>("TMPDIR", temporaryDirectory);
  }

  // The command outlives the parser and the context, which end with this call, so it must not keep
  // references to them. The controller and the logger are fixture members and live on.
  MagnetometerCommandPtr Parse(const std::string &text) {
    const TarvoFramework::CmdLineParser parser(text);
    MagnetometerControllerBase0::ParsingContext context(controller, text, MagnetometerCommandID());
    return MagnetometerGetDataCmd::Parse("MAG", "--getdata", controller, parser, context, logger);
  }

  // "nothing" stands for a line that raised no error, so it must differ from every expected
  // message.
  std::string ParseFailure(const std::string &text) {
    try {
      Parse(text);
    } catch (const std::invalid_argument &e) {
      return e.what();
    }
    return "nothing";
  }

  // Runs the command as the worker does.
  Outcome Run(const std::string &text) {
    const MagnetometerCommandPtr command = Parse(text);
    // A function that returns a value cannot use ASSERT_TRUE, so the check is followed by an
    // explicit return; without it the calls below would be made on an empty pointer.
    EXPECT_TRUE(command);
    if (!command)
      return Outcome();
    auto formatter = boost::make_shared<TarvoFramework::BasicCmdOutputFormatter>();
    command->SetOutputFormatter(formatter);
    // Execute does not let a failure out; ActionWait raises it as NotReady. Both run on this
    // thread, so the formatter has to be set first and completion signalled before the wait.
    command->Execute();
    command->SignalComplete();
    Outcome outcome;
    outcome.output = formatter->GetOutput();
    std::string rendered;
    try {
      command->ActionWait(rendered);
    } catch (const X::NotReady &e) {
      outcome.failure = e.what();
    }
    // This runs after failures too, so a command that breaks off must also remove its files.
    EXPECT_TRUE(std::filesystem::is_empty(temporaryDirectory)) << "temporary files left";
    return outcome;
  }

  FakeController controller;
  RecordingLogger logger;
  const std::string temporaryDirectory;
  std::unique_ptr<ScopedEnv> tmpdir;
};

} // namespace

TEST_F(MagnetometerGetDataCmdTest, SelectionsThatParse) {
  struct Case {
    const char *text;
    long start;
    bool compress;
  };
  const Case cases[] = {
      {"MAG --getdata 201406011230", minute1230, false},
      {"mag --GETDATA --BZIP2 201406011230", minute1230, true},
      {"Mag --GetData --bzip2 201406011230", minute1230, true},
      {"MAG --getdata 197001010000", 0, false},
      {"MAG --getdata 203712312359", 2145916740, false},
      {"MAG --getdata 201406012359", minute1230 + 11 * 3600 + 29 * 60, false},
      // Minutes over 59 carry into the hour: 12:99 is 13:39.
      {"MAG --getdata 201406011299", minute1230 + 3600 + 9 * 60, false},
      // A time that is not all digits goes to the duration parser: 1:2:00.
      {"MAG --getdata 201406011:2:", minute1230 - 12 * 3600 - 30 * 60 + 3720, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const MagnetometerCommandPtr command = Parse(c.text);
    const auto *getData = dynamic_cast<const MagnetometerGetDataCmd *>(command.get());
    // dynamic_cast of an empty pointer is also null, so this covers a line that was not taken as
    // well as a command of another type.
    ASSERT_NE(getData, nullptr);
    EXPECT_EQ(getData->GetCommandLine(), c.text);
    EXPECT_EQ(getData->GetCompress(), c.compress);
    const TarvoFramework::TimeRange &range = getData->GetRange();
    EXPECT_TRUE(range.ValidRange());
    EXPECT_EQ(range.GetMin().tv_sec, c.start);
    EXPECT_EQ(range.GetMin().tv_usec, 0);
    // The range covers the minute up to its last microsecond: 12:30 runs from 12:30:00.000000 to
    // 12:30:59.999999.
    EXPECT_EQ(range.GetMax().tv_sec, c.start + 59);
    EXPECT_EQ(range.GetMax().tv_usec, 999999);
  }
}

TEST_F(MagnetometerGetDataCmdTest, LinesForOtherVerbsAreNotTaken) {
  for (const char *text : {"MAG", "MAG --start", "XYZ --getdata 201406011230", "--getdata"})
    EXPECT_FALSE(Parse(text)) << text;
}

TEST_F(MagnetometerGetDataCmdTest, BadLinesFailWhileParsing) {
  const char *const format = "Time selection expected to be in yyyymmddHHMM format";
  struct Case {
    const char *text;
    const char *error;
  };
  // The option counts only directly after the verb: at the end it is one argument too many, and
  // alone it is read as the selection and fails the format. A selection has exactly 12 characters.
  // "2360" carries to 24:00, and 24:00 itself is already refused.
  const Case cases[] = {
      {"MAG --getdata", "Not enough arguments"},
      {"MAG --getdata --bzip2 201406011230 1", "Too many arguments"},
      {"MAG --getdata 201406011230 --bzip2", "Too many arguments"},
      {"MAG --getdata --bzip2", format},
      {"MAG --getdata 20140601123", format},
      {"MAG --getdata 2014060112300", format},
      {"MAG --getdata --bzip2 20140601123", format},
      {"MAG --getdata 196912312359", "Dates before 1970 are not supported"},
      {"MAG --getdata 203801010000", "Dates after 2037 are not supported"},
      {"MAG --getdata 201406012400", "Times of day over 24 hours are not supported"},
      {"MAG --getdata 201406012360", "Times of day over 24 hours are not supported"},
      {"MAG --getdata 20140601+100", "Times of day over 24 hours are not supported"},
      {"MAG --getdata 20140601-0:1", "Negative times of day are not supported"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ParseFailure(c.text), c.error) << c.text;
  // An impossible date or time is a bad parameter as well, with the parser's cause.
  for (const char *text :
       {"MAG --getdata 201402301200", "MAG --getdata 20140601ab00", "MAG --getdata -20261229000"}) {
    const std::string selection = std::string(text).substr(14);
    // rfind with position 0 tests for a prefix; the parser's own text after it is left open.
    EXPECT_EQ(ParseFailure(text).rfind(
                  "Time selection '" + selection + "' is no date and time yyyymmddHHMM (UTC): ", 0),
              0u)
        << text << ": " << ParseFailure(text);
  }
}

TEST_F(MagnetometerGetDataCmdTest, RecordsOfTheMinuteComeWithCRLF) {
  controller.records = records;
  const Outcome outcome = Run("MAG --getdata 201406011230");
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.output, recordsCRLF);
  EXPECT_EQ(controller.askedType, "RAW");
  EXPECT_EQ(controller.askedRange.GetMin().tv_sec, minute1230);
  EXPECT_EQ(controller.askedRange.GetMax().tv_sec, minute1230 + 59);
}

TEST_F(MagnetometerGetDataCmdTest, CompressedRecordsDecompressToTheSameText) {
  controller.records = records;
  const Outcome outcome = Run("MAG --GETDATA --BZIP2 201406011230");
  EXPECT_EQ(outcome.failure, "");
  ASSERT_EQ(outcome.output.compare(0, 3, "BZh"), 0) << "no bzip2 stream";
  EXPECT_EQ(Bunzip2(outcome.output), recordsCRLF);
}

TEST_F(MagnetometerGetDataCmdTest, AMinuteWithoutRecordsIsNoError) {
  const Outcome outcome = Run("MAG --getdata 201406011230");
  EXPECT_EQ(outcome.failure, "");
  // The end of the range, 59.999999, is shown cut to milliseconds and not rounded up into the next
  // minute.
  EXPECT_EQ(outcome.output, "No data returned for range 2014/06/01 12:30:00.000 - "
                            "2014/06/01 12:30:59.999\n");
}

TEST_F(MagnetometerGetDataCmdTest, TemporaryNamesReachTheShellUnchanged) {
  // A temporary directory whose name the shell would split or unquote.
  const std::string awkward = tmp.File("it's a \"dir\" $HOME `x`");
  std::filesystem::create_directory(awkward);
  // This replaces the fixture's TMPDIR, so the check in Run looks at a directory that is not used
  // here, and the last line of the test checks the one that is.
  ScopedEnv awkwardTmpdir("TMPDIR", awkward);
  controller.records = records;
  const Outcome outcome = Run("MAG --getdata --bzip2 201406011230");
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(Bunzip2(outcome.output), recordsCRLF);
  EXPECT_TRUE(std::filesystem::is_empty(awkward));
}

TEST_F(MagnetometerGetDataCmdTest, FailuresEndAsNotReady) {
  const std::string prefix = "Caught exception while in GetData: ";
  const std::string runtimeError = TarvoFramework::RunTimeTypeName(typeid(std::runtime_error));

  controller.failure = std::make_unique<std::string>("file set is down");
  EXPECT_EQ(Run("MAG --getdata 201406011230").failure,
            prefix + runtimeError + " 'file set is down'");
  // Otherwise GetData would still throw and the command would not get as far as its temporary
  // file.
  controller.failure.reset();

  controller.records = records;
  {
    ScopedEnv nowhere("TMPDIR", tmp.File("absent"));
    EXPECT_EQ(Run("MAG --getdata 201406011230").failure,
              prefix + runtimeError + " 'Failed to create temporary file'");
  }

  // A pipeline whose bzip2 cannot be found: the shell's exit status 127.
  const std::string tools = tmp.File("tools");
  std::filesystem::create_directory(tools);
  std::filesystem::create_symlink(std::filesystem::exists("/bin/sed") ? "/bin/sed" : "/usr/bin/sed",
                                  tools + "/sed");
  {
    // PATH now offers sed alone. The shell itself still starts, because system() runs /bin/sh by
    // its full path, and a pipeline returns the status of its last command, here bzip2.
    ScopedEnv path("PATH", tools);
    const Outcome outcome = Run("MAG --getdata --bzip2 201406011230");
    // The generated part of the file names cannot be predicted, so the message is compared up to
    // the directory here and around the second half of the pipeline below.
    EXPECT_EQ(outcome.failure.rfind(prefix + runtimeError +
                                        " 'system() failed with exit status 127 for command: "
                                        "sed 's/$/\\r/g' < '" +
                                        temporaryDirectory + "/",
                                    0),
              0u)
        << outcome.failure;
    EXPECT_NE(outcome.failure.find("' | bzip2 > '" + temporaryDirectory + "/"), std::string::npos)
        << outcome.failure;
  }
}

TEST(MagnetometerGetDataCmdQuoting, QuotedFileName) {
  // Stretches without an apostrophe go in single quotes, where $ and blanks mean nothing to the
  // shell, and apostrophes go in double quotes. So a'b becomes 'a' then "'" then 'b', and a'' ends
  // in two quoted apostrophes with no empty pair of quotes between them.
  const std::pair<std::string, std::string> cases[] = {
      {"a'b", "'a'\"'\"'b'"},
      {"a b", "'a b'"},
      {"", ""},
      {"'", "\"'\""},
      {"'a", "\"'\"'a'"},
      {"a''", "'a'\"'\"\"'\""},
      {"/tmp/file$x", "'/tmp/file$x'"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MagnetometerGetDataCmd::QuotedFileName(c.first), c.second) << c.first;
}
