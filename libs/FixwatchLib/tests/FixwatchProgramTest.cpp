// The Fixwatch program as the vehicle runs it: beside omniNames, the event manager stand-in
// and the registry stand-in, reading a GPS receiver played on a pseudo-terminal. The clock
// verbs are fake commands, PPS and the direct setting are off: nothing touches the clock.
#include "FixwatchLib/FixwatchSettings.h"
#include "FixwatchLib/NMEAChecksum.h"

#include "GPSSimulator.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/geography/Geodetic.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/PtyInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

using namespace Brinewright;
using namespace Brinewright::Testing;
using FixwatchLib::FixwatchSettings;
using Tidings::GPSSampleEvent;

namespace {

typedef std::vector<CosNotification::StructuredEvent> Events;

// How long a test waits for what the program publishes: an upper bound for a loaded machine
// and a sanitizer's build, not a pace.
const int Deadline = 60000;

class FixwatchProgramTest : public ProgramSystemTest {
protected:
  FixwatchProgramTest() : ProgramSystemTest("Fixwatch") {}

  FixwatchSettings Settings() {
    FixwatchSettings settings;
    TarvoFramework::SerialPortSettings port = settings.GetPortSettings();
    port.SetPortName(gps.DevicePath().c_str());
    settings.SetPortSettings(port);
    settings.SetSetTimeOnPPS(false);
    settings.SetDateSetDirectly(false);
    settings.SetDateVerb(date.Path() + " {yyyy}{mm}{dd}{HH}{MM}{SS}");
    settings.SetHardwareClockVerb(hwclock.Path());
    UseEventManager(settings.GetEventTransceiverSettings(), {"HostGPSSample"});
    settings.GetEventTransceiverSettings().SetEventTypeFilter({});
    return settings;
  }

  void PushHostSample(double latitude) {
    GPSSampleEvent sample("HostGPSSample", Tidings::EventType("GPSSample", "Brinewright-Pelm"),
                          *broker);
    sample.SetTime(timeval{1893456000, 0}); // 2030-01-01 00:00:00 UTC
    sample.SetGPS(latitude, 20, 4);
    sample.SetSourceName("host");
    Publish(sample);
  }

