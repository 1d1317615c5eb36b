// The CTD controller against the simulated instrument: run-time state,
// identity, status, the duty cycle with its recovery, the data file set and
// the delayed start.
#include "CtdprobeController.h"
#include "CtdprobeCommands.h"

#include "CtdSimulator.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/TimeRange.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/PowerFile.h"
#include "TarvoTesting/ProgramSettings.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThreadWatch.h"
#include "TarvoTesting/Wait.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Ctdprobe;
using Brinewright::CtdSim::CtdSimulator;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;

namespace {

// Ceiling for a wait on something the controller does in another thread. WaitUntil gives up after
// it, so a test that fails costs up to 20 s, while one that passes goes on once its condition
// holds.
const std::chrono::milliseconds patience(20000);

// Timing short enough for tests. It is returned by value, so a test can change one field of its
// own copy, mostly stage2DelaySec: 3600 keeps the stage-2 thread from acting for the length of the
// test.
CtdprobeController::Timing FastTiming() {
  CtdprobeController::Timing timing;
  timing.stage2DelaySec = 0.2;
  timing.recoveryRestSec = 0.5;
  timing.sampleSlackMs = 1500;
  timing.sensor.wakeTryMs = 300;
  timing.sensor.commandTryMs = 1000;
  timing.sensor.statusTryMs = 1000;
  timing.sensor.attemptWakeMs = 300;
  timing.sensor.baudChangeMs = 1000;
  return timing;
}

// Joins a controller to a simulated instrument on a serial link in the test's own temporary
// directory. Tests change settings or openPort first, then call Make or Initialized, because both
// are handed over when the controller is constructed. The callbacks subscribed in Make record what
// the controller announces.
class CtdprobeControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  CtdprobeControllerTest() : simulator(tmp.File("ttyCTD")) {
    CtdprobeSensorSettings sensor;
    sensor.SetSerialPortSettings(Brinewright::Testing::PortOn(simulator.LinkPath()));
    sensor.SetPowerOnVerb(power.OnVerb());
    sensor.SetPowerOffVerb(power.OffVerb());
    settings.SetSensorSettings(sensor);
    // The data files and the state file both go into the temporary directory, so a test starts on
    // default state unless it saves a state.xml itself before it calls Initialized.
    settings.SetFileSetSettings(
        Brinewright::Testing::FilesIn(settings.GetFileSetSettings(), tmp.Path()));
    settings.SetPersistentXMLFileName(tmp.File("state.xml"));
    simulator.SetSamplePeriod(CtdSimulator::Millis(400));
  }

  // Shutdown comes first because the vectors and the mutex used by the callbacks are declared
  // after the controller and so are destroyed before it. No callback may still be running by then.
  // Dumping the log after it includes the shutdown's own lines.
  ~CtdprobeControllerTest() override {
    if (controller)
      controller->Shutdown();
    if (::testing::Test::HasFailure())
      std::cerr << logger.Dump();
  }

  // Builds the controller but doesn't initialize it, so a test can add subscriptions before the
  // stage-2 thread exists. Assigning to the pointer would destroy an earlier controller only after
  // the new one is built, so tests that make a second one reset the first beforehand.
  CtdprobeController &Make(const CtdprobeController::Timing &timing = FastTiming()) {
    controller = std::make_unique<CtdprobeController>(settings, broker, logger, nullptr, nullptr,
                                                      timing, openPort);
    // Only the oxygen flag of a sample is kept: the tests count the entries and look at the flags.
    // The callback can run in the controller's polling thread, hence the lock.
    connections.push_back(controller->sampleSubscriber.Subscribe(
        [this](CtdprobeController &, const CtdprobeSensor::Sample &, bool withOxygen) {
          std::lock_guard<std::mutex> guard(mutex);
          samples.push_back(withOxygen);
        }));
    connections.push_back(controller->serialNumberSubscriber.Subscribe(
        [this](CtdprobeController &, const std::string &serial, const std::string &version) {
          std::lock_guard<std::mutex> guard(mutex);
          identities.push_back(serial + "|" + version);
        }));
    // An entry here also serves as a signal. Stage 2 reports the telemetry settings, so tests wait
    // for this list to fill to know that the stage-2 thread has got that far.
    connections.push_back(controller->telemetryChangedSubscriber.Subscribe(
        [this](CtdprobeController &, unsigned block, unsigned period) {
          std::lock_guard<std::mutex> guard(mutex);
          telemetry.push_back(std::to_string(block) + "/" + std::to_string(period));
        }));
    return *controller;
  }

  CtdprobeController &Initialized(const CtdprobeController::Timing &timing = FastTiming()) {
    Make(timing).Initialize();
    return *controller;
  }

  // Parses the text and runs it in one go. The result is the returned string; a command the
  // controller refuses to carry out comes out as an exception, which the callers catch or let fail
  // the test.
  std::string Send(const std::string &text) {
    CtdprobeController::ParsingContext context(*controller, text, CtdprobeCommandID());
    return controller->SendCommand(context);
  }

  // Sets the run-time state as the commands do, without starting anything.
  void State(unsigned period, unsigned block, unsigned flush, unsigned off) {
    // The reference is to the controller's live state, so the next StartSampling uses these
    // values, and nothing here writes the state file. The arguments stand in the order of the
    // start command: period, block, flush, rest. A value out of range throws
    // std::invalid_argument.
    CtdprobeControllerPersistSettings &state = controller->GetPersistSettings();
    state.SetSamplePeriodSec(period);
    state.SetReportBlockSize(block);
    state.SetFlushTimeSec(flush);
    state.SetDutyCycleSec(off);
  }

