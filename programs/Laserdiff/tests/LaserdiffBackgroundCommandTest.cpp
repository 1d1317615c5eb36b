// The background-scan and summary-data verbs against the simulated
// instrument, with the processing files in the instrument directory.
#include "LaserdiffBackgroundCommand.h"
#include "LaserdiffBackgroundScan.h"
#include "LaserdiffControllerFixture.h"
#include "LaserdiffProcessingFixture.h"
#include "LaserdiffSummaryDataCommand.h"
#include "LaserdiffVolumeAndSize.h"

#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/algorithm/string/trim.hpp>

#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

using namespace Brinewright;
using namespace Brinewright::Laserdiff;
using namespace LaserdiffTesting;
using Brinewright::Testing::ThrownText;
using Brinewright::Testing::WaitUntil;

namespace {

// The values of one simulated sample or scan, as the instrument prints them.
std::vector<std::string> SimulatedValues(std::size_t number, std::size_t count = 40) {
  // The braces are dropped and the values trimmed, which leaves the form in which the controller
  // keeps a finished sample, so the two can be compared directly.
  std::vector<std::string> values;
  for (const std::string &line : LaserdiffSimulator::SampleLines(number, count, false))
    if (line != "{" && line != "}")
      values.push_back(boost::algorithm::trim_copy(line));
  return values;
}

// Sends command lines as text through the controller and compares the output text, the files left
// in the temporary directory and the commands the simulator counted.
class LaserdiffBackgroundCommandTest : public LaserdiffControllerTest {
protected:
  LaserdiffBackgroundCommandTest() { timing.breakWait = std::chrono::milliseconds(150); }

  // The output value of a blocking command's result.
  std::string Run(const std::string &text) {
    LaserdiffControllerBase0::ParsingContext context(*controller, text, LaserdiffCommandID());
    const std::string result = controller->SendCommand(context);
    const std::string front = "<output value=\"";
    // Without the front text, start is npos and the second search finds nothing either, so neither
    // result is used before the check. The whole result then stands in the returned text and shows
    // up in the failed comparison.
    const std::size_t start = result.find(front);
    const std::size_t end = result.find("\" />", start);
    if (start == std::string::npos || end == std::string::npos)
      return "(no output in " + result + ")";
    return result.substr(start + front.size(), end - start - front.size());
  }

  // Checks the class and the text of a failure in one comparison; Failure is the exception class
  // the test expects Run to throw.
  template <class Failure> std::string Failed(const std::string &text) {
    return ThrownText<Failure>([&] { Run(text); });
  }

  // The processing files of the fixture, made current.
  void InstallProcessingFiles() {
    // The qualified name is needed: this member hides the free function of the same name.
    LaserdiffTesting::InstallProcessingFiles(
        *controller, [this](const std::string &n, const std::string &t) { tmp.Write(n, t); },
        names);
  }

  // Calls the same computation as the program, so a match shows that the command took the right
  // sample and the right files, not that the arithmetic is right.
  std::string Expected(const std::vector<std::string> &sample) {
    return SampleVolumeAndSizeToString(sample, tmp.File(names.background), tmp.File(names.factory),
                                       tmp.File(names.instrumentData), tmp.File(names.ringArea));
  }

