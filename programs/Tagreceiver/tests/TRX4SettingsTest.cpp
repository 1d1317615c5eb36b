// The tag receiver's settings file and its detection rule.
#include "TRX4Controller.h"
#include "TRX4ProgramSettings.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Brinewright;
using namespace Brinewright::Tagreceiver;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;

namespace {

// Both callers load a file that holds no event settings, so these three values can only come from
// the program's own defaults.
void ExpectDefaultTagEvent(const TRX4ProgramSettings &settings) {
  const Tidings::EventSettings &event = settings.GetTagEventSettings();
  EXPECT_EQ(event.GetName(), "TRX4TagReport");
  EXPECT_EQ(event.GetTypeName(), "StringEvent");
  EXPECT_EQ(event.GetDomainName(), "Brinewright-Pelm");
}

TEST(TRX4SettingsTest, AnEmptyFileIsFilledWithTheDefaults) {
  TempDir tmp;
  tmp.Write("Tagreceiver-config.xml", "");
  TRX4ProgramSettings settings;
  // Load also writes: the empty file is filled on disk, which is why the test can read the element
  // names back from it below.
  settings.Load(tmp.File("Tagreceiver-config.xml"));
  EXPECT_EQ(settings.GetSensorProgramSettings().GetServerName(), "TRX4");
  ExpectDefaultTagEvent(settings);
  const TRX4ControllerSettings &controller = settings.GetControllerSettings();
  for (const std::string *text :
       {&controller.powerOnVerb, &controller.powerOffVerb, &controller.TRX4serialNumber,
        &controller.TRX4cmdPrefix, &controller.TagPrefix})
    EXPECT_EQ(*text, "");
  const std::string text = ReadFile(tmp.File("Tagreceiver-config.xml"));
  // The names are searched without a closing bracket, so attributes in the opening tag do not
  // matter.
  for (const char *element : {"<tagEventSettings", "<TRX4cmdPrefix", "<TagDelaySeconds"})
    EXPECT_NE(text.find(element), std::string::npos) << element;
}

TEST(TRX4SettingsTest, AVersionOneFileLoadsWithTheDefaultEventAndWritesTheUpgradedRendering) {
  TempDir tmp;
  TRX4ProgramSettings written;
  written.GetControllerSettings().TagPrefix = "A69";
  written.GetControllerSettings().ReportChokeMethod = 1;
  // These names differ from the defaults, so the check after the load fails if the saved block is
  // still used.
  written.SetTagEventSettings(Tidings::EventSettings("Changed", "Other", "Domain"));
  written.Save(tmp.File("Tagreceiver-config.xml"));
  std::string text = ReadFile(tmp.File("Tagreceiver-config.xml"));
  // The older form: no event settings, and class version 1.
  const std::size_t start = text.find("<tagEventSettings");
  const std::string endTag = "</tagEventSettings>";
  ASSERT_NE(start, std::string::npos);
  // Cuts from the opening tag through the end tag: the count is the end tag's position plus its
  // length, less the start.
  text.erase(start, text.find(endTag) + endTag.size() - start);
  const std::size_t root = text.find("<rootlevel");
  const std::size_t version = text.find("version=\"2\"", root);
  // The match must lie inside the root tag. A later element's version, or npos as the largest
  // size_t, stops the test here before the wrong text is edited.
  ASSERT_LT(version, text.find('>', root));
  // 11 is the length of version="2", quotes included.
  text.replace(version, 11, "version=\"1\"");
  tmp.Write("Tagreceiver-config.xml", text);

  TRX4ProgramSettings read;
  read.Load(tmp.File("Tagreceiver-config.xml"));
  EXPECT_EQ(read.GetControllerSettings().TagPrefix, "A69");
  EXPECT_EQ(read.GetControllerSettings().ReportChokeMethod, 1);
  ExpectDefaultTagEvent(read);
  EXPECT_EQ(ReadFile(tmp.File("Tagreceiver-config.xml")), text); // left as it was
  // An upgrade goes to a sibling file with the suffix .upgraded, and the file that was loaded
  // keeps its bytes.
  const std::string upgraded = ReadFile(tmp.File("Tagreceiver-config.xml.upgraded"));
  EXPECT_NE(upgraded.find("<eventName>TRX4TagReport</eventName>"), std::string::npos) << upgraded;
}

// A file of the current version gets no default for an element it lacks, unlike an empty file or
// one of version 1: Load throws.
TEST(TRX4SettingsTest, AMissingElementFailsTheLoad) {
  TempDir tmp;
  TRX4ProgramSettings written;
  written.Save(tmp.File("Tagreceiver-config.xml"));
  std::string text = ReadFile(tmp.File("Tagreceiver-config.xml"));
  const std::size_t start = text.find("<TagPrefix");
  // Erases up to the line's end but keeps the newline, so the neighbouring elements stay as they
  // were.
  text.erase(start, text.find('\n', start) - start);
  tmp.Write("Tagreceiver-config.xml", text);
  TRX4ProgramSettings read;
  EXPECT_ANY_THROW(read.Load(tmp.File("Tagreceiver-config.xml")));
}

TEST(TRX4DetectionTest, TheFourthOfAtLeastSixFieldsStartsWithThePrefix) {
  struct Case {
    const char *name, *prefix, *line;
    bool detection;
  };
  // Empty fields count, also after a trailing comma: "450012,0001,2026-12-17 23:00:00,A123,0," has
  // five commas and so six fields, while the same line without the last comma has five and is
  // refused.
  const Case cases[] = {
      {"six fields", "A", "450012,0001,2026-12-17 23:00:00,A123,0,", true},
      {"five fields", "A", "450012,0001,2026-12-17 23:00:00,A123,0", false},
      {"case-sensitive", "A", "450012,0001,2026-12-17 23:00:00,a123,0,", false},
      {"empty fields kept", "A", "x,,,A,,", true},
      {"prefix in another field", "A", "A,A,A,B,A,A", false},
      {"longer prefix than field", "A69-", "1,2,3,A69,5,6", false},
      {"seven fields", "A69", "1,2,3,A69-1601-77,5,6,7", true},
      {"empty prefix, six fields", "", ",,,,,", true},
      {"empty prefix, five fields", "", "OK,,,,", false},
      {"empty line", "", "", false},
  };
  TarvoFramework::ObjectBroker broker(false); // kept, never used
  Testing::RecordingLogger logger;
  for (const Case &c : cases) {
    TRX4ControllerSettings settings;
    settings.TagPrefix = c.prefix;
    // The prefix reaches the controller through its settings, so each case builds its own. It is
    // never started here; only the detection rule is called.
    TRX4Controller controller(settings, broker, logger, nullptr, nullptr);
    EXPECT_EQ(controller.IsTagDetection(c.line), c.detection) << c.name;
  }
}

// A prefix longer than the text is no match, and an empty one matches any text, so with an empty
// TagPrefix the field count alone decides a detection.
TEST(TRX4DetectionTest, StartsWithComparesBytesAndTakesTheEmptyPrefix) {
  EXPECT_TRUE(StartsWith("A123", ""));
  EXPECT_TRUE(StartsWith("A123", "A1"));
  EXPECT_TRUE(StartsWith("A1", "A1"));
  EXPECT_FALSE(StartsWith("A", "A1"));
  EXPECT_FALSE(StartsWith("a123", "A"));
}

} // namespace
