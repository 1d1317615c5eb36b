#include "ProgramFixture.h"

#include "Tidings/alarms/AlarmReporter.h"

#include "TarvoTesting/Fixtures.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;

namespace {

// A registered program with a reporter whose clock the test sets.
class AlarmReporterTest : public ProgramTest {
protected:
  void SetUp() override {
    ProgramTest::SetUp();
    registry.registry.SetDefaultBoardID(0x0A);
    PayloadDescriptionWithTask(1);
    StartProgram();
    ScopedWorkingDirectory here(tmp.Path());
    client->Register(object.in(), true);
    ASSERT_EQ(client->GetMyBoardAddress(), 0x0A01);
    AlarmReporterSettings reporter;
    reporter.SetReporterTypeId(1);
    reporter.SetReporterName("Mag");
    alarmSettings.SetAlarmReporterSettings(reporter);
  }
  void PayloadDescriptionWithTask(unsigned char task) {
    RegistrarClientSettings registrar = settings.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = registrar.GetPayloadDescription();
    description.SetTaskID(task);
    registrar.SetPayloadDescription(description);
    settings.SetRegistrarClientSettings(registrar);
  }
  void SetMinutes(unsigned minutes) {
    AlarmReporterSettings reporter = alarmSettings.GetAlarmReporterSettings();
    reporter.SetMinTime(minutes);
    alarmSettings.SetAlarmReporterSettings(reporter);
  }
  AlarmReporter &Reporter() {
    if (!reporter)
      reporter = std::make_unique<AlarmReporter>(client, alarmSettings, *program, *broker, *logger,
                                                 [this] { return now; });
    return *reporter;
  }
  std::vector<boost::shared_ptr<AlarmMessage>> Sent() {
    std::vector<boost::shared_ptr<AlarmMessage>> messages;
    for (const auto &structured : Published()) {
      auto message = boost::make_shared<AlarmMessage>(*broker);
      message->InitFromStructuredEvent(structured);
      messages.push_back(message);
    }
    return messages;
  }
  std::size_t SentCount() { return Published().size(); }
  void At(long seconds) { now = timeval{43200 + seconds, 250000}; }

  AlarmSettings alarmSettings;
  timeval now{43200, 250000};
  std::unique_ptr<AlarmReporter> reporter;
};

} // namespace

TEST_F(AlarmReporterTest, StandingAlarmsAreSentOnlyWhenTheyChange) {
  Reporter().SetAlarm(7, "hot");
  Reporter().SetAlarm(7, "hot");
  Reporter().ClearAlarm(7);
  Reporter().ClearAlarm(7);
  Reporter().SetAlarm(7, "hot again");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]->GetAlarmType(), AT_SET_ALARM);
  EXPECT_EQ(sent[1]->GetAlarmType(), AT_CLEAR_ALARM);
  EXPECT_EQ(sent[2]->GetAlarmType(), AT_SET_ALARM);

  // A first clear is sent: nothing is remembered for alarm 8 yet.
  Reporter().ClearAlarm(8);
  Reporter().ClearAlarm(8);
  EXPECT_EQ(SentCount(), 4u);
}

TEST_F(AlarmReporterTest, OneTimeReportsKeepTheirInterval) {
  SetMinutes(1);
  const struct {
    long at;
    bool sent;
  } steps[] = {{0, true}, {30, false}, {60, false}, {61, true}, {100, false}, {122, true}};
  std::size_t expected = 0;
  for (const auto &step : steps) {
    SCOPED_TRACE(step.at);
    At(step.at);
    Reporter().ReportEvent(3, "tick");
    expected += step.sent ? 1 : 0;
    EXPECT_EQ(SentCount(), expected);
  }
  EXPECT_TRUE(log->Contains("(Alarm) Time between one time alarms: 1 minutes"));
  EXPECT_TRUE(log->Contains("(Alarm) Checking Time TimeNow (" + std::to_string(43200 + 100) +
                            ") - LastTime (" + std::to_string(43200 + 61) + ") = (39) >? 60"));
}

TEST_F(AlarmReporterTest, KindsShareOrKeepTheirMemories) {
  SetMinutes(1);
  Reporter().ReportAlarm(3, "a");
  Reporter().ReportEvent(3, "same identity, same interval");
  EXPECT_EQ(SentCount(), 1u);
  Reporter().ReportAlarm(4, "another identity");
  EXPECT_EQ(SentCount(), 2u);
  Reporter().SetAlarm(3, "standing alarms are apart");
  EXPECT_EQ(SentCount(), 3u);
  Reporter().ReportAlarm(3, "still within the interval");
  EXPECT_EQ(SentCount(), 3u);
}

TEST_F(AlarmReporterTest, WithoutALimitEveryOneTimeReportIsSent) {
  for (int i = 0; i < 3; ++i) {
    Reporter().ReportAlarm(3, "a");
    Reporter().ReportEvent(3, "e");
  }
  EXPECT_EQ(SentCount(), 6u);
}