  // These three readers lock and return copies, so a test can examine the result while the polling
  // thread goes on adding entries.
  std::size_t Samples() {
    std::lock_guard<std::mutex> guard(mutex);
    return samples.size();
  }
  std::vector<bool> SampleFlags() {
    std::lock_guard<std::mutex> guard(mutex);
    return samples;
  }
  std::vector<std::string> Identities() {
    std::lock_guard<std::mutex> guard(mutex);
    return identities;
  }
  std::string Power() const { return power.Switched(); }
  std::size_t Commands(const std::string &command) { return simulator.CountCommand(command); }
  // Waits for the text to turn up, for lines written by another thread. Where the line must
  // already be there, the tests ask the logger directly instead.
  bool Logged(const std::string &text) {
    return WaitUntil([&] { return logger.Count(text) > 0; }, patience);
  }

  // The records of one type in the data file set.
  std::string Records(const std::string &type) {
    controller.reset(); // its file set writes what is queued
    // A second file set on the same settings reads back what the controller wrote. The controller
    // is gone from here on, so a test must call Make or Initialized before it uses one again.
    TarvoFramework::CSVSampleFileSet files(settings.GetFileSetSettings());
    files.Initialize();
    std::ostringstream out;
    files.FilterSamples(type, TarvoFramework::TimeRange(0L, 4102444800L, true), out);
    return out.str();
  }

  Brinewright::Testing::RecordingLogger logger;
  CtdSimulator simulator;
  const Brinewright::Testing::PowerFile power{tmp.File("power")};
  CtdprobeControllerSettings settings;
  // How the sensor opens its line: the real port (the simulator's) unless a test hands it an
  // in-memory one.
  TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort;
  TarvoFramework::ObjectBroker broker{false};
  // Null until Make and again after Records. It is declared after the logger, the simulator, the
  // settings and the broker, so it is destroyed before them and never outlives what it was given.
  std::unique_ptr<CtdprobeController> controller;
  std::vector<TarvoFramework::SignalConnection> connections;
  // Guards the three vectors below, which callbacks fill from the controller's threads while the
  // test thread reads them.
  std::mutex mutex;
  std::vector<bool> samples;
  std::vector<std::string> identities;
  std::vector<std::string> telemetry;
};

TEST(CtdprobeControllerPersistSettings, DefaultsAndRanges) {
  CtdprobeControllerPersistSettings state;
  EXPECT_FALSE(state.GetAutoRun());
  EXPECT_EQ(0u, state.GetDutyCycleSec());
  EXPECT_EQ(5u, state.GetFlushTimeSec());
  EXPECT_EQ(8u, state.GetReportBlockSize());
  EXPECT_EQ(60u, state.GetSamplePeriodSec());
  // A pointer to a member function lets one table and one loop cover all four setters. The ranges
  // are tested at their edges, for example 3600 accepted and 3601 refused.
  typedef void (CtdprobeControllerPersistSettings::*Setter)(std::uint32_t);
  struct Case {
    Setter setter;
    std::uint32_t value;
    const char *refusal; // empty: accepted
  };
  const Case cases[] = {
      {&CtdprobeControllerPersistSettings::SetSamplePeriodSec, 1, ""},
      {&CtdprobeControllerPersistSettings::SetSamplePeriodSec, 3600, ""},
      {&CtdprobeControllerPersistSettings::SetSamplePeriodSec, 0,
       "Sample period (sec) cannot be set to 0: the valid range is 1..3600"},
      {&CtdprobeControllerPersistSettings::SetSamplePeriodSec, 3601,
       "Sample period (sec) cannot be set to 3601: the valid range is 1..3600"},
      {&CtdprobeControllerPersistSettings::SetReportBlockSize, 1, ""},
      {&CtdprobeControllerPersistSettings::SetReportBlockSize, 10, ""},
      {&CtdprobeControllerPersistSettings::SetReportBlockSize, 11,
       "Report block size cannot be set to 11: the valid range is 1..10"},
      {&CtdprobeControllerPersistSettings::SetFlushTimeSec, 0, ""},
      {&CtdprobeControllerPersistSettings::SetFlushTimeSec, 110, ""},
      {&CtdprobeControllerPersistSettings::SetFlushTimeSec, 111,
       "Flush time (sec) cannot be set to 111: the valid range is 0..110"},
      {&CtdprobeControllerPersistSettings::SetDutyCycleSec, 86400, ""},
      {&CtdprobeControllerPersistSettings::SetDutyCycleSec, 86401,
       "Duty cycle (sec) cannot be set to 86401: the valid range is 0..86400"},
  };
  for (const Case &c : cases) {
    // All four values start at 7, which each setter accepts and which none of the refused values
    // equals. After a refusal the sum is 28, less 21 gives 7; a setter that stored 11 before
    // throwing would give 11.
    CtdprobeControllerPersistSettings values;
    values.SetSamplePeriodSec(7);
    values.SetReportBlockSize(7);
    values.SetFlushTimeSec(7);
    values.SetDutyCycleSec(7);
    try {
      (values.*c.setter)(c.value);
      // Reached only if the setter did not throw, so it fails for a row that expects a refusal.
      // The handler below does the reverse: a row with an empty text fails there against the
      // exception's message.
      EXPECT_STREQ("", c.refusal) << c.value;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(c.refusal, e.what());
      EXPECT_EQ(7u, values.GetSamplePeriodSec() + values.GetReportBlockSize() +
                        values.GetFlushTimeSec() + values.GetDutyCycleSec() - 21)
          << "a refused value leaves the stored one";
    }
  }
}

