#include "HostlinkLib/controllers/HostlinkSettings.h"
#include "HostlinkLib/slave/PayloadAddressableMessageServiceSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ThrownText.h"

#include <boost/archive/archive_exception.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

using namespace Brinewright::Hostlink;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
using Brinewright::Testing::ThrownText;
using Brinewright::Tidings::EventSettings;

namespace {

// Settings files written by hand as older program versions wrote them: each class's first
// element carries boost's class attributes, later ones of the same class do not.
class Xml {
public:
  std::string Open(const std::string &element, const std::string &className, int version) {
    if (!seen.insert(className).second)
      return "<" + element + ">";
    return "<" + element + " class_id=\"" + std::to_string(classId++) +
           "\" tracking_level=\"0\" version=\"" + std::to_string(version) + "\">";
  }
  static std::string Value(const std::string &element, const std::string &value) {
    return "<" + element + ">" + value + "</" + element + ">";
  }
  std::string Event(const std::string &element, const std::string &name, const std::string &type) {
    return Open(element, "EventSettings", 0) + Value("eventName", name) +
           Open("eventType", "EventType", 0) + Value("typeName", type) +
           Value("domainName", "Brinewright-Pelm") + "</eventType></" + element + ">";
  }
  static std::string Head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
           "<!DOCTYPE boost_serialization>\n"
           "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n";
  }
  static std::string Tail() { return "</rootlevel>\n</boost_serialization>\n"; }

private:
  int classId = 0;
  std::set<std::string> seen;
};

