#include "TelemetryTestSupport.h"

#include "HostlinkLib/controllers/CommonSendCommand.h"
#include "HostlinkLib/controllers/HostlinkController_Config.h"
#include "HostlinkLib/controllers/TelemetrySubsystem.h"
#include "HostlinkLib/slave/LocalTransactionCounter.h"

#include "Tidings/alarms/AlarmMessage.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "TarvoFramework/values/ShellQuote.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/ScriptedCommandable.h"
#include "TarvoTesting/StoppedProcess.h"
#include "TarvoTesting/Wait.h"

#include "all.hh"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Hostlink;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::RegistryProcess;
using Brinewright::Testing::ScriptedCommandable;
using Brinewright::Testing::WaitUntil;
using Hostlink::Testing::TelemetryTest;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using Tidings::Testing::ActivatedServant;
using Tidings::Testing::ControllerTestWorld;

namespace {

// Keeps every event the servant publishes instead of sending it to an event manager.
class RecordingTransceiver : public Tidings::EventTransceiver {
public:
  using EventTransceiver::EventTransceiver;
  using EventTransceiver::TransmitEvent;
  void TransmitEvent(const Tidings::IEventBase &event) override {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(event.Duplicate());
  }
  // The completions sent so far, as copies.
  std::vector<Tidings::SendCommandCompleteEvent> Completions() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<Tidings::SendCommandCompleteEvent> completions;
    for (const auto &event : events)
      if (auto *completion = dynamic_cast<Tidings::SendCommandCompleteEvent *>(event.get()))
        completions.push_back(*completion);
    return completions;
  }

private:
  std::mutex mutex;
  std::vector<boost::shared_ptr<Tidings::IEventBase>> events;
};

// The two bases as a board-link controller combines them, recording what it is handed.
class RecordingController : public CommonSendCommand, public TelemetrySubsystem {
public:
  RecordingController(const std::string &telemetryFile, TarvoFramework::IObjectBroker &broker,
                      RecordingTransceiver &transceiver, Logger &logger,
                      LocalTransactionCounter &counter, const HostlinkController_Config &settings,
                      Tidings::RegistrarClient &registry)
      : CommonSendCommand(broker, transceiver, logger, counter, settings, registry),
        TelemetrySubsystem(telemetryFile, transceiver, logger, settings, broker, registry) {}

  void ReportAlarm(unsigned short address, const ByteArray &report) override {
    std::lock_guard<std::mutex> guard(mutex);
    alarms.emplace_back(address, report);
  }
  void TelemetryReportComplete(TelemetryBuffer &, TelemetryReportKey key, unsigned short target,
                               const ByteArray &report) override {
    std::lock_guard<std::mutex> guard(mutex);
    reports.push_back({key, target, report});
  }

  struct Report {
    TelemetryReportKey key;
    unsigned short target;
    ByteArray bytes;
  };
  std::mutex mutex;
  std::vector<std::pair<unsigned short, ByteArray>> alarms;
  std::vector<Report> reports;
};

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

class CommonSendCommandTest : public TelemetryTest {
protected:
  void SetUp() override {
    // The executor kills through "sudo kill": the stand-in records and then kills for real.
    sudo.PassThrough();
    setenv("PATH", sudo.SearchPath().c_str(), 1);
    settings.SetMaxCommandOutput(1000);
  }
  void StartRegistry() {
    registry = std::make_unique<RegistryProcess>(ControllerTestWorld::Get().Naming(),
                                                 tmp.File("registry"), 7);
  }
  RecordingController &Controller() {
    if (!controller)
      controller = std::make_unique<RecordingController>(telemetryFile, broker, recorder, logger,
                                                         counter, settings, client);
    return *controller;
  }