TEST_F(CtdprobeControllerTest, StateFileWithoutOrWithStaleChecksumGivesDefaults) {
  CtdprobeControllerPersistSettings written;
  written.SetSamplePeriodSec(30);
  written.SetAutoRun(true);
  // Save writes the checksum file beside the XML. Removing that file alone leaves readable XML
  // holding 30 and auto-run, so the 60 found below shows that the content was not used without its
  // checksum.
  written.Save(tmp.File("state.xml"));
  std::filesystem::remove(tmp.File("state.xml.md5"));
  Initialized(); // no auto-run: the file is not used
  EXPECT_EQ(60u, controller->GetPersistSettings().GetSamplePeriodSec());
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Failed to load persistent settings; loading "
                                                  "default values (MD5 check of"));
  EXPECT_TRUE(std::filesystem::exists(tmp.File("state.xml.md5"))) << "written back";
  controller->Shutdown();

  CtdprobeControllerPersistSettings reread;
  reread.Load(tmp.File("state.xml"));
  EXPECT_EQ(60u, reread.GetSamplePeriodSec());

  // Changes the period in the text but leaves the checksum as it was. Both tags are 20 characters
  // long, so the replacement covers exactly the old one; were the tag absent, replace would throw
  // and fail the test.
  std::string text = Brinewright::Testing::ReadFile(tmp.File("state.xml"));
  text.replace(text.find("<samplePeriodSec>60<"), 20, "<samplePeriodSec>90<");
  Brinewright::Testing::WriteFile(tmp.File("state.xml"), text);
  controller.reset();
  Initialized();
  EXPECT_EQ(60u, controller->GetPersistSettings().GetSamplePeriodSec()) << "edited by hand";

  // The file is written while the second controller still exists. Reading 45 afterwards therefore
  // also shows that neither its shutdown nor its destruction wrote its own 60 over the file.
  written.SetSamplePeriodSec(45);
  written.SetAutoRun(false);
  written.Save(tmp.File("state.xml"));
  controller->Shutdown();
  controller.reset();
  Initialized();
  EXPECT_EQ(45u, controller->GetPersistSettings().GetSamplePeriodSec()) << "a confirmed file";
}

// A failure past the load's own fallback (here the log refusing the load's warning) still
// leaves the defaults written back to the state file.
TEST_F(CtdprobeControllerTest, ALaterFailureOfTheStateLoadStillSavesTheDefaults) {
  // Throws once, at the warning the load writes when it falls back to defaults, so the failure
  // happens inside the fallback itself. The flag is set before the throw, so that later lines, the
  // error report among them, are recorded.
  struct RefusingLogger : Brinewright::Testing::RecordingLogger {
    void WriteLine(LogType type, const char *text, const std::string &line, bool write) override {
      if (!refused && boost::algorithm::contains(text, "Failed to load persistent settings")) {
        refused = true;
        throw std::runtime_error("log device full");
      }
      Brinewright::Testing::RecordingLogger::WriteLine(type, text, line, write);
    }
    bool refused = false;
  } refusing;
  CtdprobeControllerPersistSettings written;
  written.SetSamplePeriodSec(30);
  written.Save(tmp.File("state.xml"));
  std::filesystem::remove(tmp.File("state.xml.md5"));
  // A controller of the test's own, since the fixture's always gets the fixture's logger. The
  // fixture's destructor doesn't know it, so the test shuts it down itself; the logger is declared
  // earlier and outlives it.
  CtdprobeController stateOnly(settings, broker, refusing, nullptr, nullptr, FastTiming());
  stateOnly.Initialize();
  stateOnly.Shutdown();
  EXPECT_TRUE(refusing.Contains(Logger::LT_ERROR, "caught exception while creating/loading "
                                                  "persistant settings ("))
      << refusing.Dump();
  EXPECT_TRUE(refusing.Contains(Logger::LT_ERROR, "/log device full)"));
  CtdprobeControllerPersistSettings reread;
  reread.Load(tmp.File("state.xml"));
  EXPECT_EQ(60u, reread.GetSamplePeriodSec());
}

TEST_F(CtdprobeControllerTest, WithoutStateFileSavesOnlyWarn) {
  settings.SetPersistentXMLFileName("");
  Initialized();
  // With no file name the command still succeeds and answers with the new value, and the save that
  // was left out is only a warning. An existing name that can't be written is different: there the
  // command fails, as FailedVerbsCompleteUnsuccessfully shows.
  EXPECT_EQ("true", Send("CTD --autorun yes"));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Not saving persistent settings (persist=true "
                                                  "filename=)"));
  EXPECT_FALSE(std::filesystem::exists(tmp.File("state.xml")));
}

TEST(CtdprobeControllerIdentity, SerialNumberAndOxygen) {
  CtdprobeSensor::HardwareData data;
  data.mainSensor.serialNumber = "1234";
  data.internalSensors.push_back({"Temperature", "t", "5"});
  data.externalSensors.push_back({"conductivity", "c", "6"});
  // Temperature was added first and is internal, conductivity is external and in lower case, yet C
  // comes before T. So the order is fixed by the format, both lists are used, and the names are
  // matched whatever their case.
  EXPECT_EQ("1234:C=6:T=5", CtdprobeController::GetSerialNumber(data));
  EXPECT_FALSE(CtdprobeController::IsO2Installed(data));
  data.internalSensors.push_back({"Oxygen", "o", "7"});
  EXPECT_FALSE(CtdprobeController::IsO2Installed(data)) << "internal sensors are not looked at";
  for (const char *id : {"OXYGEN", "dissolved OxYgEn"}) {
    // A fresh copy for each name, so that the second is found by itself and not thanks to the
    // first. "dissolved OxYgEn" shows that the word may stand anywhere in the id, in any case.
    CtdprobeSensor::HardwareData external = data;
    external.externalSensors.push_back({id, "o", "8"});
    EXPECT_TRUE(CtdprobeController::IsO2Installed(external)) << id;
  }
}

