// The serial controller: identity, status and position, file commands and power-off.
#include "ControllerTestSupport.h"

#include "TarvoTesting/Scoped.h"

using namespace Brinewright;
using namespace Brinewright::Hostlink;
using namespace Brinewright::Hostlink::ControllerTest;

namespace {

using Testing::ScopedFileSizeLimit;

TEST_F(HostlinkControllerTest, TheIdentityAnswerDescribesThePayload) {
  settings.SetSerialNum("AB12");
  settings.SetDescription("A description longer than nineteen");
  settings.SetWantTelemetry(true);
  settings.SetWantEchoedAcks(true);
  Start();
  const auto answer = board.RequestID();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_EQ(answer->GetSourceAddress(), payloadAddress);
  const Bytes expected = {0x10, 0x00, 0x01, 0x00, 0x01, 0x00,       // acknowledged type, counts
                          0x01, 0x00, 0x88, 0x00, 0x00, 0x01,       // 1, device type, address
                          'A',  'B',  '1',  '2',  ' ',  ' ',  0x00, // serial number, reserved
                          0x0F, 0x00, 0x00, 0x00,                   // polling rate
                          0x0B, 0x01, 0x00, 0x03, 0x00,             // flags, firmware 1.0 rev 3
                          'A',  ' ',  'd',  'e',  's',  'c',  'r',  'i', 'p', 't',
                          'i',  'o',  'n',  ' ',  'l',  'o',  'n',  'g', 'e', 0x00};
  EXPECT_EQ(Vector(answer->GetData()), expected);
}

// The date verb gets the board's UTC digits and the published sample its UTC time, whatever
// the local zone.
TEST_F(HostlinkControllerTest, AValidFixSetsTheClockAndStartUpTelemetryGoesOutOnce) {
  settings.SetDateVerb(date.Path() + " -u {mm}{dd}{HH}{MM}{yyyy}.{SS}");
  settings.SetDistributeGPS(true);
  const char *oldZone = std::getenv("TZ");
  const std::string restore = oldZone ? oldZone : "";
  Start();
  ASSERT_TRUE(board.RequestID());
  for (const char *zone : {"UTC", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    ASSERT_TRUE(board.RequestStatus(Fix(true)));
    EXPECT_EQ(date.Calls().back(), "-u 070401022026.03");
    const auto published = controller->Published();
    ASSERT_FALSE(published.empty());
    const auto *sample = dynamic_cast<const Tidings::GPSSampleEvent *>(published.back().get());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetTime().tv_sec, 1783126923); // 2026-07-04 01:02:03 UTC
    EXPECT_NEAR(sample->GetLatitude(), 36.5, 1e-9);
    EXPECT_NEAR(sample->GetLongitude(), -121.75, 1e-9);
    EXPECT_EQ(sample->GetNumSatellites(), 3u);
  }
  if (oldZone)
    setenv("TZ", restore.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // Start-up telemetry was queued by the first status request only.
  const auto fetched = board.Poll();
  ASSERT_EQ(fetched.size(), 1u);
  const PayloadMessage &telemetry = *fetched.front();
  EXPECT_EQ(telemetry.GetSourceAddress(), payloadAddress);
  EXPECT_EQ(telemetry.GetDestinationAddress(), 2);
  const Bytes data = Vector(telemetry.GetData());
  ASSERT_EQ(data.size(), 2u + 3u + 8u + 12u + 1u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 13),
            (Bytes{0x40, 0x00, 0x71, 21, 0, 1, 0, 0, 0, 0x01, 0x00, 0x00, 0x01}));
  const ByteArray samplePart(data.begin() + 13, data.end());
  PPSByteStream in(samplePart);
  FCCMessage::_TELEMETRY_91_SAMPLE0_ sample;
  in >> sample;
  EXPECT_EQ(sample.latitude, Tidings::TelemetryEventBase::ConvertDoublePosToInt(36.5));
  EXPECT_EQ(sample.longitude, Tidings::TelemetryEventBase::ConvertDoublePosToInt(-121.75));
  EXPECT_EQ(data.back(), 1);
  EXPECT_TRUE(Logged("Reporting deferred  startup telemetry"));
  EXPECT_TRUE(board.Poll().empty());
}

// A program's own GPS sample outranks the board's fix for a minute.
TEST_F(HostlinkControllerTest, AGPSSampleEventKeepsItsPositionAgainstTheBoardsFix) {
  Start();
  Tidings::GPSSampleEvent sample(settings.GetGpsSampleEventSettings(), broker);
  sample.SetGPS(10.25, -20.5, 7);
  controller->GPSReceiveHandler(*controller, sample);
  Tidings::GPSSampleEvent empty(settings.GetGpsSampleEventSettings(), broker);
  controller->GPSReceiveHandler(*controller, empty); // no GPS data: nothing changes
  EXPECT_TRUE(Logged(": no gps data"));
  ASSERT_TRUE(board.RequestID());
  const auto fetched = [&] {
    ByteArray sent;
    board.RequestStatus(Fix(true));
    for (const auto &message : board.Poll())
      if (message->GetDestinationAddress() == 2)
        sent = message->GetData();
    return sent;
  }();
  ASSERT_EQ(fetched.size(), 26u);
  const ByteArray samplePart(fetched.begin() + 13, fetched.end());
  PPSByteStream in(samplePart);
  FCCMessage::_TELEMETRY_91_SAMPLE0_ position;
  in >> position;
  EXPECT_EQ(position.latitude, Tidings::TelemetryEventBase::ConvertDoublePosToInt(10.25));
  EXPECT_EQ(position.longitude, Tidings::TelemetryEventBase::ConvertDoublePosToInt(-20.5));
}

// Waits for the board's acknowledgement end with the controller, their requesters told.
TEST_F(HostlinkControllerTest, AnAwaitEndsWithTheController) {
  settings.SetSetParamInfoList({SetParamInfo(0x0101, "Lamp", "BOOLEAN")});
  Start();
  CORBA::Any command;
  command <<= "SETPARAM lamp=1";
  CORBA::Any_var result;
  EXPECT_THROW(controller->SendCommand(command, "shore", "tx-1", result.out()),
               Tarvo::WillCompleteAsynchronously);
  const auto start = std::chrono::steady_clock::now();
  controller->RequestStop();
  loop.join();
  servant.reset();
  controller.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(Logged("AwaitSetParamAck returning result string 'Cancelled: the board link is "
                     "stopping'"));
}

TEST_F(HostlinkControllerTest, AnInvalidFixChangesNothing) {
  settings.SetDateVerb(date.Path() + " {yyyy}");
  settings.SetDistributeGPS(true);
  DemoSensorServant &sensor = ServeDemoSensor("DemoOne");
  settings.SetDemoServerList({"DemoOne"});
  Start();
  const auto answer = board.RequestStatus(Fix(false));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  EXPECT_TRUE(date.Calls().empty());
  EXPECT_TRUE(controller->Published().empty());
  EXPECT_TRUE(Logged("Incoming fix is not valid"));
  // The demonstration sensor still hears of it, without a position.
  ASSERT_EQ(sensor.Notes().size(), 1u);
  EXPECT_EQ(sensor.Notes()[0], "invalid 0 0");
}

TEST_F(HostlinkControllerTest, AFileInOneBlockIsCheckedAcknowledgedAndHandedOver) {
  ScriptedCommandable &program = ServeProgram(storeAddress);
  Start();
  const std::string content = "MAG --rate 4\n";
  EXPECT_TRUE(Acknowledged(InitFileWrite(InitFile("SETUP   CMD", 7, content), content)));
  ASSERT_TRUE(WaitUntil([&] { return !program.Calls().empty(); }));
  EXPECT_EQ(program.Calls()[0].substr(0, program.Calls()[0].find('|')), content);
  EXPECT_TRUE(Logged("Check succeeded"));
}

TEST_F(HostlinkControllerTest, AFileInBlocksIsCheckedOnItsLastBlock) {
  ScriptedCommandable &program = ServeProgram(storeAddress);
  Start();
  const std::string content = "first half|second half";
  EXPECT_TRUE(Acknowledged(InitFileWrite(InitFile("SPLIT   TXT", 8, content), "")));
  EXPECT_TRUE(Acknowledged(WriteBlock(8, 0, content.substr(0, 10))));
  EXPECT_FALSE(Logged("WriteFileEOFCheck"));
  EXPECT_TRUE(Acknowledged(WriteBlock(8, 10, content.substr(10))));
  ASSERT_TRUE(WaitUntil([&] { return !program.Calls().empty(); }));
  EXPECT_EQ(program.Calls()[0].substr(0, content.size()), content);
}

// Each refusal the board can get from a file command.
TEST_F(HostlinkControllerTest, FileCommandsAreRefusedWithTheBoardsCodes) {
  ServeProgram(storeAddress);
  Start();
  const std::string content = "0123456789";
  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("KEEP    TXT", 1, content), content)));
  FCCMessage::_CMD_FMT_18_ readOnly = InitFile("LOCKED  TXT", 2, content);
  readOnly.fileAttributes = 1;
  ASSERT_TRUE(Acknowledged(InitFileWrite(readOnly, content)));

  struct Case {
    const char *name;
    std::function<boost::shared_ptr<PayloadMessage>()> send;
    const char *codes;
  };
  const std::vector<Case> cases = {
      {"no storage controller",
       [&] {
         FCCMessage::_CMD_FMT_18_ record = InitFile("NOBODY  TXT", 3, content);
         record.storageControllerAddress = 0x0777;
         return InitFileWrite(record, content);
       },
       "5, 0"},
      {"exists", [&] { return InitFileWrite(InitFile("KEEP    TXT", 1, "x"), "x"); }, "8, 2"},
      {"read-only delete",
       [&] {
         FCCMessage::_CMD_FMT_1A_ record;
         record.storageControllerAddress = storeAddress;
         record.fileID = 2;
         return Command(0x1A, 0x9002, Serialize(record));
       },
       "9, 2"},
      {"bad CRC",
       [&] {
         FCCMessage::_CMD_FMT_18_ record = InitFile("BADCRC  TXT", 4, content);
         record.contentCRC ^= 1;
         return InitFileWrite(record, content);
       },
       "11, 2"},
      {"bad MD5",
       [&] {
         FCCMessage::_CMD_FMT_18_ record = InitFile("BADMD5  TXT", 5, content);
         record.contentMD5[0] ^= 1;
         return InitFileWrite(record, content);
       },
       "12, 2"},
      {"unknown file", [&] { return WriteBlock(99, 0, "x"); }, "5, 2"},
      // Names the store refuses with an exception of its own kind.
      {"blank inside the base",
       [&] { return InitFileWrite(InitFile("AB CD   TXT", 6, content), content); }, "5, 2"},
      {"dot inside the base",
       [&] { return InitFileWrite(InitFile("AB.CD   TXT", 7, content), content); }, "5, 2"},
      {"outside the file", [&] { return WriteBlock(1, 9, "xyz"); }, "5, 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Refused(c.send, c.codes));
  }
  // A full file system: the new file cannot be given its size (a write cut short).
  {
    const ScopedFileSizeLimit full(1000);
    EXPECT_TRUE(Refused(
        [&] { return InitFileWrite(InitFile("HUGE    TXT", 9, std::string(8192, 'x')), ""); },
        "13, 2"))
        << logger.Dump();
  }
  EXPECT_FALSE(fs::exists(tmp.File("store/0102/files/HUGE.TXT")));
  // A file that failed its check stays stored.
  EXPECT_TRUE(fs::exists(tmp.File("store/0102/files/BADCRC.TXT")));
  fs::remove_all(tmp.File("store/0102/files"));
  EXPECT_TRUE(Refused([&] { return InitFileWrite(InitFile("LATE    TXT", 6, content), content); },
                      "14, 2"));
}

