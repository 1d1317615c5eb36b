// The relay program's board commands, its command texts and its settings file.
#include "SoftrelayCommands.h"
#include "SoftrelayProgramSettings.h"

#include "HostlinkLib/codec/RelayFraming.h"

#include "TarvoTesting/Fixtures.h"

#include <gtest/gtest.h>

using namespace Brinewright::Softrelay;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;

namespace {

// Checks the board commands, the command texts and the settings file of the relay program. Two
// ready-made commands are taken apart field by field; then command texts are split into
// upper-cased tokens, and tokens are read as numbers. The two steps depend on each other: the
// splitter turns 0x into 0X, so the number reader must accept that form. The settings tests save a
// file, edit or reread it, and load it into a fresh object, so that a value found there has passed
// through the XML.
TEST(SoftrelayCommandsTest, TheTwoBoardCommandsAre27BytesWithTheirCRC) {
  const struct {
    ByteArray command;
    unsigned code;
    unsigned char first;
  } cases[] = {{ReadVehicleUniqueIDCommand(), 14, 0}, {SetDefaultCommsToIridiumCommand(), 10, 1}};
  for (const auto &c : cases) {
    ASSERT_EQ(c.command.size(), 27u);
    EXPECT_EQ(c.command[0], 1);
    EXPECT_EQ(c.command[1], 0);
    // The level-2 message starts after the two lead bytes 1 and 0, so the offsets below count from
    // the third byte of the command and the message is 25 bytes long.
    const ByteArray level2(c.command.begin() + 2, c.command.end());
    EXPECT_EQ(level2[0], 10);
    EXPECT_EQ(Brinewright::Hostlink::ReadLE32(level2, 1), 0u);
    // The length field counts what follows the seven-byte header, CRC included: 25 - 7 = 18.
    EXPECT_EQ(Brinewright::Hostlink::ReadLE16(level2, 5), 18u);
    EXPECT_EQ(level2[7], 0x10);
    EXPECT_EQ(Brinewright::Hostlink::ReadLE16(level2, 8), c.code);
    EXPECT_EQ(level2[10], c.first);
    // Bytes 11 to 22 are zero fill; the CRC takes the last two, 23 and 24.
    for (std::size_t i = 11; i < 23; ++i)
      EXPECT_EQ(level2[i], 0) << i;
    // The CRC over every byte before it.
    EXPECT_EQ(Brinewright::Hostlink::Level2CRC(ByteArray(level2.begin(), level2.begin() + 23)),
              Brinewright::Hostlink::ReadLE16(level2, 23));
  }
}

// A text is complete once a separator follows its second token, even with no value after it:
// "SETSLEEPTIME 5 " passes with an empty value, while "SETSLEEPTIME 0x1a05" does not. Runs of
// blanks and tabs count as one separator, leading ones are skipped, and words after the third are
// ignored.
TEST(SoftrelayCommandsTest, CommandTextsSplitUpperCased) {
  const struct {
    const char *text;
    bool complete;
    const char *word, *address, *value;
  } cases[] = {{"SETSLEEPTIME 5 60", true, "SETSLEEPTIME", "5", "60"},
               {"setsleeptime 0x1a05 60", true, "SETSLEEPTIME", "0X1A05", "60"},
               {"  \tSETRETRYRATE\t 7   9 and more", true, "SETRETRYRATE", "7", "9"},
               {"SETSLEEPTIME 5 ", true, "SETSLEEPTIME", "5", ""},
               {"SETSLEEPTIME 0x1a05", false, "", "", ""},
               {"SETSLEEPTIME", false, "", "", ""},
               {"", false, "", "", ""}};
  for (const auto &c : cases) {
    const SoftrelayCommandText split = SplitCommandText(c.text);
    EXPECT_EQ(split.complete, c.complete) << c.text;
    // The tokens of an incomplete text are left unchecked: complete has to be looked at before
    // they are used.
    if (!c.complete)
      continue;
    EXPECT_EQ(split.word, c.word) << c.text;
    EXPECT_EQ(split.addressToken, c.address) << c.text;
    EXPECT_EQ(split.valueToken, c.value) << c.text;
  }
}

// A token that is decimal to its last character is read as decimal; otherwise its leading
// hexadecimal digits count and the rest is dropped. So "60" is 60, but "60\n" is 0x60, which is
// 96, and "12G4" stops at the G and gives 18. With no leading digit the result is 0, the same as
// for an empty token.
TEST(SoftrelayCommandsTest, NumbersAreDecimalWhenWholeElseHexadecimal) {
  const struct {
    const char *token;
    long value;
  } cases[] = {{"60", 60}, {"1A05", 0x1A05}, {"0X1A05", 0x1A05}, {"ABC", 2748}, {"60\n", 0x60},
               {"XYZ", 0}, {"", 0},          {"-5", -5},         {"12G4", 0x12}};
  for (const auto &c : cases)
    EXPECT_EQ(ReadCommandNumber(c.token), c.value) << c.token;
  // A number out of range throws instead of being clamped, so a caller has to expect the
  // exception.
  EXPECT_THROW(ReadCommandNumber("123456789ABCDEF0G"), std::out_of_range);
}

TEST(SoftrelaySettingsTest, AnEmptyFileGetsTheDefaultsAndAControllerListLoadsBack) {
  TempDir tmp;
  tmp.Write("Softrelay-config.xml", "");
  SoftrelayProgramSettings settings;
  settings.Load(tmp.File("Softrelay-config.xml"));
  EXPECT_EQ(settings.GetServerName(), "Softrelay");
  EXPECT_TRUE(settings.GetControllerSettings().empty());
  EXPECT_EQ(settings.GetFCCIncomingMessageEvent().GetName(), "FCCIncomingMessage");
  EXPECT_EQ(settings.GetRequestEvent().GetTypeName(), "ChannelRequestEvent");
  const std::string text = ReadFile(tmp.File("Softrelay-config.xml"));
  // Each search starts where the previous element was found, so the elements must be present in
  // this order, not merely somewhere in the file.
  std::size_t at = 0;
  for (const char *element :
       {"<serverName>", "<serverKind>", "<controllerSettings", "<loggerSettings",
        "<FCCIncomingMessageEvent", "<FCCOutgoingMessageEvent", "<channelStateEvent",
        "<requestEvent", "<shutdownEvent", "<eventTransceiverSettings",
        "<registrarClientSettings"}) {
    const std::size_t found = text.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << "\n" << text;
    at = found;
  }

  SoftrelayControllerSettings controller;
  controller.SetHost("127.0.0.1");
  controller.SetHostPort(6430);
  controller.SetCommsTaskID(5);
  controller.SetSleepTime(60);
  controller.GetMessageManagerSettings().SetBackupFilename("queue.xml");
  settings.SetControllerSettings({controller, controller});
  // The list is changed in place through the getter. The two entries began as copies of one
  // controller, and task ID 6 must show up in the second alone.
  settings.GetControllerSettings()[1].SetCommsTaskID(6);
  settings.Save(tmp.File("Softrelay-config.xml"));
  const std::string saved = ReadFile(tmp.File("Softrelay-config.xml"));
  // The timeoutSeconds of 5 was never set above: defaults are written out along with the values
  // that were.
  for (const char *element :
       {"<count>2</count>", "<hostPort>6430</hostPort>", "<commsTaskID>6</commsTaskID>",
        "<timeoutSeconds>5</timeoutSeconds>", "<backupFilename>queue.xml</backupFilename>"})
    EXPECT_NE(saved.find(element), std::string::npos) << element << "\n" << saved;
  SoftrelayProgramSettings read;
  read.Load(tmp.File("Softrelay-config.xml"));
  ASSERT_EQ(read.GetControllerSettings().size(), 2u);
  EXPECT_EQ(read.GetControllerSettings()[0].GetHost(), "127.0.0.1");
  EXPECT_EQ(read.GetControllerSettings()[0].GetSleepTime(), 60);
  EXPECT_EQ(read.GetControllerSettings()[1].GetCommsTaskID(), 6);
  EXPECT_EQ(read.GetControllerSettings()[1].GetRetries(), 10);
}

// Each timing element in turn gets a zero, a negative number, an empty text and a letter, and the
// load must refuse it. That makes 4 x 4 = 16 files, less the one with a sleepTime of 0.
TEST(SoftrelaySettingsTest, ZeroNegativeEmptyOrUnreadableTimingIsRefusedOnLoadButASleepTimeOfZero) {
  TempDir tmp;
  SoftrelayProgramSettings settings;
  settings.SetControllerSettings({SoftrelayControllerSettings()});
  settings.Save(tmp.File("Softrelay-config.xml"));
  const std::string saved = ReadFile(tmp.File("Softrelay-config.xml"));
  const struct {
    const char *element, *value;
    std::string range;
  } cases[] = {
      {"sleepTime", "120", "sleepTime must be a number from 0 to 86400"},
      {"retries", "10", "retries must be a number from 1 to 1000"},
      {"retryRate", "15", "retryRate must be a number from 1 to 86400"},
      {"timeoutSeconds", "5", "timeoutSeconds must be a number from 1 to 3600"},
  };
  for (const auto &c : cases)
    for (const char *bad : {"0", "-1", "", "x"}) {
      // A sleepTime of 0 keeps the session going: it loads.
      if (std::string(c.element) == "sleepTime" && std::string(bad) == "0")
        continue;
      const std::string element =
          std::string("<") + c.element + ">" + c.value + "</" + c.element + ">";
      std::string text = saved;
      // The search uses the default value from the table, so a changed default stops the test here
      // instead of leaving the file unedited.
      const std::size_t at = text.find(element);
      ASSERT_NE(at, std::string::npos) << element;
      text.replace(at, element.size(),
                   std::string("<") + c.element + ">" + bad + "</" + c.element + ">");
      tmp.Write("bad.xml", text);
      SoftrelayProgramSettings read;
      // Stays empty if the load goes through, which is how a missing refusal shows.
      std::string refusal;
      try {
        read.Load(tmp.File("bad.xml"));
      } catch (const std::exception &e) {
        refusal = e.what();
      }
      EXPECT_NE(refusal, "") << c.element << "=" << bad;
      // The full wording is compared for 0 alone, for example "retries must be a number from 1 to
      // 1000, not 0"; for the other values some message is enough.
      if (std::string(bad) == "0") {
        EXPECT_EQ(refusal, c.range + ", not 0");
      }
    }
  std::string text = saved;
  const std::string sleep = "<sleepTime>120</sleepTime>";
  // If the element were absent, find would give npos and replace would throw, so the test cannot
  // pass on an unedited file.
  text.replace(text.find(sleep), sleep.size(), "<sleepTime>0</sleepTime>");
  tmp.Write("kept.xml", text);
  SoftrelayProgramSettings read;
  read.Load(tmp.File("kept.xml"));
  EXPECT_EQ(read.GetControllerSettings().at(0).GetSleepTime(), 0);
}

} // namespace