TEST_F(CtdprobeControllerTest, IdentityIsAnnouncedOncePerInstrument) {
  Initialized();
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return !telemetry.empty();
      },
      patience))
      << "stage 2";
  // Asking for the sensor brings up communication, and the identity is announced from there.
  // Switching the power off below makes the next call start over, so the controller has to compare
  // the identity it reads with the one last announced.
  controller->GetSensorPtr(true);
  ASSERT_EQ(1u, Identities().size());
  EXPECT_EQ("01906001:C=0190002:T=0190001:P=0190003:O=0430004|2.5.2 12 Mar 2020", Identities()[0]);
  EXPECT_TRUE(controller->IsOxygenInstalled());
  controller->SetPower(false);
  controller->GetSensorPtr(true);
  EXPECT_EQ(1u, Identities().size()) << "the same instrument again";
  controller->SetPower(false);
  simulator.SetSerialNumber("4321");
  controller->GetSensorPtr(true);
  EXPECT_EQ(2u, Identities().size()) << "another instrument";
}

// On an in-memory line that answers as the instrument does (echo, reply, prompt): the
// controller wakes the instrument, stops its logging, switches its pump off and announces the
// identity its hardware data gives.
TEST_F(CtdprobeControllerTest, AnInMemoryLineGivesTheInstrumentsIdentity) {
  // Shared between the controller, which gets it through openPort, and the test, which reads from
  // it afterwards what was written.
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>();
  const auto pending = std::make_shared<std::string>(); // a command line still being written
  // Bytes may come in any number of writes, so the unfinished command is kept in a shared string
  // between calls: "get" followed by "hd\r" is still answered as gethd. The lambda holds its own
  // reference to that string.
  line->Respond([pending](const std::string &written) {
    std::string answer;
    for (char byte : written) {
      // The wake-up is two backspaces and a carriage return. With the backspaces dropped it
      // becomes an empty command, which is answered without an echo by a line end and the prompt,
      // and that is what the controller waits for.
      if (byte == '\x08' || byte == '\n')
        continue;
      if (byte != '\r') {
        *pending += byte;
        continue;
      }
      // The carriage return completes a command. One that is neither ds nor gethd, such as
      // pumpoff, leaves the reply empty and gets its echo, an empty line and the prompt.
      const std::string command = *pending;
      pending->clear();
      std::string reply;
      if (command == "ds")
        reply = "CtdProbe V 2.5.2  SERIAL NO. 01906001\r\nstatus = not logging\r\n"
                "sample interval = 10 seconds";
      else if (command == "gethd")
        reply = "<HardwareData DeviceType='CtdProbe' SerialNumber='01906001'>\r\n"
                "<FirmwareVersion>2.5.2</FirmwareVersion>\r\n"
                "<FirmwareDate>12 Mar 2020</FirmwareDate>\r\n<InternalSensors>\r\n"
                "<Sensor id='Temperature'><type>temperature0</type>"
                "<SerialNumber>0190001</SerialNumber></Sensor>\r\n"
                "<Sensor id='Conductivity'><type>conductivity0</type>"
                "<SerialNumber>0190002</SerialNumber></Sensor>\r\n"
                "<Sensor id='Pressure'><type>strain0</type>"
                "<SerialNumber>0190003</SerialNumber></Sensor>\r\n"
                "</InternalSensors>\r\n<ExternalSensors>\r\n</ExternalSensors>\r\n"
                "</HardwareData>";
      answer += (command.empty() ? "" : command + "\r\n") + reply + "\r\nS>";
    }
    return answer;
  });
  // Must be set before Make, which passes the factory to the constructor. Initialize is not
  // called, so no stage-2 thread runs and GetSensorPtr alone causes the traffic on the line.
  openPort = [line](const TarvoFramework::SerialPortSettings &, Logger &) { return line; };
  Make();
  controller->GetSensorPtr(true);
  ASSERT_EQ(1u, Identities().size()) << line->Written();
  // The reply lists no external sensors, so the identity has no O part, unlike the simulator's
  // identity in IdentityIsAnnouncedOncePerInstrument.
  EXPECT_EQ("01906001:C=0190002:T=0190001:P=0190003|2.5.2 12 Mar 2020", Identities()[0]);
  EXPECT_FALSE(controller->IsOxygenInstalled());
  const std::string written = line->Written();
  EXPECT_NE(written.find("pumpoff\r"), std::string::npos) << written;
  EXPECT_NE(written.find("gethd\r"), std::string::npos) << written;
}

// The registry update that the announcement drives can fail, with a CORBA exception too: the
// identity then stays unannounced and the next announcement tries again.
TEST_F(CtdprobeControllerTest, AFailedAnnouncementIsRetriedAtTheNextOne) {
  // Each failure is a function, because the two exceptions have different types and must be thrown
  // as themselves.
  const std::vector<std::pair<const char *, std::function<void()>>> failures{
      {"std::runtime_error", [] { throw std::runtime_error("registry update failed"); }},
      {"CORBA::TRANSIENT", [] { throw CORBA::TRANSIENT(); }},
  };
  for (const auto &[name, failure] : failures) {
    SCOPED_TRACE(name);
    const std::function<void()> &fail = failure; // C++17: no lambda captures a binding
    Make();
    std::atomic<bool> failing{true};
    // Subscribed between Make and Initialize so that it sees the first announcement. exchange
    // returns true once only, so the first announcement fails and later ones pass. The fixture's
    // own callback records the failed one too, hence the counts 1 and then 2.
    const auto failOnce = controller->serialNumberSubscriber.Subscribe(
        [&](CtdprobeController &, const std::string &, const std::string &) {
          if (failing.exchange(false))
            fail();
        });
    controller->Initialize();
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::lock_guard<std::mutex> guard(mutex);
          return !telemetry.empty();
        },
        patience))
        << "stage 2";
    EXPECT_NO_THROW(controller->GetSensorPtr(true));
    ASSERT_EQ(1u, Identities().size());
    // The instrument is the same after the power cycle, and normally it would not be announced
    // again. The second entry therefore shows that the failed announcement was not remembered as
    // done.
    controller->SetPower(false);
    controller->GetSensorPtr(true);
    EXPECT_EQ(2u, Identities().size()) << "announced again after the failure";
    controller->Shutdown();
    // The controller goes first so that nothing can add to the lists any more. Telemetry has to be
    // emptied because the next round waits for it to fill; an old entry would end that wait at
    // once.
    controller.reset();
    std::lock_guard<std::mutex> guard(mutex);
    identities.clear();
    telemetry.clear();
  }
}