  PtyInstrument gps;
  FakeCommand date{tmp.Path(), "date"};
  FakeCommand hwclock{tmp.Path(), "hwclock"};
};

TEST_F(FixwatchProgramTest, PublishesSamplesStatusAndHostSamples) {
  StartPeers();
  FixwatchSettings settings = Settings();
  std::vector<FixwatchLib::GPSEventSpec> specs = settings.GetGPSEventSpecs();
  specs.push_back(FixwatchLib::GPSEventSpec(0, "Broken"));
  settings.SetGPSEventSpecs(specs);
  // The bursts carry the true second, which a quick listener hands on within a few
  // milliseconds of the clock: only a zero delta sets the clock from them every time.
  settings.SetDeltaToSetTime(boost::posix_time::milliseconds(0));
  settings.Save(dir + "/Fixwatch-config.xml");
  StartProgram();

  // A burst without any time is never published.
  const std::string untimed = GPSSim::GPSSimulator::Burst(0, 47.5, -122.25);
  const std::string noTime =
      untimed.substr(untimed.find("$GPGGA"), untimed.find("$GPVTG") - untimed.find("$GPGGA"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        gps.Send(noTime);
        return Log().find("Not sending GPS event since there is no time component") !=
               std::string::npos;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(300)))
      << Log();
  ASSERT_TRUE(recorder->WaitFor([](const Events &e) { return HasEvent(e, "SystemGPSOnline"); }));

  // One burst a second, as a receiver sends them.
  const std::time_t first = std::time(nullptr) + 1;
  for (std::time_t second = first; second < first + 7; ++second) {
    ASSERT_TRUE(WaitUntil([&] { return std::time(nullptr) >= second; }));
    gps.Send(GPSSim::GPSSimulator::Burst(second, 47.5, -122.25));
  }
  ASSERT_TRUE(recorder->WaitFor([&](const Events &e) {
    return Decoded<GPSSampleEvent>(e, "GPSSample1Sec").size() >= 7;
  })) << Log();
  const Events events = recorder->Events();
  EXPECT_FALSE(HasEvent(events, "Broken"));
  const auto everySecond = Decoded<GPSSampleEvent>(events, "GPSSample1Sec");
  EXPECT_EQ(everySecond.front().GetTime().tv_sec, first);
  EXPECT_EQ(everySecond.back().GetTime().tv_sec, first + 6);
  EXPECT_NEAR(everySecond.front().GetLatitude(), 47.5, 1e-9);
  EXPECT_EQ(everySecond.front().GetSourceName(), "system");
  const auto fifth = Decoded<GPSSampleEvent>(events, "GPSSample");
  ASSERT_FALSE(fifth.empty());
  for (const GPSSampleEvent &sample : fifth)
    EXPECT_EQ(sample.GetTime().tv_sec % 5, 0);
  const std::string log = Log();
  const std::string skipped = "GPS event Broken is skipped: its divisor 0 is not 1 or more";
  EXPECT_NE(log.find(skipped), std::string::npos);
  EXPECT_EQ(log.find(skipped), log.rfind(skipped)) << "once per quiet minute";
  EXPECT_FALSE(date.Calls().empty()) << "the GPS time set the clock: " << log;

  // Host samples count only once the own GPS has been reported offline.
  PushHostSample(22.25);
  ASSERT_TRUE(
      recorder->WaitFor([](const Events &e) { return HasEvent(e, "SystemGPSOffline"); }, 30000));
  PushHostSample(33.5);
  ASSERT_TRUE(recorder->WaitFor([&](const Events &e) {
    for (const auto &sample : Decoded<GPSSampleEvent>(e, "GPSSample1Sec"))
      if (sample.GetLatitude() == 33.5)
        return sample.GetSourceName() == "host";
    return false;
  })) << Log();
  for (const auto &sample : Decoded<GPSSampleEvent>(recorder->Events(), "GPSSample1Sec"))
    EXPECT_NE(sample.GetLatitude(), 22.25);
  ASSERT_TRUE(WaitUntil([&] {
    const auto calls = date.Calls();
    return !calls.empty() && calls.back() == "20300101000000";
  })) << Log();
  EXPECT_TRUE(program->Running());
}

// A receiver that writes each sentence of its burst in a write of its own: each second is still
// one sample, with every value its sentences carry.
TEST_F(FixwatchProgramTest, AReceiverWritingSentenceBySentenceGivesOneSampleASecond) {
  StartPeers();
  FixwatchSettings settings = Settings();
  // A quiet line between the sentences of a burst on a loaded machine is not what this is about.
  settings.SetReadTimeout(boost::posix_time::milliseconds(400));
  settings.Save(dir + "/Fixwatch-config.xml");
  StartProgram();
  // Bursts sent before the program reads its line would be lost.
  ASSERT_TRUE(LogShows("RegistrarClient::Register")) << Log();

  // The first burst after the opening may have begun before it: it makes no sample.
  const std::time_t first = std::time(nullptr) + 2;
  const int seconds = 4;
  for (std::time_t second = first - 1; second < first + seconds; ++second) {
    ASSERT_TRUE(WaitUntil([&] { return std::time(nullptr) >= second; }));
    const std::string burst = GPSSim::GPSSimulator::Burst(second, 47.5, -122.25);
    std::vector<std::string> sentences;
    for (std::size_t start = 0, end; (end = burst.find('\n', start)) != std::string::npos;
         start = end + 1)
      sentences.push_back(burst.substr(start, end + 1 - start));
    ASSERT_EQ(sentences.size(), 5u);
    gps.SendPieces(sentences, std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(recorder->WaitFor(
      [&](const Events &e) {
        return Decoded<GPSSampleEvent>(e, "GPSSample1Sec").size() >= seconds;
      },
      Deadline))
      << Log();
  // The last burst ends at the quiet after it; nothing more comes after that.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string log = Log();
        std::size_t formed = 0;
        for (std::size_t at = 0; (at = log.find("Formed GPS event", at)) != std::string::npos; ++at)
          ++formed;
        return formed >= seconds;
      },
      std::chrono::milliseconds(Deadline)))
      << Log();
  const auto samples = Decoded<GPSSampleEvent>(recorder->Events(), "GPSSample1Sec");
  ASSERT_EQ(samples.size(), std::size_t(seconds)) << Log();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const GPSSampleEvent &sample = samples[i];
    SCOPED_TRACE(sample.Describe());
    EXPECT_EQ(sample.GetTime().tv_sec, first + std::time_t(i));
    EXPECT_NEAR(sample.GetLatitude(), 47.5, 1e-9);
    EXPECT_NEAR(sample.GetLongitude(), -122.25, 1e-9);
    EXPECT_EQ(sample.GetNumSatellites(), 8u);
    ASSERT_TRUE(sample.HasElevation());
    EXPECT_DOUBLE_EQ(sample.GetElevation(), 2.5);
    EXPECT_TRUE(sample.HasRMSAccuracy());
    ASSERT_TRUE(sample.HasCourse());
    double degreesTrue, degreesMagnetic, knots, kmh;
    sample.GetCourse(degreesTrue, degreesMagnetic, knots, kmh);
    EXPECT_DOUBLE_EQ(degreesTrue, 54.7);
    EXPECT_DOUBLE_EQ(knots, 5.5);
    ASSERT_TRUE(sample.HasMagneticDeclination());
    EXPECT_DOUBLE_EQ(sample.GetMagneticDeclination(), -1.5);
  }
  EXPECT_EQ(Log().find("Not sending GPS event since there is no time component"),
            std::string::npos);
}

