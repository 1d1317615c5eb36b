// The settings records of the program: their defaults, element order and
// round trip through the settings file.
#include "SLClientSettings.h"
#include "SLControllerSettings.h"
#include "SLProgramSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using TarvoFramework::BoostXmlDetail::Render;

namespace {

// Gives each test a temporary directory, tmp, for the settings files it writes.
class SLSettingsTest : public Testing::TempDirTest {};

// Each element appears, in the given order, with its text.
void ExpectInOrder(const std::string &xml, const std::vector<std::string> &elements) {
  // The search resumes where the last match ended, so an element that comes too early is reported
  // as not found. Elements between two listed ones are passed over. A failed ASSERT leaves this
  // helper, not the calling test.
  std::size_t at = 0;
  for (const std::string &element : elements) {
    const std::size_t found = xml.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << " after " << at << " in\n" << xml;
    at = found + element.size();
  }
}

TEST_F(SLSettingsTest, ControllerDefaultsInOrder) {
  // The opening "<" of the closing tag is part of each value, so 30 does not match 300. Tags
  // written without ">" may carry attributes. The count of 0 after "<clientSettings" means that a
  // default controller has no channels.
  ExpectInOrder(Render(SLControllerSettings()), {"<powerOnVerb></powerOnVerb>",
                                                 "<powerOffVerb></powerOffVerb>",
                                                 "<modemCycleTimeSeconds>300<",
                                                 "<radioOnSeconds>120<",
                                                 "<radioOffSeconds>120<",
                                                 "<maxStayConnectedSeconds>21600<",
                                                 "<sessionTimeSeconds>30<",
                                                 "<sessionExtendedTimeSeconds>60<",
                                                 "<heartBeatRateSeconds>300<",
                                                 "<vehUniqueIDRateSeconds>1800<",
                                                 "<vehUniqueIDRapidRateSeconds>60<",
                                                 "<clientMaxFaultCount>3<",
                                                 "<synchHistoryHours>168<",
                                                 "<synchHistoryCount>65535<",
                                                 "<synchCountPerSession>20<",
                                                 "<clientSettings",
                                                 "<count>0</count>",
                                                 "<iridiumSettings",
                                                 "<eventName>FCCIncomingMessage<",
                                                 "<eventName>FCCOutgoingMessage<",
                                                 "<eventName>ChannelState<",
                                                 "<eventName>ChannelRequest<"});
}

TEST_F(SLSettingsTest, ClientDefaultsInOrder) {
  // The host and the task ID are checked for their place alone; the other elements listed, apart
  // from the nested record, also for their default.
  ExpectInOrder(Render(SLClientSettings()),
                {"<host>", "<hostPort>643<", "<socketBufferSize>4096<", "<commsTaskID>",
                 "<sleepTime>120<", "<pingRetries>3<", "<pingWait>10<", "<retryRate>15<",
                 "<timeoutSeconds>5<", "<messageManagerSettings", "<telemetryInterrupt>1<",
                 "<ackInterrupt>1<", "<telemetryTimeoutCount>4<", "<protocolRevision>32<",
                 "<backupFilename></backupFilename>"});
}

TEST_F(SLSettingsTest, ProgramDefaultsNameTheServerAndNestTheController) {
  const std::string xml = Render(SLProgramSettings());
  ExpectInOrder(xml, {"<sensorProgramSettings", "<serverName>Shorecomm<", "<controllerSettings",
                      "<modemCycleTimeSeconds>"});
}

TEST_F(SLSettingsTest, RecordReadBackEqualsTheWriter) {
  SLProgramSettings written;
  // A reference into the program record, so the changes below land in what is saved. The client
  // records are separate objects and take effect through SetClientSettings.
  SLControllerSettings &controller = written.GetControllerSettings();
  controller.powerOnVerb = "modem on";
  controller.maxStayConnectedSeconds = 99;
  controller.SetModemCycleTimeSeconds(301);
  SLClientSettings client;
  client.SetHost("shore.example");
  client.SetPingWait("2.5");
  client.GetMessageManagerSettings().SetBackupFilename("queue.xml");
  SLClientSettings satellite;
  satellite.SetHost("PelmIridium");
  controller.SetClientSettings({client, satellite});
  controller.GetIridiumSettings().SetSBDBufferSize(340);
  const std::string path = tmp.File("Shorecomm-config.xml");
  written.Save(path, false);

  SLProgramSettings read;
  read.Load(path, false);
  // Comparing the rendered text covers each element that is written, at any depth. A newly added
  // setting is put to the test only if it gets a value other than its default above, as the cycle
  // time does with 301 instead of 300.
  EXPECT_EQ(Render(read), Render(written));
}

TEST_F(SLSettingsTest, EmptyFileIsFilledWithTheDefaults) {
  const std::string path = tmp.File("Shorecomm-config.xml");
  // Opening the stream creates the file, with no bytes in it.
  std::ofstream(path).close();
  SLProgramSettings read;
  read.Load(path, false);
  // Loading also writes: the file must afterwards hold the same text as a freshly rendered default
  // record.
  EXPECT_EQ(TarvoFramework::ReadEntireFileToString(path, true), Render(SLProgramSettings()));
}

TEST_F(SLSettingsTest, DigestMismatchThrowsForTheProgramAndIsIgnoredByARecord) {
  const std::string path = tmp.File("controller.xml");
  SLControllerSettings written;
  written.SetSessionTimeSeconds(7);
  written.Save(path, true);
  // One more line break leaves the XML readable but changes the bytes, so the digest stored at
  // saving no longer fits.
  std::ofstream(path, std::ios::app) << "\n";
  SLControllerSettings read;
  read.Load(path, true);
  // The default 30 and not the 7 in the file: a record whose digest does not fit is left as it
  // was, without an exception. The program record throws on the same file, so its caller has to
  // expect that.
  EXPECT_EQ(read.GetSessionTimeSeconds(), 30u);
  SLProgramSettings program;
  EXPECT_THROW(program.Load(path, true), std::runtime_error);
}

// The setting is kept as text and read on demand. Text that is no number counts as 0 and a leading
// blank is skipped. A negative wait stays negative in seconds but becomes 0 in milliseconds, where
// the result is unsigned and -1000 would turn into a huge wait.
TEST_F(SLSettingsTest, PingWaitAsSecondsAndMilliseconds) {
  const struct {
    const char *text;
    double seconds;
    unsigned milliseconds;
  } cases[] = {{"1.5", 1.5, 1500}, {"abc", 0.0, 0}, {"-1", -1.0, 0}, {" 10", 10.0, 10000}};
  for (const auto &c : cases) {
    SLClientSettings settings;
    settings.SetPingWait(c.text);
    EXPECT_DOUBLE_EQ(settings.GetPingWaitSeconds(), c.seconds) << c.text;
    EXPECT_EQ(settings.GetPingWaitMsec(), c.milliseconds) << c.text;
  }
}

} // namespace
