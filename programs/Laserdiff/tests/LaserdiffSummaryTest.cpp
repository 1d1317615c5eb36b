// The processed samples of the particle-size program: the summary-data event
// as subscribers receive it through the event manager, and the telemetry file
// with its roll into archives.
#include "LaserdiffProcessingFixture.h"
#include "LaserdiffProgram.h"
#include "LaserdiffProgramSettings.h"
#include "LaserdiffProgramTestSettings.h"
#include "LaserdiffSimulator.h"
#include "LaserdiffSummaryDataEvent.h"

#include "TarvoTesting/HostedProgram.h"
#include "TarvoTesting/TelemetryEventTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

using namespace Brinewright;
using namespace Brinewright::Testing;
using namespace LaserdiffTesting;
using Brinewright::Laserdiff::LaserdiffProgram;
using Brinewright::Laserdiff::LaserdiffProgramSettings;
using Brinewright::LaserdiffSim::LaserdiffSimulator;
using Brinewright::Tidings::LaserdiffSummaryDataEvent;
namespace fs = std::filesystem;

namespace {

const unsigned summaryBoardID = 3;
const unsigned summaryTaskID = 7;

// Adds nothing to the base fixture; the derived name gives the two event tests below a suite of
// their own.
class LaserdiffSummaryDataEventTest : public TelemetryEventTest {};

// Sets values at the edges of the storage types and reads them from a duplicate, so the test
// covers both the conversion on setting and the copying of the properties.
TEST_F(LaserdiffSummaryDataEventTest, FieldsKeepTheirStorageTypes) {
  LaserdiffSummaryDataEvent event(Broker());
  event.SetVolume(12.3456f);
  // An integer goes in and -1.0f must come out: the property is stored as a single float whatever
  // the argument's type.
  event.SetSize(-1);
  // Larger than 2147483647, the greatest signed 32-bit value, so a signed count would not give it
  // back.
  event.SetSampleCount(4000000000u);
  // The serial number keeps 16 bits: 70000 - 65536 = 4464 is what the getter must return.
  event.SetSerialNumber(70000);
  event.SetBackgroundFileDateLength(19);
  event.SetBackgroundFileDate("2024-03-05-14-07-09");
  const auto copy = boost::dynamic_pointer_cast<LaserdiffSummaryDataEvent>(event.Duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetVolume(), 12.3456f);
  EXPECT_EQ(copy->GetSize(), -1.0f);
  EXPECT_EQ(copy->GetSampleCount(), 4000000000u);
  EXPECT_EQ(copy->GetSerialNumber(), 4464);
  EXPECT_EQ(copy->GetBackgroundFileDateLength(), 19);
  EXPECT_EQ(copy->GetBackgroundFileDate(), "2024-03-05-14-07-09");
  // A property that was not set must stay absent in the copy instead of turning up with a default
  // value.
  EXPECT_FALSE(copy->HasLaserdiffSummaryDataName());
  EXPECT_EQ(copy->GetProperty(LaserdiffSummaryDataEvent::SerialNumberTag).GetStorageType(),
            Tidings::EventPropertyValue::UINT16);
  EXPECT_EQ(copy->GetProperty(LaserdiffSummaryDataEvent::VolumeTag).GetStorageType(),
            Tidings::EventPropertyValue::SINGLE_FLOAT);
  EXPECT_EQ(
      copy->GetProperty(LaserdiffSummaryDataEvent::BackgroundFileDateLengthTag).GetStorageType(),
      Tidings::EventPropertyValue::UINT8);
}

TEST_F(LaserdiffSummaryDataEventTest, DescribeSaysMissingForAbsentFields) {
  LaserdiffSummaryDataEvent event(Broker());
  event.SetVolume(12.3456f);
  // The whole text is compared, with its leading blank and the order of the fields. An absent
  // property still prints its name, followed by "missing".
  EXPECT_EQ(DescribeOwnPart(event), " Volume=12.3456 Size=missing SampleCount=missing "
                                    "SerialNumber=missing BackgroundFileDateLength=missing "
                                    "BackgroundFileDate=missing");
  // The length is stored as UINT8, which a plain stream insertion would write as a character; the
  // text must show the digits 17.
  event.SetBackgroundFileDateLength(17);
  // Seven significant digits: the default stream precision of six would print 90.6751 and fail the
  // search below.
  event.SetSize(90.67512f);
  std::ostringstream more;
  event.Describe(more);
  EXPECT_NE(more.str().find(" Size=90.67512 "), std::string::npos) << more.str();
  EXPECT_NE(more.str().find(" BackgroundFileDateLength=17 "), std::string::npos) << more.str();
}

// The program object in this process, its ORB serving the servant, against
// the simulated instrument.
class LaserdiffSummaryTest : public HostedProgramTest<LaserdiffProgram, LaserdiffProgramSettings> {
protected:
  LaserdiffSummaryTest() : HostedProgramTest("Laserdiff", summaryBoardID) {}