// The controller settings as the given class version held them, with values that differ
// from the defaults wherever that version had the element.
std::string ControllerElements(Xml &xml, int version) {
  std::ostringstream text;
  if (version <= 2)
    text << Xml::Value("boardID", "7") << Xml::Value("boardAddress", "1793");
  text << Xml::Value("description", "Old payload") << Xml::Value("deviceType", "137")
       << Xml::Value("serialNum", "A12345") << Xml::Value("pollingRate", "30")
       << Xml::Value("wantTelemetry", "1") << Xml::Value("wantPowerNotification", "0")
       << Xml::Value("wantEvents", "1") << Xml::Value("wantEchoedAcks", "1")
       << Xml::Value("firmwareMajor", "2") << Xml::Value("firmwareMinor", "5")
       << Xml::Value("firmwareRev", "300") << xml.Open("demoServerList", "StringVector", 0)
       << "<count>2</count><item_version>0</item_version><item>Demo A</item><item>Demo B</item>"
       << "</demoServerList>" << Xml::Value("shutdownVerb", "halt.sh")
       << Xml::Value("powerOffDelay", "200") << Xml::Value("powerOnDelay", "3")
       << Xml::Value("dateVerb", "date {yyyy}") << xml.Event("shutdownEvent", "Off", "EventBase")
       << Xml::Value("shutdownDelay", "0")
       << xml.Event("FCCIncomingMessageEvent", "In", "FCCMessageEvent")
       << xml.Event("FCCOutgoingMessageEvent", "Out", "FCCMessageEvent")
       << xml.Event("commandCompleteEvent", "Done", "SendCommandCompleteEvent")
       << xml.Event("gpsSampleEvent", "Fix", "GPSSample")
       << xml.Open("newFileAvailableEvent", "NewFileList", 0)
       << "<count>1</count><item_version>0</item_version>" << xml.Open("item", "NewFilePair", 0)
       << xml.Event("first", "Files", "DataSetEvent") << "<second>9</second></item>"
       << "</newFileAvailableEvent>"
       << xml.Event("telemetryChangedEvent", "Tele", "TelemetryChangedEvent");
  if (version >= 2)
    text << xml.Event("addressableMessageEvent", "Addressed", "AddressedPacketEvent");
  if (version >= 6)
    text << xml.Event("alarmReportEvent", "Alarm", "AlarmMessageEvent");
  if (version >= 5)
    text << xml.Event("systemGPSOfflineEvent", "GpsOff", "EventBase")
         << xml.Event("systemGPSOnlineEvent", "GpsOn", "EventBase")
         << xml.Event("hostGPSEvent", "HostFix", "GPSSample");
  text << Xml::Value("maxCommandOutput", "500") << Xml::Value("tarProcessingCommand", "untar")
       << Xml::Value("maxConsoleOutputBlocks", "8") << xml.Open("etSettings", "ET", 2)
       << Xml::Value("eventServiceName", "Events") << Xml::Value("eventServiceKind", "")
       << Xml::Value("receiveEnable", "1") << xml.Open("aliasToEvent", "StringMap", 0)
       << "<count>0</count><item_version>0</item_version></aliasToEvent>"
       << Xml::Value("eventFilterEnabled", "0") << xml.Open("eventNameFilter", "StringSet", 0)
       << "<count>0</count><item_version>0</item_version></eventNameFilter>"
       << xml.Open("eventTypeFilter", "TypeSet", 0)
       << "<count>0</count><item_version>0</item_version></eventTypeFilter>"
       << Xml::Value("displayReceivedEvents", "0") << Xml::Value("fullyDescribeReceivedEvents", "0")
       << "<doNotDisplayList>"
       << "<count>0</count><item_version>0</item_version></doNotDisplayList></etSettings>"
       << xml.Open("rcSettings", "RC", 0) << Xml::Value("serviceName", "Registry")
       << Xml::Value("serviceKind", "") << Xml::Value("deviceAddedEventName", "Added")
       << Xml::Value("deviceChangedEventName", "Changed")
       << Xml::Value("deviceRemovedEventName", "Removed")
       << Xml::Value("commonEventType", "PayloadRegistrationEvent")
       << Xml::Value("commonEventDomain", "Brinewright-Pelm")
       << xml.Open("payloadDescription", "PD", 2) << Xml::Value("boardID", "1")
       << Xml::Value("taskID", "2") << Xml::Value("description", "Board link")
       << Xml::Value("ior", "") << Xml::Value("readableName", "Hostlink")
       << Xml::Value("descriptiveJSON", "{}") << "</payloadDescription></rcSettings>"
       << Xml::Value("distributeGPS", "1");
  if (version >= 4)
    text << xml.Open("setParamInfoList", "ParamList", 0)
         << "<count>1</count><item_version>1</item_version>" << xml.Open("item", "SetParamInfo", 1)
         << Xml::Value("paramID", "4660")
         << "<paramNames><count>2</count><item_version>0</item_version><item>One</item>"
         << "<item>Two</item></paramNames>" << Xml::Value("paramType", "UINT32")
         << "</item></setParamInfoList>";
  if (version >= 7)
    text << Xml::Value("enableNakWithDescription", "0");
  if (version >= 8)
    text << Xml::Value("peerCallTimeoutMs", "750");
  return text.str();
}

std::string ControllerFile(int version) {
  Xml xml;
  return Xml::Head() + xml.Open("rootlevel", "HostlinkController_Config", version) +
         ControllerElements(xml, version) + Xml::Tail();
}

// A program settings file of version 1: no vx9Enabled, no network settings.
std::string ProgramFileVersion1() {
  Xml xml;
  std::ostringstream text;
  text << Xml::Head() << xml.Open("rootlevel", "HostlinkSettings", 1)
       << xml.Open("loggerSettings", "Logger", 0) << Xml::Value("logLevel", "LT_INFO")
       << Xml::Value("processName", "Hostlink") << Xml::Value("isFileDes", "true")
       << Xml::Value("fileDes", "1") << Xml::Value("fileName", "") << Xml::Value("pipeName", "")
       << "</loggerSettings>" << xml.Open("serialPortSettings", "Serial", 0)
       << Xml::Value("portName", "/dev/ttyS1") << Xml::Value("baudRate", "115200")
       << Xml::Value("parity", "NONE") << Xml::Value("characterSize", "8")
       << Xml::Value("stopBits", "1") << Xml::Value("flowControl", "NONE") << Xml::Value("rts", "0")
       << Xml::Value("dtr", "0") << Xml::Value("breakTimeoutMultiplier", "1")
       << "</serialPortSettings>" << xml.Open("scSettings", "SC", 0)
       << Xml::Value("stateFileName", "/data/state.xml")
       << Xml::Value("storageDirectory", "/data/files") << Xml::Value("retainAllFiles", "0")
       << Xml::Value("maxFilesToRetain", "5") << "</scSettings>"
       << xml.Open("hcSettings", "HostlinkController_Config", 7) << ControllerElements(xml, 7)
       << "</hcSettings>" << Xml::Value("serverName", "Link") << Xml::Value("serverKind", "k")
       << Xml::Tail();
  return text.str();
}