TEST_F(AlarmReporterTest, ReportContent) {
  const timeval stamp{1700000000, 123456};
  Reporter().SetAlarm(12.5, -45.25, stamp, 9, "pressure");
  Reporter().ClearAlarm(9);
  Reporter().ReportEvent(5, "");
  alarmSettings.SetEventSettings(EventSettings("OtherAlarm", "AlarmMessageEvent", "X"));
  AlarmReporterSettings unnamed = alarmSettings.GetAlarmReporterSettings();
  unnamed.SetReporterName("");
  alarmSettings.SetAlarmReporterSettings(unnamed);
  Reporter().ReportEvent(6, "text");

  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  const AlarmMessage &set = *sent[0];
  EXPECT_EQ(set.GetEventSettings(),
            EventSettings("AlarmMessage", "AlarmMessageEvent", "Brinewright-Pelm"));
  EXPECT_EQ(set.GetReporterTypeId(), 1);
  EXPECT_EQ(set.GetAlarmType(), AT_SET_ALARM);
  EXPECT_EQ(set.GetNotificationId(), 9);
  EXPECT_EQ(set.GetFreeText(), "Mag: pressure");
  EXPECT_EQ(set.GetGeneratorAddress(), 0x0A01);
  EXPECT_EQ(set.GetEnumerationType(), set.GetGeneratorAddress());
  EXPECT_EQ(set.GetFreeData()->size(), 0u);
  EXPECT_EQ(set.GetGenerationTime().tv_sec, stamp.tv_sec);
  double latitude = 0, longitude = 0;
  set.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(latitude, 12.5, 1e-4);
  EXPECT_NEAR(longitude, -45.25, 1e-4);

  // The bare forms: position 0.0, 0.0 and the reporter's clock.
  const AlarmMessage &clear = *sent[1];
  EXPECT_EQ(clear.GetAlarmType(), AT_CLEAR_ALARM);
  EXPECT_EQ(clear.GetFreeText(), "Mag");
  EXPECT_EQ(clear.GetGenerationTime().tv_sec, now.tv_sec);
  clear.GetGenerationLocation(latitude, longitude);
  EXPECT_EQ(latitude, 0.0);
  EXPECT_EQ(longitude, 0.0);

  EXPECT_EQ(sent[2]->GetFreeText(), "Mag");
  // Settings are read at every report.
  EXPECT_EQ(sent[3]->GetEventName(), "OtherAlarm");
  EXPECT_EQ(sent[3]->GetFreeText(), ": text");
}

TEST_F(AlarmReporterTest, SendAlarmWithTypeChoosesTheOperation) {
  SetMinutes(1);
  Reporter().sendAlarmWithType(AT_SET_ALARM, 1, "set");
  Reporter().sendAlarmWithType(AT_CLEAR_ALARM, 1, "dropped");
  Reporter().sendAlarmWithType(AT_REPORT_ALARM, now, 2, "alarm");
  Reporter().sendAlarmWithType(AT_REPORT_EVENT, 1.0, 2.0, 3, "event");
  Reporter().sendAlarmWithType(static_cast<alarmTypes>(5), 4, "unknown");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1]->GetAlarmType(), AT_CLEAR_ALARM);
  EXPECT_EQ(sent[1]->GetFreeText(), "Mag");
  EXPECT_EQ(sent[2]->GetAlarmType(), AT_REPORT_ALARM);
  EXPECT_EQ(sent[3]->GetAlarmType(), AT_REPORT_EVENT);
  EXPECT_FALSE(log->Contains("Unknown alarm type"));
  EXPECT_FALSE(Reporter().CheckAlarm(5, 1, 0x0A01, 4));
  EXPECT_TRUE(log->Contains("(Alarm) Unknown alarm type (5).Should be between 0 and 3"));
}

TEST_F(AlarmReporterTest, APublicationTheEventManagerRefusesAtFirstIsKeptAndSentOnce) {
  SetMinutes(1);
  eventManager.failPushes = true;
  EXPECT_NO_THROW(Reporter().SetAlarm(7, "hot"));
  EXPECT_NO_THROW(Reporter().ReportEvent(3, "tick"));
  eventManager.failPushes = false;
  EXPECT_EQ(SentCount(), 2u);
  // Repeats within the interval: nothing more is sent.
  Reporter().SetAlarm(7, "hot");
  Reporter().ReportEvent(3, "tick");
  EXPECT_EQ(SentCount(), 2u);
}

TEST(AlarmIdentity, CombinesTypeAddressAndNumber) {
  EXPECT_EQ(AlarmReporter::GetUniqueId(1, 0x0A01, 2).str(), "18446755073120796674");
  EXPECT_NE(AlarmReporter::GetUniqueId(1, 0x0A01, 2), AlarmReporter::GetUniqueId(1, 0x0A02, 2));
  EXPECT_EQ(AlarmReporter::GetUniqueId(0, 0, -1).str(), "-1");
  EXPECT_EQ(AlarmReporter::GetUniqueId(-1, 0, 0).str(), "-18446744073709551616");
}