  // The order matters: the directory name must be set before Configure copies it into the
  // settings. A test may still change the settings after this, as long as it does so before Start.
  void SetUp() override {
    HostedProgramTest::SetUp();
    // The data directory has a "." in its name, where the stamp must not go.
    dataDirectory = tmp.File("data.d") + "/";
    fs::create_directories(dataDirectory);
    Configure();
  }

  void Configure() {
    settings = TestProgramSettings(simulator.LinkPath(), summaryTaskID);
    Laserdiff::LaserdiffControllerSettings &controller = settings.GetControllerSettings();
    controller.SetDataFilePath(dataDirectory);
    controller.SetInstrumentFilePath(tmp.Path() + "/");
    controller.SetUserSettingsFileName("Laserdiff-user.xml");
    controller.SetOutputFileName("sample.txt");
    controller.SetRawDataFileName("raw.log");
    controller.SetTelemetryFileName("telemetry.txt");
  }

  Laserdiff::LaserdiffControllerBase0 &Controller() { return *Hosted().GetController(); }

  // Tests call this after Start, because it works on the running program's controller. The file
  // names are returned so that a test can blank one of them and later put it back.
  ProcessingFileNames InstallProcessingFiles() {
    const ProcessingFileNames names;
    LaserdiffTesting::InstallProcessingFiles(
        Controller(), [this](const std::string &n, const std::string &t) { tmp.Write(n, t); },
        names);
    return names;
  }

  std::vector<LaserdiffSummaryDataEvent> Summaries() { return Summaries(recorder->Events()); }
  std::vector<LaserdiffSummaryDataEvent>
  Summaries(const std::vector<CosNotification::StructuredEvent> &events) {
    return Decoded<LaserdiffSummaryDataEvent>(events, "LaserdiffSummaryDataEvent");
  }

  // Waits for at least this many summaries, so a surplus one does not make it time out. A test
  // that needs an exact number must compare Summaries().size() itself.
  bool WaitForSummaries(std::size_t count) {
    return recorder->WaitFor([&](const auto &events) { return Summaries(events).size() >= count; },
                             patience.count());
  }

  // A file that does not exist reads as empty text, which TelemetryTexts turns into no lines.
  std::string Telemetry() const {
    return fs::exists(dataDirectory + "telemetry.txt") ? ReadFile(dataDirectory + "telemetry.txt")
                                                       : "";
  }

  // The telemetry lines less their stamps; empty when a stamp is malformed.
  std::vector<std::string> TelemetryTexts() const {
    std::vector<std::string> texts;
    std::istringstream lines(Telemetry());
    // Four digits, five groups of "-dd", a blank and the rest, as in "2024-03-05-14-07-09 47.50000
    // ...". Group 1 is the repeated "-dd", so the text after the stamp is group 2. A line that
    // does not match is kept with "bad: " before it, which makes the caller's comparison fail and
    // show the line.
    const std::regex stamped("[0-9]{4}(-[0-9]{2}){5} (.*)");
    std::smatch match;
    for (std::string line; std::getline(lines, line);)
      texts.push_back(std::regex_match(line, match, stamped) ? match[2].str() : "bad: " + line);
    return texts;
  }