  // SendCommand with a text; the result text, or the IDL exception rethrown.
  std::string Send(const std::string &text, const char *requester = "shore",
                   const char *transactionID = "tx-1") {
    CORBA::Any command;
    command <<= text.c_str();
    return Send(command, requester, transactionID);
  }
  std::string Send(const CORBA::Any &command, const char *requester, const char *transactionID) {
    CORBA::Any_var result;
    Controller().SendCommand(command, requester, transactionID, result.out());
    const char *text = nullptr;
    return (result.in() >>= text) ? text : "(not a text)";
  }
  // The BadParameter of a command, as "parameter: message".
  std::string Refusal(const std::string &text, const char *requester = "shore") {
    try {
      Send(text, requester);
    } catch (const Tarvo::BadParameter &e) {
      return std::string(e.parameterName.in()) + ": " + e.message.in();
    }
    return "(not refused)";
  }
  // The completion of a transaction, waited for.
  Tidings::SendCommandCompleteEvent Completion(const std::string &transactionID) {
    std::optional<Tidings::SendCommandCompleteEvent> found;
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto &completion : recorder.Completions())
        if (completion.TransactionID() == transactionID)
          found.emplace(completion);
      return found.has_value();
    }));
    if (!found)
      throw std::runtime_error("no completion for " + transactionID);
    return *found;
  }
  static std::string ResultText(const Tidings::SendCommandCompleteEvent &completion) {
    return completion.ResultVariantString();
  }

  FakeCommand sudo{tmp.Path(), "sudo"};
  RecordingTransceiver recorder{transceiverSettings, broker, logger};
  LocalTransactionCounter counter{0xA0000000u, 0xAFFFFFFFu};
  HostlinkController_Config settings;
  std::string telemetryFile = tmp.File("Hostlink-telemetry-config.xml");
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<RecordingController> controller;
};

TEST_F(CommonSendCommandTest, TelemetryEventsReachTheReportHook) {
  StartRegistry();
  std::ofstream(telemetryFile).close(); // empty: the default configuration
  Controller().TelemetrySubsystem::Initialize(false);
  for (int i = 0; i < 8; ++i)
    Controller().EventToTelemetry(
        recorder, *Event("MySampleEvent", 0x20, 0x99, {{"Data1", "h"}, {"Data2", "s"}}));
  ASSERT_EQ(Controller().reports.size(), 1u);
  EXPECT_EQ(Controller().reports[0].key, TelemetryReportKey(0x20, 0x99, 1));
  EXPECT_EQ(Controller().reports[0].target, 2);
  EXPECT_EQ(Controller().reports[0].bytes.size(), 1 + 8 * 29u);

  auto reserved = Event("MySampleEvent", 0x20, 0x99, {{"Data1", "h"}, {"Data2", "s"}});
  SetString(*reserved, "Telem-NumSamples", "1");
  Controller().EventToTelemetry(recorder, *reserved);
  const auto errors = logger.Lines(Logger::LT_ERROR);
  ASSERT_EQ(errors.size(), 1u) << logger.Dump();
  EXPECT_NE(errors[0].find("contains reserved property 'Telem-NumSamples'' while processing "
                           "event telemetry"),
            std::string::npos)
      << errors[0];
}

TEST_F(CommonSendCommandTest, SettingsChangesAndTimeoutChecksPublishThroughTheSubsystem) {
  StartRegistry();
  std::ofstream(telemetryFile).close();
  Controller().TelemetrySubsystem::Initialize(false);
  Controller().EventToTelemetry(
      recorder, *Event("MySampleEvent", 0x20, 0x99, {{"Data1", "h"}, {"Data2", "s"}}));
  Tidings::TelemetrySettingsChangedEvent change(settings.GetTelemetryChangedEventSettings(),
                                                broker);
  change.SetGeneratorAddress(0x20, 0x99);
  change.SetFormatCode(1);
  change.SetPendingMessageTreatment(Tidings::TelemetrySettingsChangedEvent::PMT_PUBLISH);
  change.SetMaxRetainTime(0);
  Controller().TelemetryChangedHandler(recorder, change);
  EXPECT_EQ(Controller().reports.size(), 1u);
  EXPECT_EQ(logger.Count("Telemetry changed: "), 1u);

  // No time-out thread: the controller's check publishes once the retain time has passed.
  Controller().EventToTelemetry(
      recorder, *Event("MySampleEvent", 0x20, 0x99, {{"Data1", "h"}, {"Data2", "s"}}));
  Controller().CheckForTelemetryPublicationTimeout();
  EXPECT_EQ(Controller().reports.size(), 1u);
  EXPECT_TRUE(WaitUntil([&] {
    Controller().CheckForTelemetryPublicationTimeout();
    return Controller().reports.size() == 2;
  }));
}