TEST_F(AlarmReporterTest, AnIntervalBeyond32BitSecondsIsRefused) {
  SetMinutes(35791394);
  EXPECT_NO_THROW(Reporter());
  reporter.reset();
  SetMinutes(35791395);
  EXPECT_THROW(Reporter(), std::invalid_argument);
}

namespace {

class AlarmSettingsTest : public Brinewright::Testing::TempDirTest {};

} // namespace

TEST_F(AlarmSettingsTest, RoundTripWithDigest) {
  AlarmSettings settings;
  EXPECT_EQ(settings.GetEventSettings(),
            EventSettings("AlarmMessage", "AlarmMessageEvent", "Brinewright-Pelm"));
  AlarmReporterSettings reporter;
  reporter.SetReporterTypeId(4);
  reporter.SetReporterName("Ctd");
  reporter.SetMinTime(15);
  settings.SetAlarmReporterSettings(reporter);
  const std::string path = tmp.File("alarms.xml");
  settings.Save(path, true);
  const std::string text = Brinewright::Testing::ReadFile(path);
  EXPECT_LT(text.find("<rawDataEventSettings"), text.find("<alarmReporterSettings"));
  EXPECT_LT(text.find("<reporterTypeId>4"), text.find("<reporterName>Ctd"));
  EXPECT_LT(text.find("<reporterName>"), text.find("<minTimeBetweenOneTimeAlarmsMinutes>15"));

  AlarmSettings loaded;
  loaded.Load(path, true);
  EXPECT_EQ(loaded.GetAlarmReporterSettings().GetReporterTypeId(), 4);
  EXPECT_EQ(loaded.GetAlarmReporterSettings().GetReporterName(), "Ctd");
  EXPECT_EQ(loaded.GetAlarmReporterSettings().GetMinTime(), 15u);
}

TEST_F(AlarmSettingsTest, ABadDigestRaisesAndLoadsNothing) {
  AlarmReporterSettings written;
  written.SetReporterName("Written");
  const std::string path = tmp.File("reporter.xml");
  written.Save(path, true);
  tmp.Write("reporter.xml.md5", "00000000000000000000000000000000  " + path + "\n");
  AlarmReporterSettings settings;
  settings.SetReporterName("Mine");
  EXPECT_THROW(settings.Load(path, true), std::runtime_error);
  EXPECT_EQ(settings.GetReporterName(), "Mine");

  AlarmSettings alarms;
  alarms.Save(tmp.File("alarms.xml"), false);
  EXPECT_THROW(alarms.Load(tmp.File("alarms.xml"), true), std::runtime_error)
      << "a missing digest fails the check too";
}

TEST_F(AlarmSettingsTest, OlderVersionsKeepWhatTheyLack) {
  const std::string reporterFile =
      tmp.Write("reporter-v1.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                "<!DOCTYPE boost_serialization>\n"
                "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
                "<rootlevel class_id=\"0\" tracking_level=\"0\" version=\"1\">\n"
                "\t<reporterTypeId>3</reporterTypeId>\n"
                "\t<reporterName>Old</reporterName>\n"
                "</rootlevel>\n"
                "</boost_serialization>\n");
  AlarmReporterSettings reporter;
  reporter.SetMinTime(7);
  reporter.Load(reporterFile, false);
  EXPECT_EQ(reporter.GetReporterTypeId(), 3);
  EXPECT_EQ(reporter.GetReporterName(), "Old");
  EXPECT_EQ(reporter.GetMinTime(), 7u);

  const std::string alarmsFile =
      tmp.Write("alarms-v1.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                "<!DOCTYPE boost_serialization>\n"
                "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
                "<rootlevel class_id=\"0\" tracking_level=\"0\" version=\"1\">\n"
                "\t<rawDataEventSettings class_id=\"1\" tracking_level=\"0\" version=\"0\">\n"
                "\t\t<eventName>Alarm2</eventName>\n"
                "\t\t<eventType class_id=\"2\" tracking_level=\"0\" version=\"0\">\n"
                "\t\t\t<typeName>T</typeName>\n"
                "\t\t\t<domainName>D</domainName>\n"
                "\t\t</eventType>\n"
                "\t</rawDataEventSettings>\n"
                "</rootlevel>\n"
                "</boost_serialization>\n");
  AlarmSettings alarms;
  alarms.SetAlarmReporterSettings(reporter);
  alarms.Load(alarmsFile, false);
  EXPECT_EQ(alarms.GetEventSettings(), EventSettings("Alarm2", "T", "D"));
  EXPECT_EQ(alarms.GetAlarmReporterSettings().GetReporterName(), "Old");
}