// A read of file 1 by name as the board asks for it (sent with send), and what its answer
// carries.
struct ReadAnswer {
  boost::shared_ptr<PayloadMessage> answer;
  FCCMessage::_COMM_HEADER_ header;
  FCCMessage::_ACK_READ_FILE_ read;
  std::string data;
};

ReadAnswer ReadFrom(const std::function<boost::shared_ptr<PayloadMessage>(const ByteArray &)> &send,
                    uint16_t store, const char *name, uint32_t offset, uint32_t count,
                    uint16_t largest) {
  FCCMessage::_CMD_FMT_1B_ record;
  record.storageControllerAddress = store;
  std::memcpy(record.reportedName.bytes, name, 11);
  record.fileID = 1;
  record.offset = offset;
  record.count = count;
  record.maxBlockSize = largest;
  ReadAnswer read;
  read.answer = send(Serialize(record));
  if (!read.answer || read.answer->GetMessageType() != PayloadMessage::BWT_ACK)
    return read;
  // Generic acknowledgement, level-2 header, then the read acknowledgement and its data.
  PPSByteStream in(read.answer->GetData());
  PayloadProtocol::BWTGenericAck ack;
  in >> ack >> read.header >> read.read;
  ByteArray data;
  TarvoFramework::ContainerIn<ByteArray>(data, read.read.dataCount).StreamIn(in);
  read.data.assign(data.begin(), data.end());
  return read;
}

