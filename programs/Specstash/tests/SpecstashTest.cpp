/*
 * Runs the built Specstash as a child process in a temporary directory and judges it by exit
 * status, output and the files it leaves. The fixture lays out a start directory and a data
 * partition, and puts fake commands on the search path so that no real device, sudo or call to
 * shore is involved. Tests set file times by hand, because archive names and the SEND window
 * derive from them. The plain tests at the end call the static helpers of Program directly,
 * without the fixture.
 */
#include "Program.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThrownText.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <utime.h>

namespace fs = std::filesystem;
using namespace Brinewright::Testing;

namespace {

// A start directory and a data partition whose names hold a quote and a blank, with fake
// df, sudo (pass-through), Cmdrunner and CallNow.
class SpecstashRun : public ::testing::Test {
protected:
  SpecstashRun() {
    fs::create_directories(startDir);
    fs::create_directories(mount);
    fs::create_directories(tools);
    temp.Write("it's start/NereonSensor-config.xml",
               "<config>\n  <serverName> Wave Sensor </serverName>\n</config>\n");
    // Shaped like real df output: a heading to be dropped, then six columns with the mount point
    // last. Its blank checks that the last column is read whole.
    df.Answer("Filesystem 1K-blocks Used Available Use% Mounted on\n/dev/mmcblk0p3 10 5 5 50% " +
              mount + "\n");
    sudo.PassThrough();
    // printf repeats its format for each argument, so every word lands in its own brackets, one
    // line per call. This shows where the shell split the words, which a plain echo would hide.
    cmdrunner.Run(R"(printf '[%s]' "$@" >>"$here/$name.words"; echo >>"$here/$name.words")");
  }

  struct Result {
    int status;
    std::string output;
  };

  Result Specstash(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {BuiltProgram("Specstash")};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each run gets its own numbered log, so a Result holds the output of that run alone.
    const std::string log = temp.File("run" + std::to_string(++runs) + ".log");
    ChildProcess child(argv, log, startDir);
    const int status = child.WaitExitCode(60000);
    return {status, ReadFile(log)};
  }

  std::string Data(const std::string &name) const { return dataDir + "/" + name; }

  std::vector<std::string> Listing(const std::string &dir) const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> CmdrunnerWords() const {
    std::vector<std::string> lines;
    const std::string path = tools + "/Cmdrunner.words";
    // No file means that Cmdrunner has not been called, which is a valid result and not an error.
    if (!fs::exists(path))
      return lines;
    std::istringstream text(ReadFile(path));
    for (std::string line; std::getline(text, line);)
      lines.push_back(line);
    return lines;
  }