TEST_F(CtdprobeControllerTest, StatusVariants) {
  Make();
  // Before Initialize the power state is unknown and no settings are shown. Initialize switches
  // the instrument off, which is why the next status has Pwr=false.
  EXPECT_EQ("NotInitialized Port=" + simulator.LinkPath() + " Enable=true Pwr=unknown",
            controller->GetStatus());
  controller->Initialize();
  EXPECT_EQ("NotCommunicating Port=" + simulator.LinkPath() +
                " Enable=true Pwr=false Intervl=60 sec Size=8 smpl/pkt Off-Tm=0 Flush-Tm=5 "
                "AutoRun=false Logging=samples",
            controller->GetStatus());
  controller->GetSensorPtr(true);
  EXPECT_TRUE(boost::algorithm::starts_with(controller->GetStatus(), "Idle ")) << "communicating";
  // The oxygen field appears only once the instrument has been identified; the status before that
  // goes straight from Flush-Tm to AutoRun.
  EXPECT_NE(std::string::npos, controller->GetStatus().find(" Flush-Tm=5 Oxygen=true AutoRun"));
  struct Case {
    bool samples, raw;
    const char *word;
  };
  // The fourth combination, samples without raw, is the default and was checked above. The
  // switches show in the status at once, with no restart.
  for (const Case &c : {Case{true, true, "samples+raw"}, Case{false, true, "raw"},
                        Case{false, false, "disabled"}}) {
    controller->GetPersistSettings().SetLoggingEnabled(c.samples);
    controller->GetPersistSettings().SetRawLoggingEnabled(c.raw);
    EXPECT_TRUE(
        boost::algorithm::ends_with(controller->GetStatus(), std::string(" Logging=") + c.word));
  }
}

TEST_F(CtdprobeControllerTest, DutyCycleWithoutRestKeepsSampling) {
  Initialized();
  // Period 1, blocks of 2, flush 1 and no rest. Six samples make three blocks, so the cycle has
  // passed from one block to the next at least twice, and the single start and flush counted below
  // mean that logging ran on across them.
  State(1, 2, 1, 0);
  controller->StartSampling();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 6; }, patience));
  EXPECT_TRUE(Logged("(B) Sampling already enabled"));
  EXPECT_TRUE(boost::algorithm::starts_with(controller->GetStatus(), "Sampling "));
  controller->StopSampling();
  EXPECT_EQ(1u, Commands("interval=1"));
  EXPECT_EQ(1u, Commands("pumpfast")) << "one flush only";
  EXPECT_EQ(1u, Commands("start"));
  EXPECT_EQ(1u, Commands("datetime=" + simulator.LastDateTime()));
  EXPECT_EQ(1u, logger.Count("(B) Setting the clock"));
  const std::vector<bool> flags = SampleFlags();
  EXPECT_TRUE(flags.front()) << "oxygen sensor and a period under 15 s";
}

TEST_F(CtdprobeControllerTest, RestLongerThanFlushSwitchesThePumpOff) {
  Initialized();
  // The flush of 1 s is shorter than the rest of 2 s, so the pump can stop for the rest and flush
  // again before the next block. Four samples make two blocks with a rest between them.
  State(1, 2, 1, 2);
  controller->StartSampling();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 4; }, patience));
  controller->StopSampling();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "(B) Waiting for 2 sec between blocks"));
  EXPECT_GE(Commands("pumpoff"), 2u) << "at start-up and at each rest";
  EXPECT_GE(Commands("pumpfast"), 2u) << "a flush before every block";
  EXPECT_GE(Commands("start"), 2u);
}

TEST_F(CtdprobeControllerTest, FlushLongerThanRestRunsThePumpThrough) {
  Initialized();
  // The figures are swapped: flush 2, rest 1. The wait is the longer of the two, so the log says 2
  // sec although the rest is 1, and the pump runs throughout, so the second block needs no flush
  // of its own.
  State(1, 2, 2, 1);
  controller->StartSampling();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 4; }, patience));
  controller->StopSampling();
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "(B) Waiting for 2 sec between blocks"));
  EXPECT_EQ(1u, logger.Count("(B) Starting flush")) << "the rest was the flush";
}

TEST_F(CtdprobeControllerTest, OxygenOnlyBelowFifteenSeconds) {
  Initialized();
  // Exactly at the limit: the simulator has an oxygen sensor, but 15 is not below 15, so no sample
  // may carry the flag.
  State(15, 1, 0, 0);
  controller->StartSampling();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 2; }, patience));
  controller->StopSampling();
  for (bool flag : SampleFlags())
    EXPECT_FALSE(flag);
}

TEST_F(CtdprobeControllerTest, SilentInstrumentIsPoweredOffAndTriedAgain) {
  Initialized();
  // Blocks of 3, and the instrument falls silent after the first sample or soon after, so a block
  // stays incomplete. That has to lead to power off and a new cycle rather than to the end of
  // sampling.
  State(1, 3, 0, 0);
  controller->StartSampling();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 1; }, patience));
  simulator.SetSilent(true);
  EXPECT_TRUE(Logged("(B) Failed to accumulate the expected number of samples"));
  EXPECT_TRUE(WaitUntil(
      [&] { return Power().find("off") != std::string::npos && logger.Count("Cycle #") >= 1; },
      patience));
  simulator.SetSilent(false);
  // More than before + 2 means at least three new samples, the size of a whole block. One late
  // sample could not satisfy that.
  const std::size_t before = Samples();
  EXPECT_TRUE(WaitUntil([&] { return Samples() > before + 2; }, patience)) << "a new cycle";
  EXPECT_GE(logger.Count("TryComms(9600): true"), 2u) << "communication established again";
}