TEST_F(HostlinkControllerTest, AReadTakesAtMostTheLargestBlock) {
  ServeProgram(storeAddress);
  Start();
  const auto read = [this](const ByteArray &record) { return Command(0x1B, 0x9003, record); };
  const std::string content = "abcdefghijklmnopqrstuvwxyz";
  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("ALPHABETTXT", 1, content), content)));
  struct Case {
    uint32_t offset, count;
    uint16_t largest;
    std::string data;
    bool endOfFile;
  };
  for (const Case &c : {Case{0, 10, 0, "abcdefghij", false}, Case{2, 10, 4, "cdef", false},
                        Case{20, 6, 0, "uvwxyz", true}, Case{24, 10, 2, "yz", true}}) {
    SCOPED_TRACE(c.data);
    const ReadAnswer got =
        ReadFrom(read, storeAddress, "ALPHABETTXT", c.offset, c.count, c.largest);
    ASSERT_TRUE(Acknowledged(got.answer));
    EXPECT_EQ(got.header.packetType, FCCMessage::PT_READ_FILE_ACK);
    EXPECT_EQ(got.read.offset, c.offset);
    EXPECT_EQ(got.read.eof != 0, c.endOfFile);
    EXPECT_EQ(got.data, c.data);
  }
}

// A read asking for more than one frame carries gets what one frame carries, and the board
// reads on from there.
TEST_F(HostlinkControllerTest, AReadLargerThanAFrameIsReadShort) {
  ServeProgram(storeAddress);
  Start();
  const auto read = [this](const ByteArray &record) { return Command(0x1B, 0x9003, record); };
  std::string content;
  for (int i = 0; content.size() < 1200; ++i)
    content += std::to_string(i) + ",";
  content.resize(1200);
  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("LARGE   TXT", 1, content), "")));
  for (uint32_t at = 0; at < content.size(); at += 400)
    ASSERT_TRUE(Acknowledged(WriteBlock(1, at, content.substr(at, 400))));
  const uint32_t perFrame = 528;
  struct Case {
    uint32_t offset, count;
    uint16_t largest;
    bool endOfFile;
  };
  for (const Case &c : {Case{0, 60000, 0, false}, Case{0, 70000, 60000, false},
                        Case{1200 - perFrame, 70000, 0, true}}) {
    SCOPED_TRACE(c.count);
    const ReadAnswer got =
        ReadFrom(read, storeAddress, "LARGE   TXT", c.offset, c.count, c.largest);
    ASSERT_TRUE(Acknowledged(got.answer));
    ByteArray frame;
    got.answer->ToArray(frame);
    EXPECT_EQ(frame.size(), PayloadPortSlave::MaxLength);
    EXPECT_EQ(got.read.eof != 0, c.endOfFile);
    EXPECT_EQ(got.data, content.substr(c.offset, perFrame));
  }
}