HostlinkController_Config LoadController(const std::string &path) {
  HostlinkController_Config config;
  Brinewright::TarvoFramework::LoadBoostXml(path, config, false);
  return config;
}

class HostlinkSettingsTest : public TempDirTest {};

TEST_F(HostlinkSettingsTest, AnEmptyFileIsFilledWithTheDefaultsAndReadsBackEqual) {
  const std::string path = tmp.Write("Hostlink-config.xml", "");
  HostlinkSettings settings;
  settings.SetServerName("changed");
  settings.Load(path);
  EXPECT_EQ(HostlinkSettings(), settings);
  EXPECT_FALSE(std::filesystem::exists(path + ".upgraded"));
  EXPECT_FALSE(settings.GetVx9Enabled());
  EXPECT_EQ("Hostlink", settings.GetServerName());
  EXPECT_EQ("", settings.GetServerKind());
  EXPECT_EQ("", settings.GetPortSettings().GetPortName());
  EXPECT_NE(std::string::npos, ReadFile(path).find("<vx9Enabled>false</vx9Enabled>"));

  HostlinkSettings again;
  again.Load(path);
  EXPECT_EQ(settings, again);
  EXPECT_FALSE(std::filesystem::exists(path + ".upgraded"));
}

TEST_F(HostlinkSettingsTest, AMissingFileIsAnErrorAndNothingIsCreated) {
  const std::string path = tmp.File("Hostlink-config.xml");
  HostlinkSettings settings;
  const std::string text = ThrownText<std::invalid_argument>([&] { settings.Load(path); });
  EXPECT_EQ(0u, text.find("Load<Brinewright::Hostlink::HostlinkSettings> could not read the "
                          "size for '" +
                          path + "'"))
      << text;
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(HostlinkSettingsTest, ControllerDefaults) {
  const HostlinkController_Config config;
  EXPECT_EQ("Sensor mgmt computer", config.GetDescription());
  EXPECT_EQ(0x88, config.GetDeviceType());
  EXPECT_EQ("000000", config.GetSerialNum());
  EXPECT_EQ(15u, config.GetPollingRate());
  EXPECT_TRUE(config.GetWantPowerNotification());
  EXPECT_EQ((std::vector<std::string>{"Example #1"}), config.GetDemoServerList());
  EXPECT_EQ("sudo -n shutdown -h now", config.GetShutdownVerb());
  EXPECT_EQ(60, config.GetPowerOffDelay());
  EXPECT_EQ(100000u, config.GetMaxCommandOutput());
  EXPECT_EQ("PyldRunTarCmd", config.GetTarProcessingCommand());
  EXPECT_EQ(4u, config.GetMaxConsoleOutputBlocks());
  EXPECT_TRUE(config.GetEnableNakWithDescription());

  const std::pair<EventSettings, EventSettings> events[] = {
      {config.GetShutdownEventSettings(), {"Shutdown", "EventBase", "Brinewright-Pelm"}},
      {config.GetFCCIncomingMessageEventSettings(),
       {"FCCIncomingMessage", "FCCMessageEvent", "Brinewright-Pelm"}},
      {config.GetFCCOutgoingMessageEventSettings(),
       {"FCCOutgoingMessage", "FCCMessageEvent", "Brinewright-Pelm"}},
      {config.GetCommandCompleteEventSettings(),
       {"CommandComplete", "SendCommandCompleteEvent", "Brinewright-Pelm"}},
      {config.GetGpsSampleEventSettings(), {"GPSSample", "GPSSample", "Brinewright-Pelm"}},
      {config.GetNewFileAvailableEventSettings().at(0).first,
       {"PyldNewFileAvailable", "DataSetEvent", "Brinewright-Pelm"}},
      {config.GetTelemetryChangedEventSettings(),
       {"TelemetryChangedEvent", "TelemetryChangedEvent", "Brinewright-Pelm"}},
      // What the addressed-message service sends, so that addressed packets reach the link.
      {config.GetAddressedMessageEventSettings(),
       PayloadAddressableMessageServiceSettings().GetTransmitSettings()},
      {config.GetAddressedMessageEventSettings(),
       {"AddressRoutedMessage", "AddressedPacketEvent", "Brinewright-Pelm"}},
      {config.GetAlarmReportEventSettings(),
       {"AlarmMessage", "AlarmMessageEvent", "Brinewright-Pelm"}},
      {config.GetSystemGPSOfflineSettings(), {"SystemGPSOffline", "EventBase", "Brinewright-Pelm"}},
      {config.GetSystemGPSOnlineSettings(), {"SystemGPSOnline", "EventBase", "Brinewright-Pelm"}},
      // GPS listeners take a sample only under the GPS sample type.
      {config.GetHostGPSEventSettings(), {"HostGPSSample", "GPSSample", "Brinewright-Pelm"}},
  };
  for (const auto &event : events)
    EXPECT_EQ(event.second, event.first);
  EXPECT_EQ(1u, config.GetNewFileAvailableEventSettings().size());
  EXPECT_EQ(0, config.GetNewFileAvailableEventSettings().at(0).second);
}

TEST_F(HostlinkSettingsTest, TheSetParamTableHas31RowsInOrder) {
  const HostlinkController_Config config;
  const auto &rows = config.GetSetParamInfoList();
  ASSERT_EQ(31u, rows.size());
  std::ostringstream text;
  for (const SetParamInfo &row : rows)
    text << row << "\n";
  EXPECT_EQ("{ 0x0100 PL1, Payload1 BOOLEAN }\n"
            "{ 0x0200 PL2, Payload2 BOOLEAN }\n"
            "{ 0x0300 SubPL, SubPayload BOOLEAN }\n"
            "{ 0x0400 iPIB BOOLEAN }\n"
            "{ 0x0401 AIS BOOLEAN }\n"
            "{ 0x0402 Weather BOOLEAN }\n"
            "{ 0x0403 Water BOOLEAN }\n"
            "{ 0x0020 Bubble BOOLEAN }\n"
            "{ 0x0021 Sub BOOLEAN }\n"
            "{ 0x000F InvalidGPSCount UINT8 }\n"
            "{ 0x0030 PIDNav BOOLEAN }\n"
            "{ 0x0031 PGain INT16 }\n"
            "{ 0x0032 IGain INT16 }\n"
            "{ 0x0033 ISatLimit UINT16 }\n"
            "{ 0x00FD CamCtrl BOOLEAN }\n"
            "{ 0x00FB FTReset BOOLEAN }\n"
            "{ 0x0014 SBDAlwaysOn BOOLEAN }\n"
            "{ 0x0015 SBDDefaultOn BOOLEAN }\n"
            "{ 0x0016 XBEEPANID UINT16 }\n"
            "{ 0x0017 XBEECHANNEL UINT8 }\n"
            "{ 0x0018 ENUMDELAY UINT16 }\n"
            "{ 0x0019 FASTMB BOOLEAN }\n"
            "{ 0x0500 PL3, Payload3 BOOLEAN }\n"
            "{ 0x0700 PEP BOOLEAN }\n"
            "{ 0x0410 iPIBRESET BOOLEAN }\n"
            "{ 0x0019 MAGDEC INT8 }\n"
            "{ 0x0050 ModemOffRequiredPort UINT8 }\n"
            "{ 0x0051 ModemOffRequiredAddress UINT16 }\n"
            "{ 0x0052 ModemPower BOOLEAN }\n"
            "{ 0x0053 ModemPowerAtBoot BOOLEAN }\n"
            "{ 0x0041 GPSAltitudeFilter BOOLEAN }\n",
            text.str());
}

TEST_F(HostlinkSettingsTest, EveryControllerVersionLoadsWithItsFallbacks) {
  const HostlinkController_Config defaults;
  for (int version = 1; version <= 8; ++version) {
    SCOPED_TRACE(version);
    const std::string path =
        tmp.Write("hc" + std::to_string(version) + ".xml", ControllerFile(version));
    const HostlinkController_Config config = LoadController(path);
    // Present in every version.
    EXPECT_EQ("Old payload", config.GetDescription());
    EXPECT_EQ(137, config.GetDeviceType());
    EXPECT_EQ(2, config.GetFirmwareMajor());
    EXPECT_EQ(200, config.GetPowerOffDelay());
    EXPECT_EQ((std::vector<std::string>{"Demo A", "Demo B"}), config.GetDemoServerList());
    EXPECT_EQ("Files", config.GetNewFileAvailableEventSettings().at(0).first.GetName());
    EXPECT_EQ(9, config.GetNewFileAvailableEventSettings().at(0).second);
    EXPECT_EQ(500u, config.GetMaxCommandOutput()); // the file is not held to the setter's limit
    EXPECT_EQ("Events", config.GetEventTransceiverSettings().eventServiceName);
    EXPECT_EQ("Registry", config.GetRegistrarClientSettings().GetServiceName());
    EXPECT_TRUE(config.GetDistributeGPS());

    const auto fromVersion = [&](int first, const auto &loaded, const auto &fallback,
                                 const auto &inFile) {
      EXPECT_EQ(version >= first ? inFile : fallback, loaded) << "element of version " << first;
    };
    fromVersion(2, config.GetAddressedMessageEventSettings().GetName(),
                defaults.GetAddressedMessageEventSettings().GetName(), std::string("Addressed"));
    fromVersion(6, config.GetAlarmReportEventSettings().GetName(), std::string("AlarmMessage"),
                std::string("Alarm"));
    fromVersion(5, config.GetSystemGPSOfflineSettings().GetName(), std::string("SystemGPSOffline"),
                std::string("GpsOff"));
    fromVersion(5, config.GetSystemGPSOnlineSettings().GetName(), std::string("SystemGPSOnline"),
                std::string("GpsOn"));
    fromVersion(5, config.GetHostGPSEventSettings().GetName(), std::string("HostGPSSample"),
                std::string("HostFix"));
    fromVersion(4, config.GetSetParamInfoList().size(), std::size_t(31), std::size_t(1));
    fromVersion(7, config.GetEnableNakWithDescription(), true, false);
    fromVersion(8, config.GetPeerCallTimeoutMs(), 10000u, 750u);
  }
}

TEST_F(HostlinkSettingsTest, ANewerControllerVersionIsRefused) {
  const std::string path = tmp.Write("hc9.xml", ControllerFile(9));
  EXPECT_EQ(
      "Load<Brinewright::Hostlink::HostlinkController_Config> could not read '" + path +
          "': element rootlevel: class version Brinewright::Hostlink::HostlinkController_Config",
      ThrownText<std::runtime_error>([&] { LoadController(path); }));
}

TEST_F(HostlinkSettingsTest, AVersion1ProgramFileHasNoNetworkSettings) {
  const std::string content = ProgramFileVersion1();
  const std::string path = tmp.Write("Hostlink-config.xml", content);
  HostlinkSettings settings;
  settings.SetVx9Enabled(true);
  settings.Load(path);
  EXPECT_FALSE(settings.GetVx9Enabled());
  EXPECT_EQ(Vx9NetInterfaceSettings(), settings.GetVx9NetInterfaceSettings());
  EXPECT_EQ("/dev/ttyS1", settings.GetPortSettings().GetPortName());
  EXPECT_EQ("/data/files", settings.GetSCSettings().GetStorageDirectoryName());
  EXPECT_EQ(5u, settings.GetSCSettings().GetMaxFilesToRetain());
  EXPECT_EQ("Old payload", settings.GetControllerSettings().GetDescription());
  EXPECT_EQ("Link", settings.GetServerName());
  EXPECT_EQ("k", settings.GetServerKind());
  EXPECT_EQ(content, ReadFile(path));
  // The current form is left beside it for whoever edits the file.
  HostlinkSettings upgraded;
  upgraded.Load(path + ".upgraded");
  EXPECT_EQ(settings, upgraded);
}

TEST_F(HostlinkSettingsTest, Vx9EnabledIsReadFromAnyBooleanWord) {
  const std::string path = tmp.File("Hostlink-config.xml");
  HostlinkSettings().Save(path);
  const std::string text = ReadFile(path);
  const std::string element = "<vx9Enabled>false</vx9Enabled>";
  const auto at = text.find(element);
  ASSERT_NE(std::string::npos, at);
  const std::pair<std::string, bool> words[] = {
      {"true", true},   {"yes", true}, {"on", true},   {"1", true},  {"t", true},  {"y", true},
      {"false", false}, {"no", false}, {"off", false}, {"0", false}, {"f", false}, {"n", false},
  };
  for (const auto &word : words) {
    SCOPED_TRACE(word.first);
    std::string edited = text;
    edited.replace(at, element.size(), "<vx9Enabled>" + word.first + "</vx9Enabled>");
    tmp.Write("Hostlink-config.xml", edited);
    HostlinkSettings settings;
    settings.SetVx9Enabled(!word.second);
    settings.Load(path);
    EXPECT_EQ(word.second, settings.GetVx9Enabled());
    std::ostringstream shown;
    shown << settings;
    EXPECT_EQ(0u, shown.str().find(word.second ? "vx9Enabled = true serialPortSettings = { "
                                               : "vx9Enabled = false serialPortSettings = { "));
  }
  std::string edited = text;
  edited.replace(at, element.size(), "<vx9Enabled>maybe</vx9Enabled>");
  tmp.Write("Hostlink-config.xml", edited);
  HostlinkSettings settings;
  // Named with the file and the element, as any other bad value.
  EXPECT_THROW(settings.Load(path), std::runtime_error);
}

// The host-ID sources came in version 3; an older file keeps the board's own.
TEST_F(HostlinkSettingsTest, NetworkSettingsOfVersion2KeepTheHostIdSources) {
  Xml xml;
  const std::string path = tmp.Write(
      "net.xml", Xml::Head() + xml.Open("rootlevel", "Vx9NetInterfaceSettings", 2) +
                     Xml::Value("hostAddress", "vehicle") + Xml::Value("hostAddressVerb", "") +
                     Xml::Value("connectTimeoutSec", "3") +
                     Xml::Value("transactionTimeoutSec", "4") + Xml::Tail());
  Vx9NetInterfaceSettings loaded;
  Brinewright::TarvoFramework::LoadBoostXml(path, loaded, false);
  EXPECT_EQ("vehicle", loaded.GetHostAddress());
  EXPECT_EQ(4u, loaded.GetTransactionTimeoutSec());
  EXPECT_EQ("/sys/class/product_id", loaded.GetProductIdDirectory());
  EXPECT_EQ("ip addr show eth0 | grep -Po 'link/ether \\K[0-f:]{17}'", loaded.GetHostIdVerb());
  EXPECT_EQ(20u, loaded.GetForwarderMaxAttempts());
}

TEST_F(HostlinkSettingsTest, SavedSettingsReadBackEqual) {
  HostlinkSettings settings;
  settings.SetVx9Enabled(true);
  Vx9NetInterfaceSettings network;
  network.SetHostAddress("vehicle:8080");
  network.SetHostAddressVerb("cat /tmp/host");
  network.SetConnectTimeoutSec(4);
  network.SetTransactionTimeoutSec(9);
  network.SetProductIdDirectory("/etc/board-id");
  network.SetHostIdVerb("cat /etc/board-mac");
  network.SetForwarderMaxAttempts(7);
  settings.SetVx9NetInterfaceSettings(network);
  HostlinkController_Config controller;
  controller.SetDateVerb("date -s '{yyyy}-{mm}-{dd}'");
  controller.SetMaxCommandOutput(2000);
  settings.SetControllerSettings(controller);
  settings.SetServerKind("link");
  const std::string path = tmp.File("Hostlink-config.xml");
  settings.Save(path);
  HostlinkSettings loaded;
  loaded.Load(path);
  EXPECT_EQ(settings, loaded);
  std::ostringstream shown;
  shown << network;
  EXPECT_EQ("hostAddress = vehicle:8080hostAddressVerb = cat /tmp/host connectTimeoutSec = 4 "
            "transactionTimeoutSec = 9",
            shown.str());
}

TEST_F(HostlinkSettingsTest, TheTextFormShowsEachPart) {
  std::ostringstream shown;
  shown << HostlinkSettings();
  const std::string text = shown.str();
  EXPECT_EQ(0u, text.find("vx9Enabled = false serialPortSettings = { ")) << text;
  for (const std::string piece :
       {" } vx9NetInterfaceSettings = { hostAddress = hostAddressVerb =  connectTimeoutSec = 0 "
        "transactionTimeoutSec = 0 } scSettings = { stateFileName = '' storageDirectory = '' "
        "retainAllFiles = 1 maxFilesToRetain = 100 } hcSettings = {  description = 'Sensor mgmt "
        "computer' deviceType = 0x0088 serialNum = '000000' pollingRate = 15 wantTelemetry = "
        "false wantPowerNotification = true",
        " firmwareMajor = 1 firmwareMinor = 0 firmwareRev = 3 demoServerList = { 'Example #1' }",
        " newFileAvailableEvent = { { { PyldNewFileAvailable:",
        " setParamInfoList = { { 0x0100 PL1, Payload1 BOOLEAN }",
        " enableNakWithDescription=true peerCallTimeoutMs=10000 } serverName = 'Hostlink' "
        "serverKind = ''"})
    EXPECT_NE(std::string::npos, text.find(piece)) << piece << "\n in \n" << text;
  EXPECT_EQ(text.size() - std::string(" serverKind = ''").size(), text.rfind(" serverKind = ''"));
}

TEST(HostlinkControllerConfigTest, DateVerbPlaceholders) {
  struct Case {
    std::string verb;
    int year, month, day, hour, minute, second;
    std::string expected;
  };
  const Case cases[] = {
      {"date {yyyy}-{mm}-{dd} {HH}:{MM}:{SS}", 2014, 3, 5, 17, 2, 9, "date 2014-03-05 17:02:09"},
      {"{yy}", 2005, 1, 1, 0, 0, 0, "05"},
      {"{hh}", 2014, 1, 1, 0, 0, 0, "12"},
      {"{hh}", 2014, 1, 1, 12, 0, 0, "12"},
      {"{hh}", 2014, 1, 1, 13, 0, 0, "01"},
      {"{HH}{HH}", 2014, 1, 1, 7, 0, 0, "0707"},
      {"{yyyy}", 987, 1, 1, 0, 0, 0, "0987"},
      {"{yyyy}", 12345, 1, 1, 0, 0, 0, "12345"},
      {"no placeholders {", 2014, 1, 1, 0, 0, 0, "no placeholders {"},
      {"", 2014, 1, 1, 0, 0, 0, ""},
  };
  for (const Case &c : cases) {
    HostlinkController_Config config;
    config.SetDateVerb(c.verb);
    EXPECT_EQ(c.expected, config.GetDateVerbGMT(c.year, c.month, c.day, c.hour, c.minute, c.second))
        << c.verb;
  }
}

TEST(HostlinkControllerConfigTest, ReplaceAllDoesNotSearchWhatItInserted) {
  std::string text = "aXa";
  ReplaceAll(text, "aa", "a");
  EXPECT_EQ("aaXaa", text);
  ReplaceAll(text, "b", "");
  EXPECT_EQ("aaXaa", text);
}

TEST(HostlinkControllerConfigTest, CommandOutputBelow1000IsRefused) {
  HostlinkController_Config config;
  EXPECT_EQ("Maximum command output must be at least 1000 bytes",
            ThrownText<std::invalid_argument>([&] { config.SetMaxCommandOutput(999); }));
  EXPECT_EQ(100000u, config.GetMaxCommandOutput());
  config.SetMaxCommandOutput(1000);
  EXPECT_EQ(1000u, config.GetMaxCommandOutput());
}

} // namespace