TEST_F(CtdprobeControllerTest, StopDuringAnHourLongRestReturnsAtOnce) {
  Initialized();
  // One sample and then an hour's rest. The stop has to interrupt the wait and also see the thread
  // end before it returns, since the exit line is looked for without waiting.
  State(1, 1, 0, 3600);
  controller->StartSampling();
  ASSERT_TRUE(Logged("(B) Waiting for 3600 sec between blocks"));
  const auto start = std::chrono::steady_clock::now();
  controller->StopSampling();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(
      logger.Contains(Logger::LT_INFO, "CtdprobeController exiting background polling thread"));
}

TEST_F(CtdprobeControllerTest, RecordsFollowTheSwitches) {
  Initialized();
  controller->GetPersistSettings().SetLoggingEnabled(false);
  controller->GetPersistSettings().SetRawLoggingEnabled(false);
  State(1, 1, 0, 0);
  controller->StartSampling();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 2; }, patience));
  controller->StopSampling();
  // The START record is written even with both kinds of logging off, while samples and sent
  // commands are left out. Records destroys the controller, so the second half starts a new one on
  // the same files.
  EXPECT_NE(std::string::npos, Records("START").find("START,")) << "whatever the switches say";
  EXPECT_EQ(std::string::npos, Records("CTDO").find("CTDO,"));
  EXPECT_EQ(std::string::npos, Records("SEND").find("SEND,"));

  Initialized();
  controller->GetPersistSettings().SetLoggingEnabled(true);
  controller->GetPersistSettings().SetRawLoggingEnabled(true);
  State(1, 1, 0, 0);
  controller->StartSampling();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 4; }, patience));
  controller->StopSampling();
  const std::string samples = Records("CTDO");
  EXPECT_NE(std::string::npos, samples.find("Conductivity(S/m)")) << samples;
  EXPECT_NE(std::string::npos, samples.find("CTDO,")) << samples;
  EXPECT_NE(std::string::npos, Records("DEVINFO").find("01906001:C=0190002")) << "communication";
  EXPECT_NE(std::string::npos, Records("SEND").find("interval=1"));
  // The START record carries the settings the cycle ran with, here 1,1,0,0 as given to State.
  EXPECT_NE(std::string::npos, Records("START").find(",1,1,0,0"));
}

TEST_F(CtdprobeControllerTest, AutoRunStartsAfterTheDelay) {
  CtdprobeControllerPersistSettings state;
  // Saved before the controller exists, because Initialize loads the file and stage 2 acts on its
  // auto-run switch. With a period and a block of 1 and no flush, the first sample comes soon
  // after the delay.
  state.SetAutoRun(true);
  state.SetSamplePeriodSec(1);
  state.SetReportBlockSize(1);
  state.SetFlushTimeSec(0);
  state.Save(tmp.File("state.xml"));
  CtdprobeController::Timing timing = FastTiming();
  timing.stage2DelaySec = 1.0;
  const auto start = std::chrono::steady_clock::now();
  Initialized(timing);
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 1; }, patience)) << "no command needed";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Exiting stage 2 construction thread"));
}

TEST_F(CtdprobeControllerTest, ShutdownDuringTheDelayLeavesNoThread) {
  CtdprobeControllerPersistSettings state;
  state.SetAutoRun(true);
  state.Save(tmp.File("state.xml"));
  // Created before the controller, so the threads the controller starts are new to it.
  const Brinewright::Testing::ThreadWatch watch;
  CtdprobeController::Timing timing = FastTiming();
  // Auto-run is on, so stage 2 would start sampling after an hour. Shutdown has to cut that wait
  // short, and no polling thread may start because of it.
  timing.stage2DelaySec = 3600;
  Initialized(timing);
  ASSERT_TRUE(Logged("Starting stage 2 construction thread"));
  const auto start = std::chrono::steady_clock::now();
  controller->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(watch.AllEnded());
  EXPECT_EQ(0u, logger.Count("(B) Starting background polling thread"));
}

TEST_F(CtdprobeControllerTest, StartsFromTwoThreadsGiveOneDutyCycle) {
  Initialized();
  State(1, 1, 0, 0);
  std::thread other([this] { controller->StartSampling(); });
  controller->StartSampling();
  other.join();
  EXPECT_TRUE(WaitUntil([&] { return Samples() >= 2; }, patience));
  // Holds whichever start wins the race: one thread started and none ended, or two started and one
  // ended. Either way exactly one is still running before the stop.
  EXPECT_EQ(logger.Count("(B) Starting background polling thread"),
            logger.Count("CtdprobeController exiting background polling thread") + 1);
  controller->StopSampling();
}