  // Shared by the installing and the expecting helper, so both mean the same files.
  ProcessingFileNames names;
};

// Verbs and arguments match in either case, yet a refusal quotes the line as typed. A missing
// argument makes the whole line unrecognized, while a surplus one has its own text.
TEST_F(LaserdiffBackgroundCommandTest, LinesAreParsedByCountAndContent) {
  Make();
  const struct {
    const char *line;
    const std::type_info *command; // null: refused with the text
    const char *refusal;
  } cases[] = {{"Laserdiff --background list", &typeid(LaserdiffBackgroundCommand), ""},
               {"Laserdiff --background LIST", &typeid(LaserdiffBackgroundCommand), ""},
               {"laserdiff --BACKGROUND Compute", &typeid(LaserdiffBackgroundCommand), ""},
               {"Laserdiff --background list extra", nullptr, "Too many arguments"},
               {"Laserdiff --background show", nullptr, "unknown command argument: show"},
               {"Laserdiff --background", nullptr, "Unrecognized command 'Laserdiff --background'"},
               {"Laserdiff --summaryData", &typeid(LaserdiffSummaryDataCommand), ""},
               {"LASERDIFF --summarydata", &typeid(LaserdiffSummaryDataCommand), ""},
               {"Laserdiff --summaryData now", nullptr, "Too many arguments"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    LaserdiffControllerBase0::ParsingContext context(*controller, c.line, LaserdiffCommandID());
    if (c.command) {
      const LaserdiffCommandPtr command = controller->ParseCommand(context, false);
      ASSERT_TRUE(command);
      // Bound to a reference first, so that typeid gets a plain object and reports the class of
      // the command itself, not of the pointer's element type.
      const auto &commandObject = *command;
      EXPECT_EQ(typeid(commandObject), *c.command);
    } else {
      EXPECT_EQ(
          ThrownText<std::invalid_argument>([&] { controller->ParseCommand(context, false); }),
          c.refusal);
    }
  }
}

TEST_F(LaserdiffBackgroundCommandTest, ListingNamesTheBackgroundFilesInOrder) {
  Start(false);
  Initialize();
  EXPECT_EQ(Run("Laserdiff --background list"), "no background files found");
  // The newer scan is written first, so the expected order comes from sorting and not from
  // creation. The other three names each miss the pattern at the front or at the end.
  for (const char *name :
       {"background_SN-7_2024-01-01-00-00-00.asc", "factory.asc",
        "background_SN-7_2023-05-05-10-00-00.asc", "background.asc.old", "xbackground_SN-7.asc"})
    tmp.Write(name, "");
  EXPECT_EQ(Run("Laserdiff --background list"),
            "background_SN-7_2023-05-05-10-00-00.asc,background_SN-7_2024-01-01-00-00-00.asc");
  EXPECT_TRUE(simulator->Commands().empty()); // the instrument is not asked
}

// The default empty path names the working directory, as for the settings files.
TEST_F(LaserdiffBackgroundCommandTest, ListingWithTheDefaultPathReadsTheWorkingDirectory) {
  Start(false);
  Initialize();
  // The file lies in a subdirectory, so a listing that still used the fixture's own directory
  // would not find it.
  tmp.Write("work/background_SN-7_2024-01-01-00-00-00.asc", "");
  {
    Brinewright::Testing::ScopedWorkingDirectory inside(tmp.File("work"));
    settings.SetInstrumentFilePath("");
    EXPECT_EQ(Run("Laserdiff --background list"), "background_SN-7_2024-01-01-00-00-00.asc");
  }
  settings.SetInstrumentFilePath(tmp.Path() + "/"); // the shutdown's files stay in tmp
}

TEST_F(LaserdiffBackgroundCommandTest, ComputingWritesChecksAndInstallsTheBackground) {
  Start(true);
  Initialize();
  // Factory values of 1000 go with the expected count of 0 rings above the threshold.
  tmp.Write(names.factory, ExponentialLines("1.000000e+003"));
  controller->SetFactoryFileName(names.factory);

  const std::string output = Run("Laserdiff --background compute");
  const std::string front = "background file background_SN-1234_";
  ASSERT_EQ(output.rfind(front, 0), 0u) << output << logger.Dump();
  // "background file " has 16 characters, so the name starts there. Its length is the 19
  // characters left of front, 19 for a time such as 2024-01-01-00-00-00 and 4 for ".asc", 42 in
  // all.
  const std::string name = output.substr(16, front.size() - 16 + 19 + 4);
  EXPECT_EQ(output, "background file " + name +
                        " computed; num rings above thresh = 0 transmitted laser power OK");
  // One command brings all 20 scans; they are not asked for one by one.
  EXPECT_EQ(simulator->CountCommands("ZS"), 1u);

  // The average of the scans the simulator printed.
  std::vector<std::vector<std::string>> scans;
  for (std::size_t scan = 0; scan < 20; ++scan)
    scans.push_back(SimulatedValues(scan));
  // The simulator's scans are numbered from 0, so the same 20 can be made again here and the file
  // compared text for text.
  EXPECT_EQ(ReadFile(tmp.File(name)), ProcessBackgroundSamples(scans));
  EXPECT_TRUE(std::filesystem::exists(BackgroundCheckFileName(tmp.File(name))));
  EXPECT_EQ(controller->GetBackgroundFileNameAndPath(), tmp.File(name));
  EXPECT_EQ(Run("Laserdiff --background list"), name);
}

TEST_F(LaserdiffBackgroundCommandTest, AFailedComputationKeepsTheCurrentBackground) {
  Start(true);
  Initialize();
  // No such file is written: only the name is watched, and it must outlast both failures.
  controller->SetBackgroundFileName("old.asc");

  // No factory file: the background is written but not checked.
  const std::string missingFactory = Failed<Exceptions::Unknown>("Laserdiff --background compute");
  EXPECT_NE(missingFactory.find("Factory File Error"), std::string::npos) << missingFactory;
  EXPECT_NE(logger.Dump().find(" LaserdiffBackgroundCommand() caught exception"),
            std::string::npos);
  EXPECT_EQ(controller->GetBackgroundFileNameAndPath(), tmp.File("old.asc"));

  // Scans of 30 values: nothing is written.
  std::filesystem::remove(tmp.File(LaserdiffBackgroundCommand::BackgroundFileNames(tmp.Path())[0]));
  // With the factory file in place, the only thing left to fail is the scans.
  tmp.Write(names.factory, ExponentialLines());
  controller->SetFactoryFileName(names.factory);
  simulator->SetShortScans(true);
  const std::string shortScans = Failed<Exceptions::Unknown>("Laserdiff --background compute");
  EXPECT_NE(shortScans.find("background sample #1is invalid"), std::string::npos) << shortScans;
  EXPECT_TRUE(LaserdiffBackgroundCommand::BackgroundFileNames(tmp.Path()).empty());
  EXPECT_EQ(controller->GetBackgroundFileNameAndPath(), tmp.File("old.asc"));
}

TEST_F(LaserdiffBackgroundCommandTest, WhileSamplingNeitherComputesNorAsks) {
  Start(true);
  Initialize();
  InstallProcessingFiles();
  ASSERT_NE(Run("Laserdiff --start").find("status=SAMPLING"), std::string::npos);
  // The refusal must come before anything is sent, hence no "ZS" at the simulator.
  EXPECT_EQ(Failed<Exceptions::UnavailableNotOn>("Laserdiff --background compute"),
            "status=SAMPLING");
  EXPECT_EQ(simulator->CountCommands("ZS"), 0u);

  // The summary answers from the last complete sample.
  ASSERT_TRUE(WaitUntil([&] { return controller->GetLastSample().size() == 40; }));
  std::set<std::string> possible;
  // Sampling goes on during the test, so which sample is the last one is not known; any of the
  // first seven will do.
  for (std::size_t number = 0; number < 7; ++number)
    possible.insert(Expected(SimulatedValues(number)));
  const std::string summary = Run("Laserdiff --summaryData");
  EXPECT_EQ(possible.count(summary), 1u) << summary;
  EXPECT_EQ(simulator->CountCommands("GX"), 0u);
}

TEST_F(LaserdiffBackgroundCommandTest, TheSummaryOfAnIdleInstrumentAsksForOneSample) {
  Start(true);
  Initialize();
  InstallProcessingFiles();
  // Computed before the command runs: the count of samples sent is the number of the next one, and
  // the command moves it on.
  const std::string expected = Expected(SimulatedValues(simulator->SamplesSent()));
  EXPECT_EQ(Run("Laserdiff --summaryData"), expected);
  EXPECT_EQ(simulator->CountCommands("GX"), 1u);

  std::filesystem::remove(tmp.File(names.ringArea));
  EXPECT_EQ(Failed<Exceptions::FileError>("Laserdiff --summaryData"), "Ring Area File Error");
  tmp.Write(names.ringArea, "  1.0000000e+000\n");
  // Only the front is compared, because the text goes on with the lengths: this line has 2 + 14 =
  // 16 characters.
  EXPECT_EQ(
      Failed<Exceptions::FileError>("Laserdiff --summaryData").rfind("Ring Area File Error", 0),
      0u);
  // Long enough to pass the length check, so the error comes from the conversion and arrives as
  // another class than the file errors.
  tmp.Write(names.ringArea, RingAreaLine("1.0000000e+0x0"));
  EXPECT_EQ(Failed<Exceptions::Unknown>("Laserdiff --summaryData"),
            "ExponentialStringToDouble error");

  // The ring-area file is still the bad one, yet the sample's error is reported, so the sample is
  // checked before the files are used.
  simulator->SetShortScans(true);
  EXPECT_EQ(Failed<Exceptions::ParamError>("Laserdiff --summaryData"),
            "unable to obtain a valid sample: sample size=30 ; status=ON");
}

} // namespace