// A receiver behind a USB adapter that hands over each sentence in a transfer of its own as the
// line has carried it: the sentences of a second come about the line time of one sentence
// apart (70 ms at 9600 baud, 140 ms at 4800), and the line is quiet between them far longer
// than the listener's gap. Each second is still one sample with every value its sentences
// carry, and the satellite sentences alone make none.
struct AdapterLine {
  std::string name;
  TarvoFramework::ISerialPort::BaudRate rate;
  std::chrono::milliseconds quiet;
  // The sentences of one second in the order the receiver sends them; the second's GPS
  // simulator burst gives ZDA, GST, GGA, VTG, RMC, numbered 0 to 4, and the others are its own.
  std::vector<std::string> order;
};

void PrintTo(const AdapterLine &line, std::ostream *out) {
  *out << line.name;
}

const std::map<std::string, std::string> SatelliteSentences{
    {"GSA", FixwatchLib::NMEASentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1")},
    {"GSV1",
     FixwatchLib::NMEASentence("GPGSV,3,1,09,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45")},
    {"GSV2",
     FixwatchLib::NMEASentence("GPGSV,3,2,09,15,32,122,44,17,05,045,38,24,64,201,47,25,11,176,40")},
    {"GSV3", FixwatchLib::NMEASentence("GPGSV,3,3,09,29,55,095,48")},
    {"RME", FixwatchLib::NMEASentence("PGRME,15.0,M,45.0,M,25.0,M")}};

std::vector<std::string> ReceiverSecond(std::time_t second, const std::vector<std::string> &order) {
  const std::string burst = GPSSim::GPSSimulator::Burst(second, 47.5, -122.25);
  std::vector<std::string> simulated;
  for (std::size_t start = 0, end; (end = burst.find('\n', start)) != std::string::npos;
       start = end + 1)
    simulated.push_back(burst.substr(start, end + 1 - start));
  const std::map<std::string, std::size_t> index{
      {"ZDA", 0}, {"GST", 1}, {"GGA", 2}, {"VTG", 3}, {"RMC", 4}};
  std::vector<std::string> sentences;
  for (const std::string &name : order)
    sentences.push_back(index.count(name) ? simulated.at(index.at(name))
                                          : SatelliteSentences.at(name));
  return sentences;
}

// The longest run of consecutive seconds among the samples.
std::size_t ConsecutiveSeconds(const std::vector<GPSSampleEvent> &samples) {
  std::set<std::time_t> seconds;
  for (const GPSSampleEvent &sample : samples)
    if (sample.HasTime())
      seconds.insert(sample.GetTime().tv_sec);
  std::size_t longest = 0, run = 0;
  std::time_t previous = 0;
  for (std::time_t second : seconds) {
    run = run > 0 && second == previous + 1 ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = second;
  }
  return longest;
}

class FixwatchAdapterLineTest : public FixwatchProgramTest,
                                public ::testing::WithParamInterface<AdapterLine> {};

TEST_P(FixwatchAdapterLineTest, EachSecondIsOneWholeSample) {
  const AdapterLine &line = GetParam();
  StartPeers();
  FixwatchSettings settings = Settings();
  TarvoFramework::SerialPortSettings port = settings.GetPortSettings();
  port.SetBaudRate(line.rate);
  settings.SetPortSettings(port);
  settings.Save(dir + "/Fixwatch-config.xml");
  StartProgram();
  ASSERT_TRUE(LogShows("RegistrarClient::Register")) << Log();

  // One second after the other, each on the second, until four in a row are published.
  std::atomic<bool> sending{true};
  std::thread receiver([&] {
    for (std::time_t second = std::time(nullptr) + 1; sending; ++second) {
      while (sending && std::time(nullptr) < second)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (sending)
        gps.SendPieces(ReceiverSecond(second, line.order), line.quiet);
    }
  });
  const bool published = recorder->WaitFor(
      [&](const Events &e) {
        return ConsecutiveSeconds(Decoded<GPSSampleEvent>(e, "GPSSample1Sec")) >= 4;
      },
      Deadline);
  sending = false;
  receiver.join();
  ASSERT_TRUE(published) << Log();

  const bool accuracy = std::count(line.order.begin(), line.order.end(), "GST") > 0;
  std::set<std::time_t> seconds;
  for (const GPSSampleEvent &sample :
       Decoded<GPSSampleEvent>(recorder->Events(), "GPSSample1Sec")) {
    SCOPED_TRACE(sample.Describe());
    EXPECT_TRUE(seconds.insert(sample.GetTime().tv_sec).second) << "one sample a second";
    ASSERT_TRUE(sample.HasGPS());
    EXPECT_NEAR(sample.GetLatitude(), 47.5, 1e-9);
    EXPECT_NEAR(sample.GetLongitude(), -122.25, 1e-9);
    EXPECT_EQ(sample.GetNumSatellites(), 8u);
    ASSERT_TRUE(sample.HasElevation());
    EXPECT_DOUBLE_EQ(sample.GetElevation(), 2.5);
    ASSERT_TRUE(sample.HasMagneticDeclination());
    EXPECT_DOUBLE_EQ(sample.GetMagneticDeclination(), -1.5);
    EXPECT_EQ(sample.HasRMSAccuracy(), accuracy);
    ASSERT_TRUE(sample.HasCourse());
    double degreesTrue, degreesMagnetic, knots, kmh;
    sample.GetCourse(degreesTrue, degreesMagnetic, knots, kmh);
    EXPECT_DOUBLE_EQ(degreesTrue, 54.7);
    EXPECT_DOUBLE_EQ(degreesMagnetic, 34.4);
    EXPECT_DOUBLE_EQ(knots, 5.5);
    EXPECT_DOUBLE_EQ(kmh, 10.2);
    std::vector<std::string> texts;
    sample.GetSentences(texts);
    EXPECT_GE(texts.size(), 5u) << "the sentences of its whole second";
  }
  // No sample was formed without a time: none of a sentence alone.
  EXPECT_EQ(Log().find("Not sending GPS event since there is no time component"), std::string::npos)
      << Log();
}

INSTANTIATE_TEST_SUITE_P(Rates, FixwatchAdapterLineTest,
                         ::testing::Values(AdapterLine{"At9600Baud",
                                                       TarvoFramework::ISerialPort::BR_9600,
                                                       std::chrono::milliseconds(70),
                                                       {"RMC", "GGA", "GSA", "GSV1", "GSV2", "GSV3",
                                                        "ZDA", "GST", "VTG", "RME"}},
                                           AdapterLine{"At4800Baud",
                                                       TarvoFramework::ISerialPort::BR_4800,
                                                       std::chrono::milliseconds(140),
                                                       {"RMC", "GGA", "GSA", "VTG", "RME"}}),
                         [](const ::testing::TestParamInfo<AdapterLine> &info) {
                           return info.param.name;
                         });

// A receiver at 4800 baud whose burst starts 100 ms after each second, a sentence per write at
// line speed: its last byte comes at about +0.8 s and the quiet after it ends the burst at about
// +1.17 s, in the next second. The date verb is still told the second it runs in: each call
// records when it ran and what it was told.
TEST_F(FixwatchProgramTest, TheDateVerbIsToldTheSecondItRunsIn) {
  StartPeers();
  FixwatchSettings settings = Settings();
  TarvoFramework::SerialPortSettings port = settings.GetPortSettings();
  port.SetBaudRate(TarvoFramework::ISerialPort::BR_4800);
  settings.SetPortSettings(port);
  settings.SetDeltaToSetTime(boost::posix_time::milliseconds(0)); // every sample sets it
  settings.Save(dir + "/Fixwatch-config.xml");
  date.Run("printf '%s %s\n' \"$(/bin/date +%s.%N)\" \"$*\" >>\"$here/$name.runs\"");
  StartProgram();
  ASSERT_TRUE(LogShows("RegistrarClient::Register")) << Log();

  // When each call ran, and how long after the second it was told.
  auto lags = [&] {
    std::vector<double> found;
    std::ifstream runs(date.Path() + ".runs");
    double ran;
    std::string told;
    while (runs >> ran >> told) {
      std::tm utc{};
      if (strptime(told.c_str(), "%Y%m%d%H%M%S", &utc) != nullptr)
        found.push_back(ran - static_cast<double>(timegm(&utc)));
    }
    return found;
  };
  auto inTheirSecond = [&] {
    const std::vector<double> found = lags();
    return std::count_if(found.begin(), found.end(), [](double lag) { return lag < 1; });
  };
  std::atomic<bool> sending{true};
  std::thread receiver([&] {
    using std::chrono::system_clock;
    for (std::time_t second = std::time(nullptr) + 1; sending; ++second) {
      const auto start = system_clock::from_time_t(second) + std::chrono::milliseconds(100);
      while (sending && system_clock::now() < start)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (sending)
        gps.SendPieces(ReceiverSecond(second, {"RMC", "GGA", "GSA", "GSV1", "VTG"}),
                       std::chrono::milliseconds(140));
    }
  });
  // A call on a loaded machine may start late and run in the next second; most do not.
  const bool told = WaitUntil([&] { return inTheirSecond() >= 3; }, std::chrono::seconds(60));
  sending = false;
  receiver.join();
  ASSERT_TRUE(told) << ::testing::PrintToString(lags()) << Log();
  for (double lag : lags())
    EXPECT_GE(lag, 0) << "never told a second that has not begun";
}

// A stream of valid sentences without pause (each of which wrote several log lines, 9.4 times
// the bytes received) costs the log at most its budget, and the bursts that follow are
// published as before. A flood of 10 s shows the bound per time that 20 s would.
TEST_F(FixwatchProgramTest, AnUnpacedStreamCostsTheLogItsBudget) {
  StartPeers();
  Settings().Save(dir + "/Fixwatch-config.xml");
  StartProgram();
  ASSERT_TRUE(LogShows("RegistrarClient::Register")) << Log();
  const LogMark mark = MarkLog();
  FloodFrom(mark, [&] {
    std::string bursts;
    for (int i = 0; i < 20; ++i)
      bursts += GPSSim::GPSSimulator::Burst(std::time(nullptr), 47.5, -122.25);
    gps.Send(bursts);
  });
  // One burst a second again, as a receiver sends them: each is published.
  const std::time_t first = std::time(nullptr) + 1;
  for (std::time_t second = first; second < first + 3; ++second) {
    ASSERT_TRUE(WaitUntil([&] { return std::time(nullptr) >= second; }));
    gps.Send(GPSSim::GPSSimulator::Burst(second, 47.5, -122.25));
  }
  ASSERT_TRUE(recorder->WaitFor([&](const Events &e) {
    for (const auto &sample : Decoded<GPSSampleEvent>(e, "GPSSample1Sec"))
      if (sample.GetTime().tv_sec == first + 2)
        return true;
    return false;
  })) << Log();
  std::set<std::time_t> published;
  for (const auto &sample : Decoded<GPSSampleEvent>(recorder->Events(), "GPSSample1Sec"))
    published.insert(sample.GetTime().tv_sec);
  for (std::time_t second = first; second < first + 3; ++second)
    EXPECT_EQ(published.count(second), 1u) << second;
  ExpectLogWithinBudget(mark);
  EXPECT_GT(LogCount(" Log budget: leaving out "), 0u) << "the flood was not above the budget";
}

// Whichever peer stands still, the stop ends within the process monitor's kill time with
// status 0, the receiver's bursts arriving and published meanwhile.
class FixwatchStopTest : public FixwatchProgramTest,
                         public ::testing::WithParamInterface<ProgramSystemTest::StalledPeer> {};

TEST_P(FixwatchStopTest, AStopEndsWithinItsBoundWhateverThePeersDo) {
  StartPeers();
  Settings().Save(dir + "/Fixwatch-config.xml");
  StartProgram();
  ASSERT_TRUE(LogShows("RegistrarClient::Register")) << Log();
  std::atomic<bool> sending{true};
  std::thread receiver([&] {
    for (std::time_t second = std::time(nullptr) + 1; sending; ++second) {
      while (sending && std::time(nullptr) < second)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      try {
        if (sending)
          gps.Send(GPSSim::GPSSimulator::Burst(second, 47.5, -122.25));
      } catch (const std::runtime_error &) {
        return; // the program has ended and closed its line
      }
    }
  });
  const bool published =
      recorder->WaitFor([](const Events &e) { return HasEvent(e, "GPSSample1Sec"); }, Deadline);
  const StopOutcome outcome = published ? StopWithPeerStalled(GetParam()) : StopOutcome{};
  sending = false;
  receiver.join();
  ASSERT_TRUE(published) << Log();
  EXPECT_EQ(outcome.status, 0) << Log();
  EXPECT_LT(outcome.took, stopBound) << Log();
}

INSTANTIATE_TEST_SUITE_P(Peers, FixwatchStopTest,
                         ::testing::ValuesIn(ProgramSystemTest::StalledPeers()),
                         ProgramSystemTest::StalledPeerName);

TEST_F(FixwatchProgramTest, TestOptionInAnyCaseRunsThePublisher) {
  StartPeers();
  StartProgram({"--TeSt"});
  ASSERT_TRUE(recorder->WaitFor([](const Events &e) { return HasEvent(e, "GPSSample"); }, 15000))
      << Log();
  EXPECT_FALSE(std::filesystem::exists(dir + "/Fixwatch-config.xml"));
}

TEST_F(FixwatchProgramTest, RewriteXmlCompletesAPartialFile) {
  FixwatchSettings settings = Settings();
  settings.Save(dir + "/Fixwatch-config.xml");
  std::string text = ReadFile(dir + "/Fixwatch-config.xml");
  const std::size_t from = text.find("<systemGPSOffline");
  const std::size_t to = text.find("</hostGPSEventSettings>") + 23;
  text.erase(from, to - from);
  const std::string current = "tracking_level=\"0\" version=\"7\"";
  text.replace(text.find(current), current.size(), "tracking_level=\"0\" version=\"6\"");
  WriteFile(dir + "/Fixwatch-config.xml", text);
  // No event manager: start-up ends after the rewrite.
  StartProgram({"--rewritexml"});
  EXPECT_EQ(program->WaitExitCode(30000), 1);
  EXPECT_NE(ReadFile(dir + "/Fixwatch-config.xml").find("<hostGPSEventSettings"),
            std::string::npos);
  EXPECT_NE(Log().find("Caught "), std::string::npos) << Log();
}

TEST_F(FixwatchProgramTest, MissingConfigOrPortEndsWithStatusOne) {
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_EQ(Log().rfind("Caught exception ", 0), 0u) << Log();

  FixwatchSettings settings = Settings();
  TarvoFramework::SerialPortSettings port = settings.GetPortSettings();
  port.SetPortName(tmp.File("no-such-port").c_str());
  settings.SetPortSettings(port);
  settings.Save(dir + "/Fixwatch-config.xml");
  std::filesystem::remove(dir + "/Fixwatch.log");
  StartProgram();
  EXPECT_EQ(program->WaitExitCode(20000), 1);
  EXPECT_NE(Log().find("Caught exception "), std::string::npos) << Log();
}

// The position and PPS tools of the executable.
class FixwatchToolsTest : public ProgramRunTest {
protected:
  int Run(const std::vector<std::string> &arguments) {
    std::vector<std::string> words{BuiltProgram("Fixwatch")};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return ProgramRunTest::Run(words, 20000);
  }
};

TEST_F(FixwatchToolsTest, CalcDistanceAndCalcPoint) {
  namespace Geodetic = TarvoFramework::Geodetic;
  const Geodetic::Location from(0, 0), to(0, 1);
  EXPECT_EQ(Run({"calcdistance", "0", "0", "0", "1"}), 0);
  EXPECT_EQ(Output(), from.ToString(false) + "/" + from.ToString(true) + " to " +
                          to.ToString(false) + "/" + to.ToString(true) + " -> " +
                          Geodetic::CalculateBearingAndDistance(from, to).ToString() + "\n");
  EXPECT_NE(Output().find("bearing=90 distance=111.19"), std::string::npos) << Output();

  EXPECT_EQ(Run({"CalcDistance", "0", "0", "0"}), 1);
  EXPECT_EQ(Output(), "6 arguments were expected, but 5 were provided\n\nUsage:\n\t" +
                          BuiltProgram("Fixwatch") + " CalcDistance <lat1> <lon1> <lat2> <lon2>\n");

  EXPECT_EQ(Run({"CalcPoint", "0", "0", "90", "abc"}), 1);
  EXPECT_EQ(Output().rfind("For distance, ", 0), 0u) << Output();
  EXPECT_EQ(Run({"CalcPoint", "0", "0", "90", "0"}), 0);
  EXPECT_NE(Output().find(" -> " + from.ToString(false) + "/"), std::string::npos) << Output();
}

TEST_F(FixwatchToolsTest, AwaitPPSWithoutTheGPIO) {
  FixwatchSettings settings;
  settings.SetPPSGPIO(4000000000u);
  settings.Save(tmp.File("Fixwatch-config.xml"));
  EXPECT_EQ(Run({"AwaitPPS"}), 0);
  EXPECT_EQ(Output(), "Invalid configuration for GPS\n");
}

} // namespace