// A stop reports the telemetry settings; a subscriber released meanwhile (the program at its
// shutdown) waits for that delivery, and no later one reaches it.
TEST_F(CtdprobeControllerTest, ReleaseWaitsForATelemetryChangeInProgress) {
  CtdprobeController::Timing timing = FastTiming();
  timing.stage2DelaySec = 3600; // no report of its own from the stage-2 thread
  Initialized(timing);
  TarvoFramework::Semaphore inSlot(0, false), letGo(0, false);
  std::atomic<int> calls{0};
  // The slot reports that it has been entered and then blocks, which holds the delivery open for
  // as long as the test needs. Its wait is bounded, so a failure elsewhere doesn't leave it
  // hanging.
  TarvoFramework::SignalConnection connection = controller->telemetryChangedSubscriber.Subscribe(
      [&](CtdprobeController &, unsigned, unsigned) {
        ++calls;
        inSlot.Post();
        letGo.TimedWait(static_cast<unsigned>(patience.count()), false);
      });
  // In a thread of its own, because StopSampling delivers the report itself and can't return until
  // the slot does.
  std::thread stopper([this] { controller->StopSampling(); });
  ASSERT_TRUE(inSlot.TimedWait(static_cast<unsigned>(patience.count()), false));

  std::atomic<bool> released{false};
  std::thread releaser([&] {
    controller->telemetryChangedSubscriber.Release(connection);
    released = true;
  });
  // A negative check: for 100 ms Release must not come back. Only after letGo is posted may the
  // slot end, then the stop, then the release.
  EXPECT_FALSE(WaitUntil([&] { return released.load(); }, std::chrono::milliseconds(100)))
      << "Release returned while its slot was still being called";
  letGo.Post();
  stopper.join();
  releaser.join();
  EXPECT_FALSE(connection);
  // Causes another telemetry report. The count stays at 1 because the released slot is no longer
  // called.
  controller->ConfigureBlockReporting();
  EXPECT_EQ(1, calls);
}

} // namespace

