// The CTD program as the vehicle runs it: beside omniNames, the event manager
// stand-in and the Registrar, against the simulated instrument.
#include "CtdSimulator.h"
#include "CtdprobeCodec.h"
#include "CtdprobeProgramSettings.h"
#include "CtdprobeSampleEvent.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include "TarvoFramework/filesets/CSVSampleFileSet.h"

#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/ProgramSystemTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Ctdprobe::CtdprobeProgramSettings;
using Brinewright::CtdSim::CtdSimulator;
using Brinewright::CtdSim::PacedLink;
using Brinewright::CtdSim::pacedLinks;

namespace {

class CtdprobeProgramTest : public ProgramSystemTest {
protected:
  CtdprobeProgramTest() : ProgramSystemTest("Ctdprobe", std::chrono::seconds(60)) {
    simulator.SetOxygenSensor(false);
    simulator.SetSamplePeriod(CtdSimulator::Millis(500));
  }

  // Everything but the CTD program, and this process's ORB.
  void StartSystem() {
    StartEventManager();
    StartRegistrar();
    StartBroker();
    StartRecorder();
  }

  void StartCtdprobe() { StartCtdprobe(simulator.LinkPath()); }

  void StartCtdprobe(const std::string &portName) {
    CtdprobeProgramSettings settings;
    Tidings::SensorProgramSettings &server = settings.GetSensorProgramSettings();
    server.SetServerName("Ctdprobe");
    // Registered as the demo registers it: its name, the default board and task ID.
    Tidings::RegistrarClientSettings registration = server.GetRegistrarClientSettings();
    TarvoFramework::PayloadDescription description = registration.GetPayloadDescription();
    description.SetReadableName("Ctdprobe");
    registration.SetPayloadDescription(description);
    server.SetRegistrarClientSettings(registration);
    UseEventManager(server.GetEventTransceiverSettings(), {"GPSSample", "Shutdown"});
    Ctdprobe::CtdprobeControllerSettings controller = settings.GetControllerSettings();
    Ctdprobe::CtdprobeSensorSettings sensor = controller.GetSensorSettings();
    TarvoFramework::SerialPortSettings port = sensor.GetSerialPortSettings();
    port.SetPortName(portName.c_str());
    sensor.SetSerialPortSettings(port);
    if (switched) {
      sensor.SetPowerOnVerb(switched->OnVerb());
      sensor.SetPowerOffVerb(switched->OffVerb());
    }
    controller.SetSensorSettings(sensor);
    controller.SetFileSetSettings(FilesIn(controller.GetFileSetSettings(), dir));
    controller.SetPersistentXMLFileName("Ctdprobe-state.xml");
    settings.SetControllerSettings(controller);
    settings.Save(dir + "/Ctdprobe-config.xml");
    StartProgram();
    sensor_ = Resolve<Tarvo::ISensorWithEvents>("Ctdprobe");
    ASSERT_FALSE(CORBA::is_nil(sensor_.in())) << Log();
    const std::string entries = std::to_string(othersRegistered + 1) + " items";
    ASSERT_TRUE(WaitUntil([&] { return Dump().rfind(entries, 0) == 0; }, patience)) << Dump();
  }

  // The registry's entries, read by this process.
  std::vector<TarvoFramework::PayloadDescription> Entries() {
    Tarvo::IRegistrar_var registry = Resolve<Tarvo::IRegistrar>("Registrar");
    Tarvo::PayloadDescriptionList_var list = registry->payloadDescriptions();
    std::vector<TarvoFramework::PayloadDescription> entries;
    for (CORBA::ULong i = 0; i < list->length(); ++i)
      entries.emplace_back(list[i]);
    return entries;
  }

  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    return CallOn(sensor_, text, requester, transactionID);
  }

  void ReadsLinesOfThreeFourAndFiveNumbers(bool oxygenListed);

  // The readings a published sample event carries.
  struct Readings {
    std::string conductivityText, temperatureText, pressureText, oxygenText;
    float conductivity = 0, temperature = 0, pressure = 0, oxygen = 0;
  };
  Readings ReadingsOf(const CosNotification::StructuredEvent &event) {
    Ctdprobe::CtdprobeSampleEvent sample(*broker);
    sample.InitFromStructuredEvent(event);
    Readings r;
    sample.GetReading(r.conductivityText, r.conductivity, r.temperatureText, r.temperature,
                      r.pressureText, r.pressure, r.oxygenText, r.oxygen);
    return r;
  }