  // Members are initialized in the order of declaration, and the order matters: the paths are
  // built from temp, the fakes need tools, and the environment entries need df and callNow.
  TempDir temp;
  std::string startDir = temp.File("it's start");
  std::string mount = temp.File("data part");
  // Mirrors what GetMyDataDir computes: the mount point plus the last component of the start
  // directory.
  std::string dataDir = mount + "/it's start";
  std::string tools = temp.File("tool box");
  FakeCommand df{tools, "df"};
  FakeCommand sudo{tools, "sudo"};
  FakeCommand cmdrunner{tools, "Cmdrunner"};
  FakeCommand callNow{tools, "CallNow"};
  ScopedEnv path{"PATH", df.SearchPath()};
  // Points at a path that does not exist, so the fallback to an alternate start directory cannot
  // hide a missing settings file.
  ScopedEnv alternate{"SPECSTASH_ALTERNATE_ROOT", temp.File("absent")};
  ScopedEnv callNowPath{"SPECSTASH_CALLNOW", callNow.Path()};
  // Archive names and SEND times are in local time; a fixed zone makes the expected values hold on
  // any machine.
  ScopedTZ zone{std::string("UTC")};
  int runs = 0;
};

// ASSERT_EQ returns from the enclosing function, so this helper has to return void; a failure ends
// the helper but not the test that called it.
void SetMtime(const std::string &path, time_t when) {
  const utimbuf times{when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

TEST_F(SpecstashRun, CollectFromNoCollectionArchivesAndPointsTheSensorAtTheFiles) {
  temp.Write("data part/it's start/accumulate/spectrum.dat", "1 2 3\n");
  temp.Write("data part/it's start/accumulate/spectrum2.dat", "");
  // The empty file is made the older one, so the archive takes its name from spectrum.dat.
  SetMtime(Data("accumulate/spectrum2.dat"), 1699990000);
  SetMtime(Data("accumulate/spectrum.dat"), 1700000000); // 2023-11-14 22:13:20 UTC

  // Given in lower case to show that the operation name is matched without regard to case.
  const auto run = Specstash({"collect"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Collection mode changing from NO-COLLECTION to COLLECT\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(startDir + "/SpectrumCollectionState.txt"), "COLLECT\n");
  EXPECT_EQ(Listing(Data("acc-saved")),
            std::vector<std::string>{"SPECTRUM-20231114221320.tar.bz2"});
  EXPECT_TRUE(Listing(Data("acc-pending")).empty());
  // Both files must exist again and be empty after the roll, ready for the sensor program to write
  // to.
  EXPECT_EQ(fs::file_size(Data("accumulate/spectrum.dat")), 0u);
  EXPECT_EQ(fs::file_size(Data("accumulate/spectrum2.dat")), 0u);
  const std::string collection = Data("accumulate/");
  // The blanks inside the configured server name are gone, and each Nereon command arrives as one
  // word although its path holds a quote and a blank.
  EXPECT_EQ(CmdrunnerWords(),
            (std::vector<std::string>{
                "[WaveSensor][Nereon --specout " + collection + "spectrum.dat]",
                "[WaveSensor][Nereon --spec2out " + collection + "spectrum2.dat]"}));

  // Only the non-empty file went into the archive.
  const auto listing = Specstash({"NEXTPENDING"});
  // Collect mode saves the archive but does not queue it, so NEXTPENDING prints nothing and
  // returns 1.
  EXPECT_EQ(listing.status, 1);
  EXPECT_EQ(listing.output, "");
  const std::string members = temp.File("members");
  ASSERT_EQ(
      std::system(("tar tjf " + Program::Quote(Data("acc-saved/SPECTRUM-20231114221320.tar.bz2")) +
                   " >" + Program::Quote(members))
                      .c_str()),
      0);
  // The members have relative names, and the empty spectrum2.dat is missing because a roll moves
  // only files with data.
  EXPECT_EQ(ReadFile(members), "./\n./spectrum.dat\n");

  // Already collecting: nothing more happens.
  temp.Write("data part/it's start/accumulate/spectrum.dat", "4 5 6\n");
  // The mode is already COLLECT, so the previous mode returned is not NoCollection, and neither
  // the roll nor the Cmdrunner calls take place. The new data stays where it is.
  const auto again = Specstash({"COLLECT"});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(Listing(Data("acc-saved")).size(), 1u);
  EXPECT_EQ(CmdrunnerWords().size(), 2u);
}

TEST_F(SpecstashRun, ReportThenRollFilesQueuesTheArchiveAndCallsShore) {
  // There is no data yet, so this makes the directories and the empty files but no archive.
  ASSERT_EQ(Specstash({"REPORT"}).status, 0);
  temp.Write("data part/it's start/accumulate/spectrum2.dat", "7 8\n");
  // 60 seconds after 22:13:20, hence the name ending in 221420. The empty spectrum.dat was touched
  // by the run above and would be the newest file if it were not set back.
  SetMtime(Data("accumulate/spectrum2.dat"), 1700000060);
  SetMtime(Data("accumulate/spectrum.dat"), 1699990000);

  const auto roll = Specstash({"ROLLFILES"});
  ASSERT_EQ(roll.status, 0) << roll.output;
  const std::vector<std::string> archive = {"SPECTRUM-20231114221420.tar.bz2"};
  EXPECT_EQ(Listing(Data("acc-saved")), archive);
  EXPECT_EQ(Listing(Data("acc-pending")), archive);
  // The one call comes from ROLLFILES; switching to REPORT does not call shore.
  EXPECT_EQ(callNow.Calls().size(), 1u);

  const auto next = Specstash({"NEXTPENDING"});
  EXPECT_EQ(next.status, 0);
  // The full path is printed, not just the archive's name.
  EXPECT_EQ(next.output, Data("acc-pending/") + archive[0] + "\n");
}

TEST_F(SpecstashRun, LeftoversOfAFailedCompressionAreArchivedBeforeTheNextRoll) {
  ASSERT_EQ(Specstash({"COLLECT"}).status, 0);
  temp.Write("data part/it's start/accumulate/spectrum.dat", "lost?\n");
  SetMtime(Data("accumulate/spectrum.dat"), 1700000000);
  SetMtime(Data("accumulate/spectrum2.dat"), 1699990000);
  // Stands in for the real tar in the tool directory. The tool runs "tar cvjf archive .", so $2 in
  // the script is the archive path, and the script creates it empty before failing.
  FakeCommand tar{tools, "tar"};
  // As on a full disk: the archive is begun, then tar fails.
  tar.Run(": > \"$2\"; exit 2");
  const auto failed = Specstash({"ROLLFILES"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.output.find("\nCompression operation failed\n"), std::string::npos)
      << failed.output;
  // The data was moved before tar ran and must still be there, since it exists nowhere else now.
  EXPECT_TRUE(fs::exists(Data("acc-temp/spectrum.dat")));
  // No empty archive waits in acc-saved for a SEND to queue.
  EXPECT_TRUE(Listing(Data("acc-saved")).empty());

  // With the fake gone, the search path leads to the real tar again.
  fs::remove(tar.Path());
  temp.Write("data part/it's start/accumulate/spectrum.dat", "new\n");
  SetMtime(Data("accumulate/spectrum.dat"), 1700003600);
  // The failed roll touched both collection files after its move, so the empty one must be made
  // older again or it would name the archive.
  SetMtime(Data("accumulate/spectrum2.dat"), 1699990000);
  const auto roll = Specstash({"ROLLFILES"});
  ASSERT_EQ(roll.status, 0) << roll.output;
  // One roll gives two archives: the leftover named by its own time, 22:13:20, and the new data an
  // hour later, 23:13:20.
  EXPECT_EQ(Listing(Data("acc-saved")),
            (std::vector<std::string>{"SPECTRUM-20231114221320.tar.bz2",
                                      "SPECTRUM-20231114231320.tar.bz2"}));
}

TEST_F(SpecstashRun, SendQueuesTheWindowOnceAndCallsShore) {
  // Used only to create the directories; with nothing collected, acc-saved stays empty.
  ASSERT_EQ(Specstash({"COLLECT"}).status, 0);
  // Archives at 2023-11-14 22:10, 22:20, 22:30 and 22:40 UTC.
  for (int minute : {10, 20, 30, 40}) {
    // 200 + 10 is 210, which completes the stamp as 20231114221000, that is 22:10:00.
    const std::string name =
        "acc-saved/SPECTRUM-202311142" + std::to_string(200 + minute) + "00.tar.bz2";
    temp.Write("data part/it's start/" + name, "archive");
    // 1699999200 is 22:00:00 UTC on that day, so the file time agrees with the name. The selection
    // goes by the file time.
    SetMtime(Data(name), 1699999200 + minute * 60);
  }
  // The later time comes first on purpose. The window is 22:15 to 22:25: 22:20 lies inside, 22:30
  // is the first after it, while 22:10 is too early and 22:40 follows an archive already past the
  // end.
  const auto run = Specstash({"SEND", "2311142225", "2311142215"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "2/2 matches queued for transmit\n");
  EXPECT_EQ(Listing(Data("acc-pending")),
            (std::vector<std::string>{"SPECTRUM-20231114222000.tar.bz2",
                                      "SPECTRUM-20231114223000.tar.bz2"}));
  EXPECT_EQ(callNow.Calls().size(), 1u);

  // The same window again: both archives are found but already pending by name, so nothing is
  // copied and shore is not called a second time.
  const auto again = Specstash({"SEND", "2311142215", "2311142225"});
  EXPECT_EQ(again.output, "0/2 matches queued for transmit\n");
  EXPECT_EQ(callNow.Calls().size(), 1u);
}

TEST_F(SpecstashRun, CommandLineErrors) {
  // The cases cover each stage of refusal: no word, an unknown word, a wrong argument count and a
  // bad timestamp. GETMODE and NOCOLLECTION succeed without a state file, which counts as no
  // collection.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;
  } cases[] = {
      {{},
       0,
       "Expected operation name: COLLECT, GETMODE, NEXTPENDING, NOCOLLECTION, REPORT, RESUME, "
       "ROLLFILES, SEND\n"},
      {{"STASH"},
       1,
       "Expected operation name: COLLECT, GETMODE, NEXTPENDING, NOCOLLECTION, REPORT, RESUME, "
       "ROLLFILES, SEND\n"},
      {{"Collect", "x"}, 1, "\nToo many arguments for COLLECT\n"},
      {{"send", "2301011200"}, 1, "\nIncorrect number of arguments for SEND\n"},
      {{"SEND", "2301011200", "230101120"},
       1,
       "\nTimestamp '230101120' is not in [yy]yymmddHHMM[.SS] format\n"},
      {{"GETMODE"}, 0, "Current collection mode = NO-COLLECTION\n"},
      {{"NOCOLLECTION"}, 0, ""},
  };
  // The cases share one fixture, so a directory made by any of them would show in the check after
  // the loop. The bad SEND passes it because both timestamps are converted before SendFiles sets
  // up the directories.
  for (const auto &c : cases) {
    const auto run = Specstash(c.args);
    EXPECT_EQ(run.status, c.status) << c.output;
    EXPECT_EQ(run.output, c.output);
  }
  // None of these made a directory.
  EXPECT_FALSE(fs::exists(dataDir));
}

TEST_F(SpecstashRun, MissingSettingsFileFails) {
  // The child starts in startDir, now without settings, and the alternate is absent too, so both
  // places fail.
  fs::remove(startDir + "/NereonSensor-config.xml");
  const auto run = Specstash({"GETMODE"});
  EXPECT_EQ(run.status, 1);
  // The leading newline is printed by the handler in Program::main before each error text.
  EXPECT_EQ(run.output, "\n" + startDir +
                            "/NereonSensor-config.xml does not exist and no alternate is "
                            "available\n");
}

// The command line is judged before the settings: help and a stray word need none.
TEST_F(SpecstashRun, CommandLineIsCheckedBeforeTheSettings) {
  // With no settings file, constructing Program would throw; the usage text and the argument error
  // therefore prove that the command line was judged first.
  fs::remove(startDir + "/NereonSensor-config.xml");
  const std::string usage = "Expected operation name: COLLECT, GETMODE, NEXTPENDING, "
                            "NOCOLLECTION, REPORT, RESUME, ROLLFILES, SEND\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;
  } cases[] = {
      {{"--help"}, 0, usage},
      {{"-h"}, 0, usage},
      {{"stash"}, 1, usage},
      {{"GETMODE", "now"}, 1, "\nToo many arguments for GETMODE\n"},
  };
  for (const auto &c : cases) {
    const auto run = Specstash(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.output, c.output) << c.args[0];
  }
}

TEST(SpecstashWindow, SelectsTheArchivesOfTheWindowAndTheFirstAfterIt) {
  // 15..25 takes one archive inside and the next one. 5..9 holds none but takes a10, the first
  // after it. 45..50 lies beyond the last archive and gives nothing. 0..100 takes all four.
  const Program::TimeMap saved = {{10, "a10"}, {20, "a20"}, {30, "a30"}, {40, "a40"}};
  const struct {
    long lower, upper;
    std::vector<std::string> expected;
  } cases[] = {
      {15, 25, {"a20", "a30"}},
      {5, 9, {"a10"}},
      {45, 50, {}},
      {0, 100, {"a10", "a20", "a30", "a40"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Program::SelectWindow(saved, c.lower, c.upper), c.expected)
        << c.lower << ".." << c.upper;
}

TEST(SpecstashTimestamp, ConvertsTheFourForms) {
  // ConvertTimestamp uses local time, so the zone is fixed for the expected seconds.
  ScopedTZ zone{std::string("UTC")};
  // Two-digit and four-digit years must agree, and .20 adds 20 seconds to 1699999980. In the last
  // case the month field is "+1", since a sign is accepted in a two-character field.
  const struct {
    std::string text;
    long seconds;
  } cases[] = {
      {"2311142213", 1699999980},      {"202311142213", 1699999980}, {"2311142213.20", 1700000000},
      {"202311142213.20", 1700000000}, {"202302301200", 1677758400}, // 30 February is 2 March
      {"23+1142213", 1673734380},                                    // 14 January
  };
  for (const auto &c : cases)
    EXPECT_EQ(Program::ConvertTimestamp(c.text), c.seconds) << c.text;
}

TEST(SpecstashTimestamp, RefusesBadTexts) {
  // Fields are checked from the year down to the second, and the first bad one is reported.
  // 2023111422 has ten characters and is therefore read with a two-digit year: 20, then month 23.
  // In 23-1142213 the month "-1" converts to a number but fails the range.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"23111422", "Timestamp '23111422' is not in [yy]yymmddHHMM[.SS] format"},
      {"2311142213x20", "Timestamp '2311142213x20' is not in [yy]yymmddHHMM[.SS] format"},
      {"2023111422", "'month' is out of range 1..12"},
      {"203911142213", "'year' is out of range 1970..2038"},
      {"23-1142213", "'month' is out of range 1..12"},
      {"2311a42213", "Failed to convert 'a4' to integer day"},
      {"2311142413", "'hour' is out of range 0..23"},
      {"2311142260", "'minute' is out of range 0..59"},
      {"2311142213.61", "'second' is out of range 0..59"},
      {"2300142213", "'month' is out of range 1..12"},
      {"2311322213", "'day' is out of range 1..31"},
  };
  // The full message is compared, so a text refused for the wrong reason fails as well.
  for (const auto &c : cases)
    EXPECT_EQ(ThrownText([&] { Program::ConvertTimestamp(c.text); }), c.message) << c.text;
}

TEST(SpecstashQuote, KeepsEveryWordWhole) {
  // Without the C++ escaping the expected word is 'it'\''s a dir'.
  EXPECT_EQ(Program::Quote("it's a dir"), "'it'\\''s a dir'");
  // Inside single quotes the shell runs neither $( ) nor backquotes, so these characters need no
  // escape of their own.
  EXPECT_EQ(Program::Quote("$(x) `y`"), "'$(x) `y`'");
}

} // namespace
