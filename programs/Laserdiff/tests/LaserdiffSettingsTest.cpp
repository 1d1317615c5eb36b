/*
 * Pins the text forms of the instrument settings and status codes: numeric command lines, the
 * named item list, single items looked up by name, and the XML file. Changed() supplies a filled
 * record that the tests compare with exact text or read back into a fresh record. Command lines
 * are read by position, so their order is a contract between SettingsToStringVector and
 * StringVectorToSettings, while the item list has its own order. Comparing two records through
 * their command lines covers just the fields those lines carry. The tests share no changing state
 * and can run in any order.
 */
#include "LaserdiffSettings.h"
#include "LaserdiffStatus.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Brinewright::Laserdiff;
using Brinewright::Testing::TempDirTest;

namespace {

// The separator follows every item, the last one included, so the text ends with a comma. The
// SettingToString table keeps a pointer into this string, which is why it has to outlive that
// test.
const std::string defaultItems = "OM=NOT_SET,ST=NOT_SET,TD=0,SP=NOT_SET,PD=0,SI=0,MA=0,BI=0,SB=0,"
                                 "AS=0,SN=0,DB=0,FM=0,SM=1,SW=0,BB=0,SC=,XR=1,";

// Every field away from its default.
LaserdiffSettings Changed() {
  // Transmit data is not set here, so XR=1 stands in every text expected from this record.
  LaserdiffSettings settings;
  settings.SetOperatingMode(2);
  settings.SetStartCondition(5);
  settings.SetStopCondition(6);
  settings.SetStartConditionData("12:00");
  settings.SetStopConditionData("250");
  // A negative count is not refused: it is written as MA=-4 and reads back as -4.
  settings.SetMeasurementsPerAverage(-4);
  settings.SetSampleInterval(600);
  settings.SetBurstInterval(3600);
  settings.SetSamplesPerBurst(12);
  settings.SetAutoStart(true);
  settings.SetStoreMode(false);
  settings.SetRodAdazeState(1);
  settings.SetSerialNumber(1234);
  settings.SetBatteryVoltage(12.5);
  settings.SetSwitchState(true);
  settings.SetFreeMemory(120);
  settings.SetDateTime("2024/03/05 14:07:09");
  return settings;
}

// The codes appear as numbers here, OM=0, where the item list says OM=NOT_SET for the same record.
// Other tests index into this order: 0 is OM, 6 is MA, 10 is AS and 11 is BB.
TEST(LaserdiffSettingsTest, DefaultCommandLinesAreExact) {
  const std::vector<std::string> expected = {"OM=0", "ST=0", "TD=0", "SP=0", "PD=0", "SI=0", "MA=0",
                                             "BI=0", "SB=0", "SM=1", "AS=0", "BB=0", "XR=1"};
  EXPECT_EQ(expected, LaserdiffSettings().SettingsToStringVector());
}

TEST(LaserdiffSettingsTest, DefaultItemsAreExact) {
  EXPECT_EQ(defaultItems, LaserdiffSettings().GetValSettingsToString(","));
}

TEST(LaserdiffSettingsTest, ItemsOfAChangedRecordUseNamesAndTheirOwnOrder) {
  // AS comes straight after SB here and SM only after FM, whereas the command lines put SM before
  // AS. Codes 2, 5 and 6 turn into the three names.
  EXPECT_EQ("OM=BURST_MODE;ST=DELAY_START;TD=12:00;SP=MAX_MEMORY_OR_LOW_BATTERY_STOP;PD=250;"
            "SI=600;MA=-4;BI=3600;SB=12;AS=1;SN=1234;DB=12.5;FM=120;SM=0;SW=1;BB=1;"
            "SC=2024/03/05 14:07:09;XR=1;",
            Changed().GetValSettingsToString(";"));
}

TEST(LaserdiffSettingsTest, CodesWithoutANameGiveAnEmptyName) {
  LaserdiffSettings settings;
  settings.SetOperatingMode(7);
  settings.SetStartCondition(6);
  settings.SetStopCondition(7);
  // A find result of 0 means the text starts with these items: an unnamed code leaves its item in
  // place with nothing after the equals sign, and the items after it are unaffected.
  EXPECT_EQ(0u, settings.GetValSettingsToString(",").find("OM=,ST=,TD=0,SP=,"));
}

// Voltages carry up to 17 significant digits, enough to restore the same double. 12.5 is exact in
// binary and stays short; 0.1 is not, so its nearest double shows as 0.10000000000000001.
TEST(LaserdiffSettingsTest, BatteryVoltageKeepsEveryDigit) {
  const struct {
    double volts;
    const char *item;
  } cases[] = {{12, "DB=12"},
               {12.5, "DB=12.5"},
               {0.1, "DB=0.10000000000000001"},
               {1e21, "DB=1e+21"},
               {-std::numeric_limits<double>::infinity(), "DB=-inf"},
               {std::nan(""), "DB=nan"}};
  for (const auto &c : cases) {
    LaserdiffSettings settings;
    settings.SetBatteryVoltage(c.volts);
    std::string name = "db";
    EXPECT_EQ(c.item, settings.SettingToString(name)) << c.volts;
  }
}

TEST(LaserdiffSettingsTest, SettingToString) {
  const struct {
    const char *name;
    const char *result; // null: "invalid setting"
    // What the caller's string holds afterwards: the call rewrites its argument to upper case with
    // an equals sign added, even when it then throws. The request for all items, "aLl", is left as
    // given.
    const char *nameAfter;
  } cases[] = {{"sn", "SN=0", "SN="},
               {"Om", "OM=NOT_SET", "OM="},
               {"sc", "SC=", "SC="},
               {"xr", "XR=1", "XR="},
               {"aLl", defaultItems.c_str(), "aLl"},
               {"AL", nullptr, "AL="},
               {"QQ", nullptr, "QQ="},
               {"ALLE", nullptr, "ALLE="},
               // Only whole names: "N=" stands inside "SN=", "M=" inside "OM=".
               {"n", nullptr, "N="},
               {"M", nullptr, "M="},
               {"", nullptr, "="}};
  const LaserdiffSettings settings;
  for (const auto &c : cases) {
    // A fresh, writable copy for each case, because the call changes it.
    std::string name = c.name;
    if (c.result) {
      EXPECT_EQ(c.result, settings.SettingToString(name)) << c.name;
    } else {
      try {
        settings.SettingToString(name);
        ADD_FAILURE() << c.name << " was taken";
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ("invalid setting", e.what()) << c.name;
      }
    }
    EXPECT_EQ(c.nameAfter, name) << c.name;
  }
}

// With key true the part before the separator comes back, otherwise the part after it; a token
// without a separator comes back whole either way. An equals sign in first place does not count as
// one: "=5" stays whole, while "==" splits at its second sign and leaves an empty value. Later
// signs belong to the value, so "TD=a=b" gives "a=b".
TEST(LaserdiffSettingsTest, ParseCommandString) {
  const struct {
    const char *token;
    bool key;
    const char *part;
  } cases[] = {{"=5", true, "=5"},       {"=5", false, "=5"},       {"OM=", false, ""},
               {"OM=", true, "OM"},      {"OM", false, "OM"},       {"OM", true, "OM"},
               {"TD=a=b", false, "a=b"}, {"TD=a=b", true, "TD"},    {"==", false, ""},
               {"", true, ""},           {"rate=120", false, "120"}};
  for (const auto &c : cases)
    EXPECT_EQ(c.part, ParseCommandString(c.token, c.key)) << c.token << " key=" << c.key;
}

// Entries match as a whole: "D" is not found although "DB" contains it, and an empty list contains
// nothing, not even an empty name.
TEST(LaserdiffSettingsTest, StringVectorContainsIgnoresCaseOnly) {
  const std::vector<std::string> names = {"DB", "gx", "Sd"};
  EXPECT_TRUE(StringVectorContains(names, "db"));
  EXPECT_TRUE(StringVectorContains(names, "GX"));
  EXPECT_TRUE(StringVectorContains(names, "sD"));
  EXPECT_FALSE(StringVectorContains(names, "D"));
  EXPECT_FALSE(StringVectorContains(names, "DBX"));
  EXPECT_FALSE(StringVectorContains({}, ""));
}

// The setter takes a number but the getter gives a flag, so 5 and -1 cannot be told apart
// afterwards.
TEST(LaserdiffSettingsTest, BioBlockStateIsAnyNumberButZero) {
  LaserdiffSettings settings;
  settings.SetRodAdazeState(5);
  EXPECT_TRUE(settings.GetRodAdazeState());
  settings.SetRodAdazeState(-1);
  EXPECT_TRUE(settings.GetRodAdazeState());
  settings.SetRodAdazeState(0);
  EXPECT_FALSE(settings.GetRodAdazeState());
}

TEST(LaserdiffSettingsTest, CommandLinesReadBackIntoARecord) {
  const LaserdiffSettings written = Changed();
  LaserdiffSettings read;
  read.StringVectorToSettings(written.SettingsToStringVector());
  // The eleven fields the lines carry; the bio block (line 12) is not read.
  std::vector<std::string> expected = written.SettingsToStringVector();
  // The fresh record keeps its default here, although the written line said BB=1. XR needs no such
  // change, since it is 1 in both records.
  expected[11] = "BB=0";
  EXPECT_EQ(expected, read.SettingsToStringVector());
}

TEST(LaserdiffSettingsTest, FlagsTakeZeroOrOneWithASign) {
  const struct {
    const char *text;
    bool valid;
    bool value;
  } cases[] = {{"1", true, true},    {"+1", true, true},  {"0", true, false},   {"-0", true, false},
               {"+0", true, false},  {"2", false, false}, {"-1", false, false}, {"", false, false},
               {"on", false, false}, {"1 ", false, false}};
  for (const auto &c : cases) {
    std::vector<std::string> lines = LaserdiffSettings().SettingsToStringVector();
    // Index 10 is the last line that is read, so the ten default lines before it are parsed first
    // and must be valid.
    lines[10] = std::string("AS=") + c.text;
    LaserdiffSettings settings;
    if (c.valid) {
      settings.StringVectorToSettings(lines);
      EXPECT_EQ(c.value, settings.GetAutoStart()) << c.text;
    } else {
      EXPECT_THROW(settings.StringVectorToSettings(lines), boost::bad_lexical_cast) << c.text;
    }
  }
}

TEST(LaserdiffSettingsTest, ABadValueStopsReadingAndKeepsTheFieldsBeforeIt) {
  std::vector<std::string> lines = Changed().SettingsToStringVector();
  lines[6] = "MA=2147483648"; // beyond 32 bits
  LaserdiffSettings settings;
  EXPECT_THROW(settings.StringVectorToSettings(lines), boost::bad_lexical_cast);
  EXPECT_EQ(2u, settings.GetOperatingMode());
  EXPECT_EQ("250", settings.GetStopConditionData());
  EXPECT_EQ(600, settings.GetSampleInterval());
  EXPECT_EQ(0, settings.GetMeasurementsPerAverage());
  EXPECT_EQ(0, settings.GetBurstInterval());
  EXPECT_TRUE(settings.GetStoreMode());
}

// The length is checked before any field is assigned, so unlike a bad value, a short list leaves
// even its valid leading lines unapplied.
TEST(LaserdiffSettingsTest, AShortListIsRefusedWithoutChange) {
  std::vector<std::string> lines = Changed().SettingsToStringVector();
  lines.resize(10);
  LaserdiffSettings settings;
  try {
    settings.StringVectorToSettings(lines);
    FAIL() << "a list of ten lines was taken";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("StringVectorToSettings needs 11 settings lines, got 10", e.what());
  }
  EXPECT_EQ(LaserdiffSettings().SettingsToStringVector(), settings.SettingsToStringVector());
  EXPECT_THROW(settings.StringVectorToSettings({}), std::invalid_argument);
}

TEST(LaserdiffSettingsTest, AnEntryWithoutEqualsIsTakenWhole) {
  std::vector<std::string> lines = LaserdiffSettings().SettingsToStringVector();
  lines[0] = "3";
  // The position alone decides the field: a bare "TD" at index 2 is not an error but becomes the
  // start condition data itself.
  lines[2] = "TD";
  LaserdiffSettings settings;
  settings.StringVectorToSettings(lines);
  EXPECT_EQ(3u, settings.GetOperatingMode());
  EXPECT_EQ("TD", settings.GetStartConditionData());
}

class LaserdiffSettingsFileTest : public TempDirTest {};

TEST_F(LaserdiffSettingsFileTest, XmlHoldsTheTwelveInstrumentFieldsOnly) {
  const std::string path = tmp.File("settings.xml");
  Brinewright::TarvoFramework::SaveBoostXml(path, Changed());
  LaserdiffSettings read;
  Brinewright::TarvoFramework::LoadBoostXml(path, read, false);

  // Unlike the command lines, the file restores the bio block state too, so BB=1 is expected as
  // written.
  std::vector<std::string> expected = Changed().SettingsToStringVector();
  EXPECT_EQ(expected, read.SettingsToStringVector());
  // What the instrument reports about itself is never stored.
  EXPECT_EQ(0, read.GetSerialNumber());
  EXPECT_EQ(0.0, read.GetBatteryVoltage());
  EXPECT_FALSE(read.GetSwitchState());
  EXPECT_EQ(0, read.GetFreeMemory());
  EXPECT_EQ("", read.GetDateTime());
  EXPECT_TRUE(read.GetTransmitData());
}

TEST(LaserdiffStatusTest, NamesAndNumbers) {
  const struct {
    std::uint32_t status;
    const char *name;
  } names[] = {{0, "UNKNOWN"},  {1, "OFF"}, {2, "ON"}, {3, "SAMPLING"},
               {4, "SLEEPING"}, {5, ""},    {7, ""}};
  for (const auto &c : names)
    EXPECT_EQ(c.name, LaserdiffStatusToString(c.status)) << c.status;

  // The reverse lookup ignores case but needs the whole word: "O" and "SAMPLINGS" both give 0.
  // Unknown text thus looks the same as "UNKNOWN", and a code such as 5, whose name is empty,
  // comes back as 0.
  const struct {
    const char *text;
    std::uint32_t status;
  } texts[] = {{"off", 1},     {"ON", 2}, {"sampling", 3}, {"Sleeping", 4},
               {"UNKNOWN", 0}, {"", 0},   {"O", 0},        {"SAMPLINGS", 0}};
  for (const auto &c : texts)
    EXPECT_EQ(c.status, LaserdiffStringToStatus(c.text)) << c.text;
}

// The last named code and the first one beyond it for operating modes and start conditions. Even
// the largest 32-bit code gives an empty name instead of failing.
TEST(LaserdiffSettingsTest, CodeNames) {
  EXPECT_EQ("FIXED_RATE_MODE", OperatingModeName(3));
  EXPECT_EQ("", OperatingModeName(4));
  EXPECT_EQ("MECHANICAL_SWITCH_START", StartConditionName(3));
  EXPECT_EQ("", StartConditionName(6));
  EXPECT_EQ("FIXED_SAMPLE_NUMBER_STOP", StopConditionName(5));
  EXPECT_EQ("", StopConditionName(0xFFFFFFFFu));
}

} // namespace