TEST_F(CommonSendCommandTest, AlarmReportBytes) {
  ByteArray report;
  AlarmSubsystem::FormatLevel1(0x1203, 0x01020304, 0, 0, 7, 1, 2, 9, "abc", ByteArray(), report);
  const unsigned char expected[] = {5, 0, 0, 0, 0x12, 0x03, 0, 1, 0,   0,   0,   0, 0,
                                    0, 0, 0, 4, 3,    2,    1, 7, 0,   0,   0,   1, 9,
                                    0, 0, 0, 2, 0,    0,    0, 3, 'a', 'b', 'c', 0};
  EXPECT_EQ(report, ByteArray(expected, sizeof expected));

  const std::string longText(300, 'x');
  AlarmSubsystem::FormatLevel1(1, 0, 1.0, -1.0, 0, 0, 0, 0, longText, Bytes("d"), report);
  ASSERT_EQ(report.size(), 35u + 255 + 1);
  EXPECT_EQ(report[33], 255);
  EXPECT_EQ(report.as<std::int32_t>(8), 600000);
  EXPECT_EQ(report.as<std::int32_t>(12), -600000);
  EXPECT_EQ(report[34 + 255], 1);
  EXPECT_EQ(report.back(), 'd');
}

TEST_F(CommonSendCommandTest, AnAlarmEventWithoutPositionGetsTheSavedOne) {
  Controller().AlarmSubsystem::SavePosition(10.0, 20.0);
  Tidings::AlarmMessage alarm(settings.GetAlarmReportEventSettings(), broker);
  alarm.SetGeneratorAddress(0x12, 0x03);
  alarm.SetAlarmMessage(7, AT_SET_ALARM, 2, 9, "abc", ByteArray());
  alarm.ClearGenerationLocation();
  Controller().HandleAlarmReport(recorder, alarm);
  ASSERT_EQ(Controller().alarms.size(), 1u);
  EXPECT_EQ(Controller().alarms[0].first, 0x1203);
  const ByteArray &report = Controller().alarms[0].second;
  EXPECT_EQ(report.size(), 38u);
  EXPECT_EQ(report.as<std::int32_t>(8), Tidings::TelemetryEventBase::ConvertDoublePosToInt(10.0));
  EXPECT_EQ(report.as<std::uint32_t>(16),
            static_cast<std::uint32_t>(alarm.GetGenerationTime().tv_sec));
}

TEST_F(CommonSendCommandTest, AlarmCommandsReportAndAnswerOK) {
  EXPECT_EQ(Send("SendAlarmSet sender=0x1203 text=pump"), "OK");
  ASSERT_EQ(Controller().alarms.size(), 1u);
  EXPECT_EQ(Controller().alarms[0].first, 0x1203);
  const ByteArray &report = Controller().alarms[0].second;
  ASSERT_EQ(report.size(), 39u);
  EXPECT_EQ(report[24], 1); // alarm set

  // The same command as bytes behaves the same.
  Tidings::EventPropertyValue bytes(broker);
  bytes.SetByteArray(Bytes("sendevent sender=5 text= data=0A0b"));
  CORBA::Any command;
  bytes.CopyOut(command);
  EXPECT_EQ(Send(command, "", ""), "OK");
  ASSERT_EQ(Controller().alarms.size(), 2u);
  EXPECT_EQ(Controller().alarms[1].second.size(), 37u);
  EXPECT_EQ(Controller().alarms[1].second[24], 3);
}