TEST_F(HostlinkControllerTest, FileListsNameEveryFileAndAFailedCheckRefusesTheList) {
  // A program that answers later leaves no response files in the store.
  ServeProgram(storeAddress, ScriptedCommandable::AnswerLater);
  Start();
  FCCMessage::_CMD_FMT_1C_ request;
  request.storageControllerAddress = storeAddress;
  request.fileIDSelector = 0xFFFFFFFF;
  auto answer = Command(0x31, 0x9008, Serialize(request));
  ASSERT_TRUE(Acknowledged(answer));
  EXPECT_EQ(answer->GetData().size(), 2u + 7u + 7u + 2u); // an empty list

  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("ONE     TXT", 1, "one"), "one")));
  ASSERT_TRUE(Acknowledged(InitFileWrite(InitFile("TWO     TXT", 2, "two"), "two")));
  request.flags = FCCMessage::_CMD_FMT_1C_::checkFilesFlag;
  for (uint8_t structID : {uint8_t(0x31), uint8_t(0x1C)}) {
    SCOPED_TRACE(int(structID));
    answer = Command(structID, structID == 0x31 ? 0x9008 : 0x9004, Serialize(request));
    ASSERT_TRUE(Acknowledged(answer));
    PPSByteStream in(answer->GetData());
    PayloadProtocol::BWTGenericAck ack;
    FCCMessage::_COMM_HEADER_ header;
    FCCMessage::_ACK_FILE_LIST_COMMON_HEADER_ list;
    in >> ack >> header >> list;
    EXPECT_EQ(list.storageControllerAddress, storeAddress);
    EXPECT_EQ(list.ff, 0xFF);
    ASSERT_EQ(list.recordCount, 2);
    if (structID == 0x31) {
      FCCMessage::_ACK_FILE_LIST_RECORD_ first, second;
      in >> first >> second;
      EXPECT_EQ(FCCMessage::Stringize(first.reportedName), "ONE     TXT");
      EXPECT_EQ(second.fileID, 2u);
      EXPECT_EQ(second.fileSize, 3u);
      EXPECT_EQ(second.fileAttributes, 1); // checked
    } else {
      FCCMessage::_ACK_FILE_LIST_DETAILED_RECORD_ first;
      in >> first;
      EXPECT_EQ(first.fileID, 1u);
      EXPECT_EQ(first.contentCRC, CRC16("one", 3).GetValue());
    }
  }

  // A file whose content no longer matches: the checked list is refused, and the simple list
  // with its second flag removes it.
  std::ofstream(tmp.File("store/0102/files/TWO.TXT")) << "xyz";
  EXPECT_TRUE(Refused([&] { return Command(0x1C, 0x9004, Serialize(request)); }, "11, 2"));
  request.flags |= FCCMessage::_CMD_FMT_1C_::checkArgumentFlag;
  EXPECT_TRUE(Refused([&] { return Command(0x31, 0x9008, Serialize(request)); }, "11, 2"));
  request.flags = 0;
  answer = Command(0x31, 0x9008, Serialize(request));
  ASSERT_TRUE(Acknowledged(answer));
  EXPECT_EQ(answer->GetData().size(), 2u + 7u + 7u + 20u + 2u);
}