namespace {

// Parses without running the command and turns the outcome into text to compare.
// std::invalid_argument is caught first, being itself a std::exception; any other exception gets a
// prefix, so it can't pass for an expected message.
std::string ParseFailure(CtdprobeController &controller, const std::string &text) {
  try {
    CtdprobeController::ParsingContext context(controller, text, CtdprobeCommandID());
    controller.ParseCommand(context, false);
  } catch (const std::invalid_argument &e) {
    return e.what(); // the caller's BadParameter
  } catch (const std::exception &e) {
    return std::string("not a bad parameter: ") + e.what();
  }
  return "parsed";
}

TEST_F(CtdprobeControllerTest, CommandsRefusedAtParseTime) {
  Initialized();
  // Each row is a command and its expected message, or "parsed". Numbers are quoted back as typed.
  // 4294967296 is 2 to the power 32 and would become 0 in 32 bits, a valid duty cycle, so it has
  // to be refused before it is narrowed.
  const std::pair<const char *, const char *> cases[] = {
      {"CTD --status x", "Too many arguments"},
      {"CTD --stop now", "Too many arguments"},
      {"CTD --power", "Not enough arguments"},
      {"CTD --power on off", "Too many arguments"},
      {"CTD --expert", "Not enough arguments"},
      {"CTD --expert ds ds", "Too many arguments"},
      {"CTD --autorun yes no", "Too many arguments"},
      {"CTD --log-raw on off", "Too many arguments"},
      {"CTD --start 1 2 3 4 5", "Too many arguments"},
      {"CTD --start 0", "Sample period (sec) cannot be set to 0: the valid range is 1..3600"},
      {"CTD --start 30 11", "Report block size cannot be set to 11: the valid range is 1..10"},
      {"CTD --start 30 4 111", "Flush time (sec) cannot be set to 111: the valid range is 0..110"},
      {"CTD --start 30 4 5 86401",
       "Duty cycle (sec) cannot be set to 86401: the valid range is 0..86400"},
      {"CTD --start x", "Sample period (sec) cannot be set to x: the valid range is 1..3600"},
      {"CTD --start -5", "Sample period (sec) cannot be set to -5: the valid range is 1..3600"},
      {"CTD --start 30 -1", "Report block size cannot be set to -1: the valid range is 1..10"},
      {"CTD --start 30 4 5 4294967296",
       "Duty cycle (sec) cannot be set to 4294967296: the valid range is 0..86400"},
      {"CTD --start 30 4 2.5", "Flush time (sec) cannot be set to 2.5: the valid range is 0..110"},
      {"CTD --bogus", "Unrecognized command 'CTD --bogus'"},
      {"MAG --status", "Unrecognized command 'MAG --status'"},
      {"ctd --StAtUs", "parsed"},
      {"CTD --start 30 4 5 0", "parsed"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.second, ParseFailure(*controller, c.first)) << c.first;
  EXPECT_NE("parsed", ParseFailure(*controller, "CTD --power maybe"));
  // The table also holds start commands that parse well, with a period of 30. The stored 60 shows
  // that parsing alone applies nothing.
  EXPECT_EQ(60u, controller->GetPersistSettings().GetSamplePeriodSec()) << "nothing changed";
}

TEST_F(CtdprobeControllerTest, CommandResults) {
  CtdprobeController::Timing timing = FastTiming();
  timing.stage2DelaySec = 3600; // the auto-run switch set below must not start sampling
  Initialized(timing);
  // Without an argument the switch commands only report the value; with one they set it and answer
  // with the new value.
  EXPECT_EQ("false", Send("CTD --autorun"));
  EXPECT_EQ("true", Send("CTD --autorun yes"));
  EXPECT_TRUE(controller->GetPersistSettings().GetAutoRun());
  // Read by a separate object while the controller is still running, so the save must have
  // happened with the command and not at shutdown.
  CtdprobeControllerPersistSettings saved;
  saved.Load(tmp.File("state.xml"));
  EXPECT_TRUE(saved.GetAutoRun()) << "saved";
  EXPECT_EQ("false", Send("CTD --log-raw off"));
  EXPECT_EQ("true", Send("CTD --log-samples"));
  EXPECT_TRUE(boost::algorithm::starts_with(Send("ctd --status"), "OK NotCommunicating Port="));
  EXPECT_EQ("OK", Send("CTD --power on"));
  EXPECT_NE(std::string::npos, Send("CTD --expert ds").find("status = not logging"));
  // The instrument gives qs no prompt and no text, so there is nothing to show and the answer is
  // plain OK; ds above returns the instrument's own lines.
  EXPECT_EQ("OK", Send("CTD --expert qs"));
  try {
    Send("CTD --expert start");
    ADD_FAILURE() << "accepted";
  } catch (const Tidings::SensorControllerExceptions::NotReady &e) {
    EXPECT_TRUE(boost::algorithm::starts_with(
        e.what(), "ERROR: 'start' is not a supported command; Idle Port="))
        << e.what();
  }
  // A period of 30 s is not below 15, so this instrument's oxygen sensor would go unused. The
  // command answers with the warning in place of OK but still takes effect, as the stored 30
  // shows.
  EXPECT_EQ(CtdprobeStartCmd::oxygenWarning, Send("CTD --start 30 1 0"));
  EXPECT_EQ(30u, controller->GetPersistSettings().GetSamplePeriodSec());
  EXPECT_EQ("OK", Send("CTD --start 10"));
  EXPECT_EQ("OK", Send("CTD --stop"));
  EXPECT_EQ("OK", Send("CTD --stop")) << "no duty cycle runs";
}

// The expert command against a silent instrument: it fails naming the line and what it did not
// answer, within its bound however long the full walk of every rate would take, and the
// instrument is switched off again.
TEST_F(CtdprobeControllerTest, ExpertCommandAgainstASilentInstrumentFailsWithinItsBound) {
  struct Case {
    const char *name;
    unsigned attemptWakeMs;
    unsigned boundMs;
    const char *failure; // after "did not answer its set-up: "
    std::size_t wakeUps; // at most, one per rate tried
  };
  // In the first row the walk ends by itself, well inside 60 s, after one wake-up at each of three
  // rates. In the second, one try of 5 s is longer than the bound of 1 s, so it stops at the first
  // rate; in full it would take 75 s.
  const Case cases[] = {
      {"every rate once", 300, 60000,
       "no answer at 9600, 38400 or 115200 baud (no prompt after the wake-up); it is switched "
       "off again; NotCommunicating Port=",
       3},
      // Unbounded, this walk would take five tries of 5 s at each of the three rates.
      {"the bound cuts the walk", 5000, 1000, " baud (no prompt after the wake-up) within 1000 ms",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CtdprobeController::Timing timing = FastTiming();
    timing.stage2DelaySec = 3600;
    timing.sensor.attemptWakeMs = c.attemptWakeMs;
    timing.commandEstablishMs = c.boundMs;
    // A power file for each case, so that the switching checked below starts from nothing.
    Brinewright::Testing::PowerFile switched(tmp.File(std::string("power of ") + c.name));
    CtdprobeSensorSettings sensor = settings.GetSensorSettings();
    sensor.SetPowerOnVerb(switched.OnVerb());
    sensor.SetPowerOffVerb(switched.OffVerb());
    settings.SetSensorSettings(sensor);
    Initialized(timing);
    simulator.SetSilent(true);
    // The simulator serves both cases, so only what it receives from this point on is examined.
    const std::size_t before = simulator.Received().size();
    const auto started = std::chrono::steady_clock::now();
    std::string failure = "accepted";
    try {
      Send("CTD --expert ds");
    } catch (const Tidings::SensorControllerExceptions::NotReady &e) {
      failure = e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // rfind from position 0 can match only at the start, so this asks whether the message begins
    // with the text.
    EXPECT_EQ(0u, failure.rfind("ERROR: The CTD instrument on " + simulator.LinkPath() +
                                    " did not answer its set-up: ",
                                0))
        << failure;
    EXPECT_NE(std::string::npos, failure.find(c.failure)) << failure;
    EXPECT_NE(std::string::npos, failure.find(" Pwr=false")) << failure;
    // Off at initialization, on for the command, off again after the failure.
    EXPECT_EQ("off on off ", switched.Switched());
    const std::string received = simulator.Received().substr(before);
    std::size_t wakeUps = 0;
    for (std::size_t at = received.find("\x08\x08\r"); at != std::string::npos;
         at = received.find("\x08\x08\r", at + 1))
      ++wakeUps;
    EXPECT_GE(wakeUps, 1u);
    EXPECT_LE(wakeUps, c.wakeUps);
    EXPECT_EQ(received.find("ds\r"), std::string::npos) << "nothing sent to a silent instrument";
    controller->Shutdown();
    controller.reset();
    simulator.SetSilent(false);
  }
}

TEST_F(CtdprobeControllerTest, FailedVerbsCompleteUnsuccessfully) {
  // A state file that cannot be written: the save fails, the value stays in memory.
  std::filesystem::create_directories(tmp.File("blocked"));
  // A directory stands where the state file should be, so it can't be written. Initialize falls
  // back to the defaults and carries on.
  settings.SetPersistentXMLFileName(tmp.File("blocked"));
  Initialized();
  std::vector<std::string> results;
  std::mutex resultsMutex;
  TarvoFramework::SignalConnection completions = controller->SubscribeCommandComplete2(
      [&](const CtdprobeCommandID &, const std::string &result, bool success) {
        std::lock_guard<std::mutex> guard(resultsMutex);
        results.push_back((success ? "ok|" : "failed|") + result);
      });
  // This command carries an ID with values, unlike those made by Send, so its outcome can be
  // matched to it.
  CtdprobeController::ParsingContext context(*controller, "CTD --autorun on",
                                             CtdprobeCommandID("shore", "tx-1"));
  // The exception here doesn't mean failure: it tells the caller that the result comes through the
  // completion signal, which reports success or failure separately from the text.
  EXPECT_THROW(controller->SendCommand(context),
               Tidings::SensorControllerExceptions::ReturnsAsynchronously);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(resultsMutex);
        return !results.empty();
      },
      patience));
  EXPECT_TRUE(boost::algorithm::starts_with(results[0], "failed|ERROR: ")) << results[0];
  // The new value was set before the save was tried and is not taken back when the save fails.
  EXPECT_TRUE(controller->GetPersistSettings().GetAutoRun());
}

} // namespace