TEST_F(CommonSendCommandTest, AlarmCommandParameterErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SendEvent text=x", "Sender address must be set (use \"sender=\")"},
      {"SendAlarmSet", "Sender address must be set (use \"sender=\")"},
      {"SendAlarmSet sender=1", "Text must be set (use \"text=\")"},
      {"SendAlarmSet sender=1 foo=2", "Unexpected parameter: foo=2"},
      {"SendAlarmSet sender=zz text=a", "Invalid assignment for sender address"},
      {"SendAlarmSet sender=1 text=a reporter=-", "Invalid assignment for reporter type ID"},
      {"SendAlarmSet sender=1 text=a notification=", "Invalid assignment for notification ID"},
      {"SendAlarmSet sender=1 text=a enum=0xZ", "Invalid assignment for enumerated type"},
      {"SendAlarmSet sender=1 text=a data=ABC", "Invalid assignment for free form data"},
  };
  for (const auto &[command, message] : cases)
    EXPECT_EQ(Refusal(command), "_command: " + message) << command;
  EXPECT_TRUE(Controller().alarms.empty());
  EXPECT_TRUE(logger.Lines(Logger::LT_ERROR).empty()) << logger.Dump();
  EXPECT_EQ(Refusal("FROB"), "_command: Unrecognized command");
}

TEST_F(CommonSendCommandTest, RunShellCompletesAsynchronouslyWithItsOutput) {
  EXPECT_THROW(Send("runshell echo hi", "shore", "tx-echo"), Tarvo::WillCompleteAsynchronously);
  const auto completion = Completion("tx-echo");
  EXPECT_EQ(completion.Requester(), "shore");
  EXPECT_TRUE(completion.Complete());
  EXPECT_TRUE(completion.Successful());
  EXPECT_EQ(ResultText(completion), "hi\n");
}

TEST_F(CommonSendCommandTest, OnlyOneBackgroundCommandRunsAtATime) {
  EXPECT_THROW(Send("RUNSHELL sleep 30", "shore", "tx-long"), Tarvo::WillCompleteAsynchronously);
  EXPECT_THROW(Send("RUNSHELL echo again", "shore", "tx-second"), Tarvo::TooManyConcurrentCommands);
  EXPECT_EQ(Refusal("RUNSHELL echo x", ""), "requester: command must be executed in the "
                                            "background, but the caller does not support "
                                            "asynchronous completion");
  EXPECT_EQ(Refusal("RUNSHELL"), "_command: RUNSHELL must be followed by at least one token");
  controller.reset(); // kills the sleeping command
  EXPECT_FALSE(sudo.Calls().empty());
}