  CtdSimulator simulator{tmp.File("ttyCTD")};
  std::size_t othersRegistered = 0; // entries in the registry before the CTD program's
  Tarvo::ISensorWithEvents_var sensor_;
  std::unique_ptr<PowerFile> switched; // the power verbs, when set
};

TEST_F(CtdprobeProgramTest, MissingConfigExitsWithOne) {
  StartProgram();
  EXPECT_EQ(1, program->WaitExitCode(20000));
  EXPECT_NE(std::string::npos, Log().find("Caught ")) << Log();
}

TEST_F(CtdprobeProgramTest, PublishesSamplesAndAnnouncements) {
  StartSystem();
  StartCtdprobe();

  // The block size and period at start-up: one announcement per sample stream.
  ASSERT_TRUE(WaitUntil([&] { return Named("TelemetryChangedEvent").size() >= 2; }, patience))
      << Log();
  const auto announcements = Named("TelemetryChangedEvent");
  for (std::size_t i = 0; i < 2; ++i) {
    Tidings::TelemetrySettingsChangedEvent changed(*broker);
    changed.InitFromStructuredEvent(announcements[i]);
    EXPECT_EQ(8 + i, changed.GetFormatCode());
    EXPECT_EQ(8u, changed.GetMaxSamples());
    EXPECT_EQ(600, changed.GetMaxRetainTime());
  }

  // Refused at once as bad parameters with the range, nothing queued: never wrapped.
  const std::pair<const char *, const char *> refused[] = {
      {"CTD --start 0", "Sample period (sec) cannot be set to 0: the valid range is 1..3600"},
      {"CTD --start -5", "Sample period (sec) cannot be set to -5: the valid range is 1..3600"},
      {"CTD --start x", "Sample period (sec) cannot be set to x: the valid range is 1..3600"},
  };
  for (const auto &[line, message] : refused) {
    try {
      Call(line);
      ADD_FAILURE() << line;
    } catch (const Tarvo::BadParameter &e) {
      EXPECT_STREQ("command", e.parameterName.in()) << line;
      EXPECT_STREQ(message, e.message.in()) << line;
    }
  }

  // The position of the last GPS sample marks the samples.
  Tidings::GPSSampleEvent gps("GPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                              *broker);
  gps.SetGPS(47.5, -122.25, 9);
  Publish(gps);

  EXPECT_EQ("OK", Call("CTD --start 1 2 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 3; }, patience)) << Log();
  const auto samples = Named("CtdprobeSample");
  Ctdprobe::CtdprobeSampleEvent sample(*broker);
  sample.InitFromStructuredEvent(samples.back());
  double latitude = 0, longitude = 0;
  sample.GetGenerationLocation(latitude, longitude);
  EXPECT_NEAR(47.5, latitude, 1e-4);
  EXPECT_NEAR(-122.25, longitude, 1e-4);
  EXPECT_TRUE(sample.HasReading());
  EXPECT_FALSE(sample.GetO2Installed());

  // Asynchronous: the result follows as a command-complete event.
  EXPECT_THROW(Call("CTD --status", "shore", "tx-7"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return !Named("CommandComplete").empty(); }, patience));
  Tidings::SendCommandCompleteEvent completion(*broker);
  completion.InitFromStructuredEvent(Named("CommandComplete").front());
  EXPECT_EQ("tx-7", completion.TransactionID());
  EXPECT_TRUE(completion.Successful());

  // The instrument's identity went into the registration once.
  EXPECT_TRUE(WaitUntil([&] { return Dump().find("01906001") != std::string::npos; }, patience))
      << Dump();
  EXPECT_EQ(1u, LogCount("Updating JSON with serial number and software revision")) << Log();

  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(0, program->WaitExitCode(30000)) << Log();
  EXPECT_EQ(1u, LogCount("CtdprobeController exiting background polling thread")) << Log();
}

// Most programs keep the default board and task ID (255, 255): the one registered before the
// CTD program at that address keeps its entry, and the instrument's identity goes into the CTD
// program's own.
TEST_F(CtdprobeProgramTest, TheIdentityGoesIntoTheProgramsOwnEntryAmongOthersAtItsAddress) {
  StartSystem();
  TarvoFramework::PayloadDescription other;
  other.SetIOR("IOR:another-program");
  other.SetReadableName("Umodem");
  other.SetDescriptiveJSON("{}");
  Tarvo::IRegistrar_var registry = Resolve<Tarvo::IRegistrar>("Registrar");
  registry->Register(other.GetEntity().in(), true);
  othersRegistered = 1;
  StartCtdprobe();
  EXPECT_EQ("OK", Call("CTD --start 1 2 0 0"));

  ASSERT_TRUE(WaitUntil([&] { return Dump().find("01906001") != std::string::npos; }, patience))
      << Dump();
  std::map<std::string, TarvoFramework::PayloadDescription> byName;
  for (const auto &entry : Entries())
    byName.emplace(entry.GetReadableName(), entry);
  ASSERT_EQ(2u, byName.size()) << Dump();
  const TarvoFramework::PayloadDescription &untouched = byName.at("Umodem");
  EXPECT_EQ("IOR:another-program", untouched.GetIOR());
  EXPECT_EQ("{}", untouched.GetDescriptiveJSON()) << Dump();
  const TarvoFramework::PayloadDescription &own = byName.at("Ctdprobe");
  EXPECT_NE("IOR:another-program", own.GetIOR());
  EXPECT_EQ(255, own.GetBoardID());
  EXPECT_EQ(255, own.GetTaskID());
  EXPECT_NE(std::string::npos, own.GetDescriptiveJSON().find("01906001")) << Dump();
}

TEST_F(CtdprobeProgramTest, LosingTheEventManagerDoesNotEndTheProgram) {
  StartSystem();
  StartCtdprobe();
  EXPECT_EQ("OK", Call("CTD --start 1 1 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 2; }, patience)) << Log();
  eventManager.reset();
  const std::size_t published = LogCount("Publishing sample event");
  EXPECT_TRUE(
      WaitUntil([&] { return LogCount("Publishing sample event") > published + 3; }, patience))
      << Log();
  EXPECT_TRUE(program->Running());
  EXPECT_EQ(0u, LogCount("(B) Caught exception during sample polling loop")) << Log();
}

// A sample line the instrument pauses in, after each field or inside one, or sends behind a
// noise byte, is one sample with its own readings; a line with the oxygen sensor's output, none
// listed, is a sample too; a line of too few fields is refused, with one warning for the run of
// them.
TEST_F(CtdprobeProgramTest, PausedAndNoisySampleLinesAreEachOneSample) {
  simulator.SetSamplePeriod(std::chrono::hours(1)); // only the lines sent below
  StartSystem();
  StartCtdprobe();
  EXPECT_EQ("OK", Call("CTD --start 1 10 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return simulator.IsLogging(); }, patience)) << Log();

  // Each piece goes out, then the program sees the line go quiet before the next one.
  const std::string quiet = "OnSerialReceive: 0 bytes";
  auto send = [&](const std::vector<std::string> &pieces) {
    for (const std::string &piece : pieces) {
      const std::size_t quietBefore = LogCount(quiet);
      simulator.Send(piece);
      ASSERT_TRUE(WaitUntil([&] { return LogCount(quiet) > quietBefore; }, patience)) << Log();
    }
  };
  const struct {
    std::vector<std::string> pieces;
    const char *pressure, *temperature, *conductivity; // empty: refused
  } lines[] = {
      {{"   10.2500,", "  12.5123,", "  4.10321", "\r\n"}, "10.2500", "12.5123", "4.10321"},
      {{"   10.50", "00,  12.5246,  4.", "10642\r\n"}, "10.5000", "12.5246", "4.10642"},
      {{"\x7f", "   10.7500,  12.5369,  4.10963\r\n"}, "10.7500", "12.5369", "4.10963"},
      {{"\xff   11.0000,  12.5492,  4.11284\r\n"}, "11.0000", "12.5492", "4.11284"},
      {{"  12.5615,  4.11605\r\n"}, "", "", ""},
      {{"   11.5000,  12.5738,  4.11926,  3460.7\r\n"}, "11.5000", "12.5738", "4.11926"},
      {{"   11.7500,  12.5861,  4.12247\r\n"}, "11.7500", "12.5861", "4.12247"},
  };
  std::vector<const char *> expected;
  for (const auto &line : lines) {
    send(line.pieces);
    if (*line.pressure)
      expected.push_back(line.pressure);
  }
  // The last line's sample comes after every earlier one's, so no half of a line went out.
  ASSERT_TRUE(
      WaitUntil([&] { return Named("CtdprobeSample").size() >= expected.size(); }, patience))
      << Log();
  const auto events = Named("CtdprobeSample");
  ASSERT_EQ(expected.size(), events.size()) << Log();
  std::size_t at = 0;
  for (const auto &line : lines) {
    if (!*line.pressure)
      continue;
    const Readings sample = ReadingsOf(events[at++]);
    EXPECT_EQ(line.pressure, sample.pressureText);
    EXPECT_EQ(line.temperature, sample.temperatureText);
    EXPECT_EQ(line.conductivity, sample.conductivityText);
    EXPECT_FLOAT_EQ(std::stof(line.pressure), sample.pressure);
  }
  EXPECT_EQ(1u, LogCount("Refused the sample line")) << Log();
  EXPECT_EQ(1u, LogCount("Sample lines are read again (1 refused before)")) << Log();
}

// Lines of three, four and five numbers, with or without an oxygen sensor listed in the
// instrument's hardware data: each is a sample of its first four numbers, the oxygen output
// absent from a line of three, the fifth number ignored.
void CtdprobeProgramTest::ReadsLinesOfThreeFourAndFiveNumbers(bool oxygenListed) {
  simulator.SetOxygenSensor(oxygenListed);
  simulator.SetSamplePeriod(std::chrono::hours(1)); // only the lines sent below
  StartSystem();
  StartCtdprobe();
  EXPECT_EQ("OK", Call("CTD --start 1 10 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return simulator.IsLogging(); }, patience)) << Log();
  // A short period with the sensor fitted publishes the samples with their oxygen.
  const std::string name = oxygenListed ? "CtdprobeSampleWithDO" : "CtdprobeSample";
  const struct {
    std::string line;
    const char *pressure, *temperature, *conductivity, *oxygen; // oxygen empty: absent
  } lines[] = {
      {"   10.2500,  12.5123,  4.10321\r\n", "10.2500", "12.5123", "4.10321", ""},
      {"   10.5000,  12.5246,  4.10642,  3457.700\r\n", "10.5000", "12.5246", "4.10642",
       "3457.700"},
      {"   10.7500,  12.5369,  4.10963,  3458.100,  17.25\r\n", "10.7500", "12.5369", "4.10963",
       "3458.100"},
  };
  for (const auto &line : lines) {
    const std::size_t before = Named(name).size();
    simulator.Send(line.line);
    ASSERT_TRUE(WaitUntil([&] { return Named(name).size() > before; }, patience))
        << line.line << Log();
  }
  const auto events = Named(name);
  ASSERT_EQ(std::size(lines), events.size()) << Log();
  for (std::size_t at = 0; at < events.size(); ++at) {
    const auto &line = lines[at];
    SCOPED_TRACE(line.line);
    const Readings sample = ReadingsOf(events[at]);
    EXPECT_EQ(line.pressure, sample.pressureText);
    EXPECT_EQ(line.temperature, sample.temperatureText);
    EXPECT_EQ(line.conductivity, sample.conductivityText);
    EXPECT_FLOAT_EQ(std::stof(line.conductivity), sample.conductivity);
    EXPECT_EQ(line.oxygen, sample.oxygenText);
    if (*line.oxygen) {
      EXPECT_FLOAT_EQ(std::stof(line.oxygen), sample.oxygen);
    } else {
      EXPECT_TRUE(std::isnan(sample.oxygen)) << sample.oxygen;
    }
  }
  EXPECT_EQ(0u, LogCount("Refused the sample line")) << Log();
  EXPECT_EQ(0u, Named(oxygenListed ? "CtdprobeSample" : "CtdprobeSampleWithDO").size());
}

TEST_F(CtdprobeProgramTest, LinesOfThreeFourAndFiveNumbersWithoutAnOxygenSensor) {
  ReadsLinesOfThreeFourAndFiveNumbers(false);
}

TEST_F(CtdprobeProgramTest, LinesOfThreeFourAndFiveNumbersWithAnOxygenSensorListed) {
  ReadsLinesOfThreeFourAndFiveNumbers(true);
}

// Valid sample lines far faster than any instrument sends them (1000 a second, each of which
// wrote about 11 log lines) cost the log at most its budget, and each is still a sample
// record in the data files. A flood of 10 s shows the bound per time that 20 s would.
TEST_F(CtdprobeProgramTest, AFloodOfSampleLinesCostsTheLogItsBudget) {
  simulator.SetSamplePeriod(std::chrono::hours(1)); // only the lines sent below
  StartSystem();
  StartCtdprobe();
  EXPECT_EQ("OK", Call("CTD --start 1 10 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return simulator.IsLogging(); }, patience)) << Log();
  const LogMark mark = MarkLog();
  std::size_t sent = 0;
  FloodFrom(mark, [&] {
    std::string lines;
    for (int i = 0; i < 100; ++i, ++sent) {
      char line[64];
      std::snprintf(line, sizeof line, "  %8.4f,  12.5123,  4.10321\r\n",
                    10 + static_cast<double>(sent % 1000) / 1000);
      lines += line;
    }
    simulator.Send(lines);
  });
  // The pressures of the last five samples published, read from the end: the wait runs this
  // at every one of the 10,001 arrivals, under the recorder's lock.
  const auto lastPressures = [&](const std::vector<CosNotification::StructuredEvent> &events) {
    std::vector<std::string> pressures;
    for (auto e = events.rbegin(); e != events.rend() && pressures.size() < 5; ++e) {
      if (std::strcmp(e->header.fixed_header.event_name.in(), "CtdprobeSample") != 0)
        continue;
      Ctdprobe::CtdprobeSampleEvent sample(*broker);
      sample.InitFromStructuredEvent(*e);
      std::string conductivity, temperature, pressure, oxygen;
      float value = 0;
      sample.GetReading(conductivity, value, temperature, value, pressure, value, oxygen, value);
      pressures.insert(pressures.begin(), pressure);
    }
    return pressures;
  };
  // Lines are handled in turn: once the last line sent is published, every record before it is
  // written. A sample that comes while the duty cycle is between two blocks, or beyond the block
  // it collects, is only recorded (the flood leaves many such, the more the busier the
  // machine), so a last line is sent, one at a time, until the newest one is published.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool published = false;
  for (unsigned last = 9999; !published && std::chrono::steady_clock::now() < deadline; --last) {
    const std::string pressure = "99." + std::to_string(last);
    simulator.Send("   " + pressure + ",  12.5123,  4.10321\r\n");
    ++sent;
    published = recorder->WaitFor(
        [&](const std::vector<CosNotification::StructuredEvent> &events) {
          const auto pressures = lastPressures(events);
          return std::find(pressures.begin(), pressures.end(), pressure) != pressures.end();
        },
        5000);
  }
  ASSERT_TRUE(published) << EventsNamed(recorder->Events(), "CtdprobeSample").size()
                         << " samples, the last "
                         << ::testing::PrintToString(lastPressures(recorder->Events()));
  Publish(MakeEvent("Shutdown", "EventBase"));
  EXPECT_EQ(0, program->WaitExitCode(30000)) << Log();
  ExpectLogWithinBudget(mark);
  EXPECT_GT(LogCount(" Log budget: left out "), 0u) << "the flood was not above the budget";

  CtdprobeProgramSettings settings;
  settings.Load(dir + "/Ctdprobe-config.xml");
  TarvoFramework::CSVSampleFileSet files(settings.GetControllerSettings().GetFileSetSettings());
  files.Initialize();
  std::ostringstream records;
  files.FilterSamples("CTDO", TarvoFramework::TimeRange(0L, 4102444800L, true), records);
  std::size_t count = 0;
  std::istringstream in(records.str());
  for (std::string line; std::getline(in, line);)
    count += line.find("CTDO,") != std::string::npos && line.find("12.5123") != std::string::npos;
  EXPECT_EQ(sent, count);
}

// The instrument's line hangs up and an instrument with its defaults (another interval, not
// logging, pump off) comes back at the same path, as after a power cycle: while the line is
// away the status names it; once it is back the program sets the instrument up again (its
// interval, the flush and the clock) and samples on by itself.
TEST_F(CtdprobeProgramTest, APowerCycledInstrumentBehindAReturnedLineSamplesAgain) {
  StartSystem();
  const std::string path = tmp.File("ttyUSB0");
  auto usb = std::make_unique<CtdSimulator>(path);
  usb->SetOxygenSensor(false);
  StartCtdprobe(path);
  EXPECT_EQ("OK", Call("CTD --start 1 2 1 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 2; }, patience)) << Log();
  EXPECT_EQ(1u, usb->GetInterval());

  usb.reset();
  ASSERT_TRUE(LogShows("reopening it until the device is back")) << Log();
  const std::string away = Call("CTD --status");
  EXPECT_EQ(0u, away.rfind("OK NotCommunicating ", 0)) << away;
  EXPECT_NE(std::string::npos, away.find("the line " + path + " has hung up")) << away;

  const std::size_t before = Named("CtdprobeSample").size();
  usb = std::make_unique<CtdSimulator>(path);
  usb->SetOxygenSensor(false);
  ASSERT_NE(1u, usb->GetInterval());
  ASSERT_TRUE(LogShows("is back after")) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= before + 3; }, patience))
      << Log();
  EXPECT_EQ(1u, usb->GetInterval());
  EXPECT_EQ(1u, usb->CountCommand("pumpfast")) << usb->Received();
  EXPECT_FALSE(usb->LastDateTime().empty());
  const std::string back = Call("CTD --status");
  EXPECT_EQ(0u, back.rfind("OK Sampling ", 0)) << back;
  EXPECT_EQ(std::string::npos, back.find("Line=")) << back;
  EXPECT_EQ(0u, LogCount("(B) Failed to accumulate the expected number of samples")) << Log();
}

// A line that cannot be opened is told at the start, and a start on it fails, naming it, so
// that a script which goes on only after a working start stops there; a silent instrument on
// a line that opens is another matter (its start answers "OK" and the duty cycle recovers).
TEST_F(CtdprobeProgramTest, AStartOnALineThatCannotBeOpenedFailsNamingIt) {
  StartSystem();
  const std::string absent = tmp.File("ttyUSB7");
  StartCtdprobe(absent);
  const std::string told = "the line " + absent + " cannot be opened (No such file or directory)";
  EXPECT_TRUE(LogShows(told)) << Log();
  for (const char *start : {"CTD --start", "CTD --start 1 2 0 0"}) {
    const std::string failure = FailureOf(sensor_, start);
    EXPECT_EQ(0u, failure.rfind("NotReady with message='ERROR: " + told + "; ", 0)) << failure;
  }
  EXPECT_EQ(0u, LogCount("(B) Starting background polling thread")) << Log();
  // Asked without waiting, the caller hears of it as a failed command.
  EXPECT_THROW(Call("CTD --start", "shore", "tx-8"), Tarvo::WillCompleteAsynchronously);
  ASSERT_TRUE(WaitUntil([&] { return !Named("CommandComplete").empty(); }, patience));
  Tidings::SendCommandCompleteEvent completion(*broker);
  completion.InitFromStructuredEvent(Named("CommandComplete").front());
  EXPECT_FALSE(completion.Successful());
  EXPECT_NE(std::string::npos, completion.ResultVariantString().find(told))
      << completion.ResultVariantString();
}

// The expert command against a silent instrument, at the instrument's own time budgets: it
// fails naming the line well within the 20 s a waiting caller's call may take (the full walk
// of every rate would take over a minute), and the instrument is switched off again.
TEST_F(CtdprobeProgramTest, ExpertAndStartCommandsToASilentInstrumentAnswerWithinTheCallersTime) {
  switched = std::make_unique<PowerFile>(tmp.File("power"));
  simulator.SetSilent(true);
  StartSystem();
  StartCtdprobe();
  const auto started = std::chrono::steady_clock::now();
  const std::string failure = FailureOf(sensor_, "CTD --expert ds");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(0u, failure.rfind("NotReady with message='ERROR: The CTD instrument on " +
                                  simulator.LinkPath() + " did not answer its set-up: ",
                              0))
      << failure;
  EXPECT_NE(std::string::npos, failure.find("; it is switched off again; NotCommunicating "))
      << failure;
  EXPECT_EQ("off on off ", switched->Switched());
  const std::string status = Call("CTD --status");
  EXPECT_NE(std::string::npos, status.find(" Pwr=false")) << status;
  // The start answers within the same bound; it still starts, and the duty cycle recovers.
  const auto starting = std::chrono::steady_clock::now();
  EXPECT_EQ("OK", Call("CTD --start"));
  EXPECT_LT(std::chrono::steady_clock::now() - starting, std::chrono::seconds(20));
  EXPECT_EQ(0u, switched->Switched().rfind("off on off on off ", 0)) << switched->Switched();
}

class CtdprobePacedLinkTest : public CtdprobeProgramTest,
                              public ::testing::WithParamInterface<PacedLink> {};

// The program sets the instrument up, samples, and answers the operator's commands while the
// samples keep coming, also in the middle of the answers (four a second, so that the test is
// short): every sample is published once, in order, and no answer holds one.
TEST_P(CtdprobePacedLinkTest, SetsUpSamplesAndAnswersTheOperatorMeanwhile) {
  simulator.SetPacing(GetParam().pacing);
  simulator.SetSamplePeriod(CtdSimulator::Millis(250));
  StartSystem();
  StartCtdprobe();
  EXPECT_EQ("OK", Call("CTD --start 1 10 0 0"));
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= 2; }, patience)) << Log();
  EXPECT_EQ(1u, simulator.CountCommand("gethd")) << "every answer at its first try";

  for (int round = 0; round < 6; ++round) {
    const std::string ds = Call("CTD --expert ds");
    EXPECT_EQ(0u, ds.rfind("CtdProbe V 2.5.2", 0)) << ds;
    EXPECT_NE(std::string::npos, ds.find("status = logging")) << ds;
    std::istringstream lines(ds);
    for (std::string line; std::getline(lines, line);)
      EXPECT_FALSE(Ctdprobe::CtdprobeSampleLine(line).IsSampleLine()) << "in the answer: " << ds;
    const std::string status = Call("CTD --status");
    EXPECT_EQ(0u, status.rfind("OK Sampling ", 0)) << status;
  }
  EXPECT_GT(simulator.SamplesInsideAnswers(), 0u) << "no sample came inside an answer";

  const std::size_t sent = simulator.SamplesSent();
  ASSERT_TRUE(WaitUntil([&] { return Named("CtdprobeSample").size() >= sent; }, patience))
      << Named("CtdprobeSample").size() << " of " << sent << " published\n"
      << Log();
  const auto events = Named("CtdprobeSample");
  for (std::size_t n = 1; n <= sent; ++n) {
    std::istringstream fields(CtdSimulator::FormatSample(unsigned(n), false));
    std::string pressure, temperature, conductivity;
    std::getline(fields >> std::ws, pressure, ',');
    std::getline(fields >> std::ws, temperature, ',');
    fields >> conductivity;
    const Readings published = ReadingsOf(events[n - 1]);
    EXPECT_EQ(pressure, published.pressureText) << "sample " << n;
    EXPECT_EQ(temperature, published.temperatureText) << "sample " << n;
    EXPECT_EQ(conductivity, published.conductivityText) << "sample " << n;
  }
  EXPECT_EQ(0u, LogCount("(B) Caught exception during sample polling loop")) << Log();
  EXPECT_EQ(0u, LogCount("Refused the sample line")) << Log();
}

INSTANTIATE_TEST_SUITE_P(Links, CtdprobePacedLinkTest, ::testing::ValuesIn(pacedLinks),
                         [](const ::testing::TestParamInfo<PacedLink> &info) {
                           return std::string(info.param.name);
                         });

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, samples arriving and published meanwhile.
class CtdprobeStopTest : public CtdprobeProgramTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(CtdprobeStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartSystem();
  StartCtdprobe();
  const StopOutcome outcome = StopWithPeerStalled(GetParam());
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, CtdprobeStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

} // namespace