// Start-up telemetry is due from construction on, so the first poll fetches it after the alarm
// (the alarm's first word says that more wait).
TEST_F(HostlinkControllerTest, AnAlarmReportAndStartUpTelemetryGoToAddressTwo) {
  Start();
  controller->ReportAlarm(0x0999, Array("ALARM"));
  const auto fetched = board.Poll();
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(Vector(fetched[0]->GetData()),
            (Bytes{0x40, 0x80, 0x71, 5, 0, 'A', 'L', 'A', 'R', 'M'}));
  EXPECT_EQ(Vector(fetched[1]->GetData())[2], 0x71);
  for (const auto &message : fetched) {
    EXPECT_EQ(message->GetSourceAddress(), payloadAddress);
    EXPECT_EQ(message->GetDestinationAddress(), 2);
  }
}

TEST_F(HostlinkControllerTest, APowerNotificationStopsDemoSensorsPublishesAndHalts) {
  DemoSensorServant &sensor = ServeDemoSensor("DemoOne");
  settings.SetDemoServerList({"DemoOne", "Missing"});
  settings.SetPowerOffDelay(45);
  settings.SetPowerOnDelay(7);
  Brinewright::Testing::EventRecorder recorder(broker.ORB().in());
  Start();
  const auto answer = board.NotifyPower();
  ASSERT_TRUE(answer);
  EXPECT_EQ(Vector(answer->GetData()),
            (Bytes{0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x01, 45, 7}));
  loop.join();
  EXPECT_EQ(sensor.Commands(), (std::vector<std::string>{"CMD STOP|HostlinkController|"}));
  EXPECT_TRUE(recorder.WaitFor([](const std::vector<CosNotification::StructuredEvent> &events) {
    for (const auto &event : events)
      if (std::string(event.header.fixed_header.event_name.in()) == "Shutdown")
        return true;
    return false;
  }));
  EXPECT_EQ(shutdown.Calls(), (std::vector<std::string>{"-h now"}));
  EXPECT_TRUE(Logged("Shutdown sequence ended: Received shutdown request"));
  EXPECT_TRUE(broker.shutdownQueued);
}

TEST_F(HostlinkControllerTest, WithNeitherShutdownVerbNorEventTheNoticeIsOnlyAnswered) {
  settings.SetShutdownVerb("");
  settings.SetShutdownEventSettings(Tidings::EventSettings());
  Start();
  ASSERT_TRUE(board.NotifyPower());
  EXPECT_TRUE(Logged("Not actually halting since shutdown verb is empty"));
  EXPECT_TRUE(board.RequestStatus());
  EXPECT_FALSE(broker.shutdownQueued);
}

// A sensor in another process that takes the call and never answers: a loopback listener
// that reads nothing (calls within one process would bypass the ORB's time-out).
TEST_F(HostlinkControllerTest, ASilentDemoSensorDoesNotStallTheLink) {
  const Brinewright::Testing::SilentPeer peer;
  const std::string corbaloc = peer.Corbaloc("Silent");
  CORBA::Object_var silent = broker.GetRawObjectFromStringizedName(corbaloc.c_str());
  Bind(broker.ORB(), "Silent", silent.in());
  settings.SetDemoServerList({"Silent"});
  Start();
  for (int poll = 0; poll < 3; ++poll) {
    SCOPED_TRACE(poll);
    const auto answer = board.RequestStatus();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetMessageType(), PayloadMessage::BWT_ACK);
  }
  EXPECT_TRUE(Logged("Caught CORBA exception: "));
}

} // namespace