// Also when it ignores SIGTERM: SIGKILL follows, and the next command runs.
TEST_F(CommonSendCommandTest, OutputOverTheLimitKillsTheCommand) {
  const struct {
    const char *command;
    std::size_t kills;
  } cases[] = {{"yes", 1}, {"trap '' TERM; yes", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t overflows = logger.Count("triggering overflow condition and killing process");
    const std::size_t calls = sudo.Calls().size();
    const std::string tx = std::string("tx-") + c.command;
    EXPECT_THROW(Send(std::string("RUNSHELL ") + c.command, "shore", tx.c_str()),
                 Tarvo::WillCompleteAsynchronously);
    const auto completion = Completion(tx);
    EXPECT_FALSE(completion.Successful());
    EXPECT_EQ(ResultText(completion).size(), 1000u);
    EXPECT_EQ(logger.Count("triggering overflow condition and killing process"), overflows + 1);
    // SIGTERM, and SIGKILL for the command that ignored it.
    EXPECT_EQ(sudo.Calls().size(), calls + c.kills);
    EXPECT_THROW(Send("RUNSHELL echo next", "shore", (tx + "-next").c_str()),
                 Tarvo::WillCompleteAsynchronously);
    EXPECT_EQ(ResultText(Completion(tx + "-next")), "next\n");
  }
}

TEST_F(CommonSendCommandTest, TarArchivesGoToTheProcessingCommand) {
  const std::string content = tmp.File("content.txt");
  std::ofstream(content) << "payload";
  ASSERT_EQ(
      std::system(("tar cf " + tmp.File("a.tar") + " -C " + tmp.Path() + " content.txt").c_str()),
      0);
  ByteArray archive = Bytes(Brinewright::Testing::ReadFile(tmp.File("a.tar")));
  Tidings::EventPropertyValue value(broker);
  value.SetByteArray(archive);
  CORBA::Any command;
  value.CopyOut(command);

  settings.SetTarProcessingCommand(""); // disabled
  try {
    Send(command, "shore", "tx-refused");
    ADD_FAILURE() << "accepted with tar processing disabled";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.message.in(),
                 "Command in tarball format received, but tar processing is disabled");
  } catch (CORBA::Exception &e) {
    ADD_FAILURE() << TarvoFramework::DecodeCORBAException(e);
  }

  FakeCommand processing(tmp.Path(), "process tar");
  processing.Run("printf '%s:' \"$#\"; cat \"$1\" | wc -c");
  settings.SetTarProcessingCommand(TarvoFramework::ShellQuote(processing.Path()));
  EXPECT_THROW(Send(command, "shore", "tx-tar"), Tarvo::WillCompleteAsynchronously);
  const auto completion = Completion("tx-tar");
  EXPECT_TRUE(completion.Successful());
  EXPECT_EQ(ResultText(completion), "1:" + std::to_string(archive.size()) + "\n");
  ASSERT_EQ(processing.Calls().size(), 1u);
}

TEST_F(CommonSendCommandTest, GetModulesListsTheRegistryBesideARunningShellCommand) {
  StartRegistry();
  ActivatedServant program(new ScriptedCommandable(ScriptedCommandable::AnswerAtOnce));
  TarvoFramework::PayloadDescription description;
  description.SetBoardID(0x12);
  description.SetTaskID(0x03);
  description.SetReadableName("Pump");
  client.Register(program.Reference(), description, true);

  EXPECT_THROW(Send("GETMODULES", "board", "tx-modules"), Tarvo::WillCompleteAsynchronously);
  EXPECT_THROW(Send("RUNSHELL echo own", "shore", "tx-shell"), Tarvo::WillCompleteAsynchronously);

  const auto listing = Completion("tx-modules");
  EXPECT_EQ(listing.Requester(), "board");
  EXPECT_EQ(ResultText(listing), "Address  Readable Name\n"
                                 "-------  -------------\n"
                                 "0x1203   Pump\n"
                                 "\n"
                                 "My board address = 0x1203\n"
                                 "Default board ID = 0x07\n");
  const auto shell = Completion("tx-shell");
  EXPECT_EQ(shell.Requester(), "shore");
  EXPECT_EQ(ResultText(shell), "own\n");
  EXPECT_EQ(Refusal("GETMODULES now"), "_command: GETMODULES does not take any arguments");
}

// A listing that waits on a registry that does not answer is given up within its own call
// time-out, shorter than the ORB's, so that the controller can go once it ends.
TEST_F(CommonSendCommandTest, AListingOnAStoppedRegistryEndsWithinItsBound) {
  StartRegistry();
  Brinewright::Testing::ProcessStall stall(registry->Process());
  ASSERT_TRUE(stall.Stalled());
  EXPECT_THROW(Send("GETMODULES", "board", "tx-modules"), Tarvo::WillCompleteAsynchronously);
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] { return Brinewright::Testing::AwaitsReply(getpid(), registry->Process().Pid()); }));
  controller.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begun,
            std::chrono::milliseconds(TarvoFramework::ObjectBroker::clientCallTimeOutMs));
  EXPECT_EQ(ResultText(Completion("tx-modules")),
            "Caught exception while getting registrar configuration\n");
}

} // namespace