  // Ends with "/", because file names are appended to it directly.
  std::string dataDirectory;
  // Built with the fixture, before SetUp runs, so its link path is there when Configure asks for
  // it.
  LaserdiffSimulator simulator{tmp.File("ttyLISST"), true};
};

TEST_F(LaserdiffSummaryTest, ASampleBecomesOneEventAndOneTelemetryLine) {
  Start();
  Hosted().ReportSummary(Controller(), 12.3456, 78.9, "1234", 47.5, -122.25, 3);
  // The same call with a negative size and a serial number beyond 16 bits; the event and the
  // telemetry line treat that number differently, as checked below.
  Hosted().ReportSummary(Controller(), 1, -1, "70000", 0, 0, 4);
  ASSERT_TRUE(WaitForSummaries(2)) << logger.Dump();

  const LaserdiffSummaryDataEvent first = Summaries()[0];
  EXPECT_EQ(first.GetEventType().GetTypeName(), "StringEvent");
  EXPECT_EQ(first.GetVolume(), 12.3456f);
  EXPECT_EQ(first.GetSize(), 78.9f);
  EXPECT_EQ(first.GetSampleCount(), 3u);
  EXPECT_EQ(first.GetSerialNumber(), 1234);
  // With no background file set, a fixed text stands in for the date; its 17 characters give the
  // length checked next.
  EXPECT_EQ(first.GetBackgroundFileDate(), "noBgFileSpecified");
  EXPECT_EQ(first.GetBackgroundFileDateLength(), 17);
  // The board number sits above the low eight bits and the task number in them: 3 * 256 + 7 = 775.
  EXPECT_EQ(first.GetGeneratorAddress(), summaryBoardID * 256 + summaryTaskID);
  // The program's own position: no GPS sample yet.
  double latitude = 1, longitude = 1;
  // Both variables start at 1, so the zeros must have been written by this call. The sample's own
  // 47.5 and -122.25 do not become the event's location.
  first.GetGenerationLocation(latitude, longitude);
  EXPECT_EQ(latitude, 0.0);
  EXPECT_EQ(longitude, 0.0);
  EXPECT_TRUE(first.HasGenerationTime());

  const LaserdiffSummaryDataEvent second = Summaries()[1];
  EXPECT_EQ(second.GetSerialNumber(), 4464);
  EXPECT_EQ(second.GetSize(), -1.0f);

  // Positions carry five decimals, volume and size three, so 12.3456 becomes 12.346. The serial
  // number is written as the text received: 70000 here, although the event holds 4464.
  EXPECT_EQ(TelemetryTexts(), (std::vector<std::string>{"47.50000 -122.25000 1234 12.346 78.900 3",
                                                        "0.00000 0.00000 70000 1.000 -1.000 4"}));

  // The date of the current background file.
  Controller().SetBackgroundFileName("background_SN-1234_2024-03-05-14-07-09.asc");
  // The date is the part of the file name between the serial number and the extension, 19
  // characters long.
  Hosted().ReportSummary(Controller(), 1, 2, "1234", 0, 0, 5);
  ASSERT_TRUE(WaitForSummaries(3));
  EXPECT_EQ(Summaries()[2].GetBackgroundFileDate(), "2024-03-05-14-07-09");
  EXPECT_EQ(Summaries()[2].GetBackgroundFileDateLength(), 19);
}

TEST_F(LaserdiffSummaryTest, TheProcessedSampleIsComputedFromTheProcessingFiles) {
  Start();
  InstallProcessingFiles();
  std::vector<std::string> sample = UnitSample();
  Hosted().OnProcessedSample(Controller(), sample, "1234", 47.5, -122.25, 9);
  ASSERT_TRUE(WaitForSummaries(1));
  // Both sides are rounded to float, so the volume can be compared exactly; the size gets a
  // tolerance of 0.001.
  EXPECT_EQ(Summaries()[0].GetVolume(), static_cast<float>(3623.102));
  EXPECT_NEAR(Summaries()[0].GetSize(), 90.675, 1e-3);
  EXPECT_EQ(TelemetryTexts(),
            std::vector<std::string>{"47.50000 -122.25000 1234 3623.102 90.675 9"});
}

// The telemetry file must not depend on event delivery: each sample is written while its event has
// nowhere to go.
TEST_F(LaserdiffSummaryTest, WithTheEventManagerGoneEverySampleReachesTheTelemetryFile) {
  Start();
  InstallProcessingFiles();
  recorder.reset();
  eventManager.reset();
  for (std::uint32_t number = 1; number <= 3; ++number) {
    std::vector<std::string> sample = UnitSample();
    EXPECT_NO_THROW(Hosted().OnProcessedSample(Controller(), sample, "1234", 0, 0, number));
  }
  EXPECT_EQ(TelemetryTexts(), (std::vector<std::string>{"0.00000 0.00000 1234 3623.102 90.675 1",
                                                        "0.00000 0.00000 1234 3623.102 90.675 2",
                                                        "0.00000 0.00000 1234 3623.102 90.675 3"}));
  // The events wait for an event manager; nothing failed.
  EXPECT_GE(Hosted().PendingEvents(), 3u);
  // A sample that fails is logged under this method's name, as the next test shows, so a count of
  // zero means that queueing an event was not treated as a failure.
  EXPECT_EQ(logger.Count(" LaserdiffProgram::OnProcessedSample() "), 0u) << logger.Dump();
}

// Six samples fail inside OnProcessedSample: one without a ring-area file, four with unusable
// serial numbers and one too short. Each must leave a warning but no event and no telemetry line.
TEST_F(LaserdiffSummaryTest, ABadSampleOrSerialNumberGivesNeitherEventNorLine) {
  Start();
  const ProcessingFileNames names = InstallProcessingFiles();
  std::vector<std::string> sample = UnitSample();
  // No ring-area file is set.
  Controller().SetRingAreaFileName("");
  Hosted().OnProcessedSample(Controller(), sample, "1234", 0, 0, 1);
  // Put back so that the failures that follow come from the serial number or the sample length
  // alone.
  Controller().SetRingAreaFileName(names.ringArea);
  // Empty, digits with a letter behind, digits with a blank behind, and no digits: the whole text
  // must convert to a number.
  for (const char *serial : {"", "12a", "1234 ", "x"})
    Hosted().OnProcessedSample(Controller(), sample, serial, 0, 0, 2);
  std::vector<std::string> shortSample(sample.begin(), sample.begin() + 39);
  Hosted().OnProcessedSample(Controller(), shortSample, "1234", 0, 0, 3);
  // Beyond the float range.
  EXPECT_THROW(Hosted().ReportSummary(Controller(), 1e39, 1, "1234", 0, 0, 4),
               boost::bad_lexical_cast);

  // The last one is good: everything before it has been published by then.
  Hosted().OnProcessedSample(Controller(), sample, "1234", 0, 0, 5);
  ASSERT_TRUE(WaitForSummaries(1));
  EXPECT_EQ(Summaries().size(), 1u);
  // The count of 5 identifies the last sample, so none of the rejected ones got through in its
  // place.
  EXPECT_EQ(Summaries()[0].GetSampleCount(), 5u);
  EXPECT_EQ(TelemetryTexts().size(), 1u);
  // 1 + 4 + 1 = 6. The 1e39 call is not among them: it went straight to ReportSummary, which let
  // the exception out to the caller.
  EXPECT_EQ(
      logger.Matching(TarvoFramework::Logger::LT_WARNING, " LaserdiffProgram::OnProcessedSample() ")
          .size(),
      6u)
      << logger.Dump();
  // These four are the serial numbers; the missing file and the short sample fail in other ways.
  EXPECT_EQ(logger.Count(" LaserdiffProgram::OnProcessedSample() "
                         "boost::wrapexcept<boost::bad_lexical_cast> 'bad lexical cast"),
            4u)
      << logger.Dump();
  EXPECT_EQ(logger.Count("Ring Area File Error"), 1u);
}

TEST_F(LaserdiffSummaryTest, TheTelemetryFileRollsPastItsLimit) {
  // Each line: a 19-character stamp, a blank and a 40-character text: 61 bytes.
  settings.GetControllerSettings().SetMaxDataFileSizeBytes(122);
  Start();
  // The number must stay a single digit, or the line grows and the byte counts below no longer
  // hold.
  const auto report = [&](std::uint32_t number) {
    Hosted().ReportSummary(Controller(), 12.3456, 78.9, "1234", 47.5, -122.25, number);
  };
  report(1);
  report(2);
  EXPECT_EQ(fs::file_size(dataDirectory + "telemetry.txt"), 122u); // at the limit: stays
  // The third line brings the file to 183 bytes, past 122. The roll follows the write at once, so
  // the file is already gone when the call returns.
  report(3);
  EXPECT_FALSE(fs::exists(dataDirectory + "telemetry.txt")) << logger.Dump();
  // Lists the whole directory, so a leftover beside the archive would be noticed too.
  std::vector<std::string> archives;
  for (const auto &entry : fs::directory_iterator(dataDirectory))
    archives.push_back(entry.path().filename().string());
  ASSERT_EQ(archives.size(), 1u);
  // The stamp goes between the stem and the extension of the file name, not at the "." in the
  // directory's name.
  EXPECT_TRUE(
      std::regex_match(archives[0], std::regex("telemetry_[0-9]{4}(-[0-9]{2}){5}\\.tar\\.bzip2")))
      << archives[0];
  // Starts a fresh file: the earlier three lines must not show up in it again.
  report(4);
  EXPECT_EQ(TelemetryTexts(), std::vector<std::string>{"47.50000 -122.25000 1234 12.346 78.900 4"});
}

TEST_F(LaserdiffSummaryTest, AnUnwritableTelemetryFileIsLogged) {
  // The directory "missing" is never created, so opening the file fails. The name is changed
  // before Start, like the size limit in the test above.
  settings.GetControllerSettings().SetTelemetryFileName("missing/telemetry.txt");
  Start();
  Hosted().ReportSummary(Controller(), 1, 2, "1234", 0, 0, 1);
  EXPECT_EQ(logger.Count(" SaveTelemetryToFile(): unable to open rawFileName=" + dataDirectory +
                         "missing/telemetry.txt"),
            1u)
      << logger.Dump();
  EXPECT_EQ(logger.Count("LaserdiffProgram::SaveTelemetryToFile() "), 1u);
  ASSERT_TRUE(WaitForSummaries(1)); // the event went out all the same
}

} // namespace
