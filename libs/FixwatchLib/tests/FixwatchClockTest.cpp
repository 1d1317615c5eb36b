// Clock setting from samples and from the PPS line. The verbs are fake commands, the direct
// setting and the PPS wait go through the program's seams: nothing touches the real clock.
#include "FixwatchTesting.h"

#include "FixwatchLib/AwaitPPS.h"
#include "FixwatchLib/NMEAChecksum.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/TestBroker.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <random>

using namespace Brinewright;
using namespace Brinewright::FixwatchLib;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;
using Tidings::GPSSampleEvent;

namespace {

const std::time_t Jan2030 = 1893456000; // 2030-01-01 00:00:00 UTC

class FixwatchClockTest : public FixwatchTesting::ProgramTest {
protected:
  GPSSampleEvent Sample(std::time_t second, bool position = true) {
    GPSSampleEvent sample(broker);
    sample.SetTime(timeval{second, 250000});
    if (position)
      sample.SetGPS(10, 20, 8);
    return sample;
  }

  FakeCommand date{tmp.Path(), "date"};
  FakeCommand hwclock{tmp.Path(), "hwclock"};
};

TEST_F(FixwatchClockTest, DateVerbPlaceholdersInUTC) {
  settings.SetDateVerb(date.Path() + " {yyyy}-{yy}-{mm}-{dd} {HH}:{MM}:{SS} {hh} {AMPM}/{AM}/{PM}");
  const std::pair<std::time_t, const char *> cases[] = {
      {Jan2030 + 1800, "2030-30-01-01 00:30:00 12 AM/AM/AM"},
      {Jan2030 + 12 * 3600 + 1800, "2030-30-01-01 12:30:00 12 PM/PM/PM"},
      {Jan2030 + 13 * 3600 + 1800 + 7, "2030-30-01-01 13:30:07 01 PM/PM/PM"}};
  for (const auto &c : cases)
    Program().SetTime(Sample(c.first));
  ASSERT_EQ(date.Calls().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(date.Calls()[i], cases[i].second);
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Date verb returned successfully"));
  EXPECT_TRUE(clockSettings.empty());
}

TEST_F(FixwatchClockTest, FailingDateVerbIsLoggedAndSkipsTheHardwareClock) {
  settings.SetDateVerb(date.Path());
  settings.SetHardwareClockVerb(hwclock.Path());
  date.Answer("", 3);
  Program().SetTime(Sample(Jan2030));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Date verb returned 768")) << logger.Dump();
  EXPECT_TRUE(hwclock.Calls().empty());
}

// The shell itself cannot start (system gives -1): each verb's text names errno.
TEST_F(FixwatchClockTest, ShellThatCannotStartIsLoggedWithErrno) {
  settings.SetDateVerb("date-verb");
  settings.SetHardwareClockVerb("hwclock-verb");
  const struct {
    const char *failing;
    const char *text;
  } cases[] = {
      {"date-verb", "Date verb returned  error #11: Resource temporarily unavailable"},
      {"hwclock-verb", "Hardware clock verb returned error #11: Resource temporarily unavailable"}};
  for (const auto &c : cases) {
    program.reset();
    const std::string failing = c.failing;
    Program().SetShellRunner([failing](const std::string &command) {
      if (command != failing)
        return 0;
      errno = EAGAIN;
      return -1;
    });
    Program().SetTime(Sample(Jan2030));
    EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, c.text)) << logger.Dump();
  }
}

TEST_F(FixwatchClockTest, SamplesThatDoNotSetTheClock) {
  settings.SetDateVerb(date.Path());
  settings.SetRMSAccuracyThreshold(2.5);
  GPSSampleEvent inaccurate = Sample(Jan2030);
  inaccurate.SetRMSAccuracy(2.5);
  Program().SetTime(inaccurate);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              "RMS error level 2.5 exceeds configured threshold 2.5: sample will "
                              "not be sent"));
  Program().SetTime(Sample(Jan2030, false));
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Sample lacking GPS or time component"));
  settings.SetDeltaToSetTime(boost::posix_time::seconds(5));
  Program().SetTime(Sample(std::time(nullptr)));
  settings.SetDeltaToSetTime(boost::posix_time::milliseconds(100));
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Time not set: insignificant time delta"));
  EXPECT_TRUE(date.Calls().empty());

  GPSSampleEvent accurate = Sample(Jan2030);
  accurate.SetRMSAccuracy(2.4);
  Program().SetTime(accurate);
  EXPECT_EQ(date.Calls().size(), 1u);

  settings.SetDateVerb("");
  Program().SetTime(Sample(Jan2030));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Time not set: not method was configured"));
}

TEST_F(FixwatchClockTest, TimeDeltaThresholdIsInclusive) {
  settings.SetDeltaToSetTime(boost::posix_time::milliseconds(100));
  const timespec clock{1000, 0};
  EXPECT_FALSE(settings.ShouldSetTime(clock, timespec{1000, 99900000}));
  EXPECT_TRUE(settings.ShouldSetTime(clock, timespec{999, 900000000}));
  EXPECT_TRUE(settings.ShouldSetTime(clock, timespec{1000, 100000000}));
  settings.SetDeltaToSetTime(boost::posix_time::milliseconds(0));
  EXPECT_TRUE(settings.ShouldSetTime(clock, clock));
}

TEST_F(FixwatchClockTest, DirectSettingReachesTheSetterAndTheHardwareClockOncePerRun) {
  settings.SetDateSetDirectly(true);
  settings.SetHardwareClockVerb(hwclock.Path() + " -w");
  Program().SetTime(Sample(Jan2030));
  Program().SetTime(Sample(Jan2030 + 60));
  ASSERT_EQ(clockSettings.size(), 2u);
  EXPECT_EQ(clockSettings[0].tv_sec, Jan2030);
  EXPECT_EQ(clockSettings[0].tv_usec, 250000);
  EXPECT_EQ(hwclock.Calls(), std::vector<std::string>{"-w"});
  EXPECT_EQ(logger.Count("time of day was set directly"), 2u);

  clockSetterResult = -1;
  errno = EPERM;
  Program().SetTime(Sample(Jan2030 + 120));
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "settimeofday() failed with error #"));
}

TEST_F(FixwatchClockTest, HardwareClockInterval) {
  settings.SetDeltaToSetHWClock(boost::posix_time::seconds(600));
  bool set = false;
  double last = 0;
  EXPECT_TRUE(settings.ShouldSetHWClock(set, last, 1000));
  EXPECT_FALSE(settings.ShouldSetHWClock(set, last, 1599));
  EXPECT_TRUE(settings.ShouldSetHWClock(set, last, 1600));
  EXPECT_EQ(last, 1600);
}

// The PPS thread against edges and time-outs that the test hands out one at a time.
class FixwatchPPSTest : public FixwatchClockTest {
protected:
  enum class Pulse { Edge, Timeout, Broken };

  void SetUp() override {
    FixwatchClockTest::SetUp();
    settings.SetSetTimeOnPPS(true);
    settings.SetHardwareClockVerb(hwclock.Path());
    Program().SetPPSWait([this] { NextPulse(); });
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      stopping = true;
    }
    changed.notify_all();
    Program().StopPPSThread();
  }

  // Runs on the PPS thread: waits for the test's next pulse.
  void NextPulse() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stopping || !pulses.empty(); });
    if (stopping)
      throw std::runtime_error("Timeout (1000 ms) in AwaitPPS: test ends");
    const auto [pulse, age] = pulses.front();
    pulses.pop_front();
    ++taken;
    changed.notify_all();
    if (pulse == Pulse::Edge) {
      if (age >= 0)
        Program().GetPPSInfo().StoredTimeCounter().SetCount(static_cast<unsigned>(age));
      return;
    }
    throw std::runtime_error(pulse == Pulse::Timeout
                                 ? "Timeout (1000 ms) in AwaitPPS: no PPS line transition detected"
                                 : "Failed to open kernel resource x");
  }

  // Hands out a pulse; an edge may place the stored time at an age in milliseconds.
  void Give(Pulse pulse, int age = -1) {
    std::unique_lock<std::mutex> lock(mutex);
    pulses.emplace_back(pulse, age);
    const int target = ++given;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return taken >= target; }));
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<Pulse, int>> pulses;
  int given = 0;
  int taken = 0;
  bool stopping = false;
};

TEST_F(FixwatchPPSTest, AnEdgeWithin999MsSetsTheNextSecond) {
  Program().GetPPSInfo().StoreTimeForPPS(timeval{Jan2030, 400000});
  Program().StartPPSThread();
  Give(Pulse::Edge, 1000);
  Give(Pulse::Edge, 999);
  Give(Pulse::Timeout); // the previous pass has ended once this one is taken
  ASSERT_EQ(clockSettings.size(), 1u);
  EXPECT_EQ(clockSettings[0].tv_sec, Jan2030 + 1);
  EXPECT_EQ(clockSettings[0].tv_usec, 0);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "The system clock was successfuly set"));
  EXPECT_EQ(hwclock.Calls().size(), 1u);
}

TEST_F(FixwatchPPSTest, AtMostOneSettingAMinuteAlsoAfterAFailure) {
  clockSetterResult = -1;
  Program().GetPPSInfo().StoreTimeForPPS(timeval{Jan2030, 0});
  Program().StartPPSThread();
  Give(Pulse::Edge, 10);
  Give(Pulse::Edge, 10);
  Give(Pulse::Timeout);
  EXPECT_EQ(clockSettings.size(), 1u);
  EXPECT_EQ(logger.Count("settimeofday() failed with error #"), 1u);
  EXPECT_TRUE(hwclock.Calls().empty());
}

TEST_F(FixwatchPPSTest, OutagesAreLoggedAtTheirStartAndEnd) {
  Program().StartPPSThread();
  Give(Pulse::Timeout);
  Give(Pulse::Timeout);
  Give(Pulse::Edge);
  Give(Pulse::Timeout);
  Give(Pulse::Edge);
  Give(Pulse::Edge); // taken once the previous pass has ended; changes nothing itself
  EXPECT_EQ(logger.Count("PPSThread: Timeout (1000 ms) in AwaitPPS"), 2u) << logger.Dump();
  EXPECT_EQ(logger.Count("PPS detected"), 2u);
  EXPECT_TRUE(clockSettings.empty()) << "no stored time";
}

TEST_F(FixwatchPPSTest, ABrokenLineBacksOffButStopsAtOnce) {
  Program().StartPPSThread();
  Give(Pulse::Broken);
  ASSERT_TRUE(WaitUntil([&] { return logger.Contains(Logger::LT_ERROR, "PPSThread: Failed"); }));
  const auto started = std::chrono::steady_clock::now();
  Program().StopPPSThread();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "PPSThread existing"));
}

// The thread takes the edge's time from the program's steady clock: an edge 1.75 s after the
// arrival of a second's first timed sentence begins the second after the next.
TEST_F(FixwatchPPSTest, TheEdgeIsTimedOnTheSteadyClock) {
  const auto arrival = TarvoFramework::StopWait::Clock::time_point(std::chrono::hours(2));
  std::atomic<long long> nanos{0};
  Program().SetSteadyClock([&] { return arrival + std::chrono::nanoseconds(nanos.load()); });
  Program().GetPPSInfo().StoreTimeForPPS(timeval{Jan2030, 0}, arrival);
  Program().StartPPSThread();
  nanos = 1750000000;
  Give(Pulse::Edge, 500);
  Give(Pulse::Timeout);
  ASSERT_EQ(clockSettings.size(), 1u);
  EXPECT_EQ(clockSettings[0].tv_sec, Jan2030 + 2);
}

// A receiver that sends a burst a second (RMC, GGA, GSA, GSV, VTG), starting a little after the
// second, at 4800 or 9600 baud, a sentence per write at line speed or the whole burst in one
// write. Its bursts end at the quiet after them or where the next second begins, which may be
// after the next second's PPS edge: the clock must still be set to the second it runs in. The
// source and the program run on a steady clock of the test's, which maps to UTC: steady zero
// is the second Jan2030.
struct ReceiverTiming {
  TarvoFramework::ISerialPort::BaudRate rate;
  bool sentencePerWrite;
  std::chrono::milliseconds start; // of the burst, after its second
};

std::string Describe(const ReceiverTiming &timing) {
  return std::to_string(TarvoFramework::ISerialPort::BaudRate2Num(timing.rate)) + " baud, " +
         (timing.sentencePerWrite ? "a sentence per write" : "whole bursts") + ", starting " +
         std::to_string(timing.start.count()) + " ms after the second";
}

std::vector<ReceiverTiming> ReceiverTimings() {
  std::vector<ReceiverTiming> timings;
  for (auto rate : {TarvoFramework::ISerialPort::BR_4800, TarvoFramework::ISerialPort::BR_9600})
    for (bool perWrite : {true, false})
      for (int start : {100, 200, 300, 400, 500})
        timings.push_back({rate, perWrite, std::chrono::milliseconds(start)});
  return timings;
}

class FixwatchArrivalTest : public FixwatchClockTest {
protected:
  typedef std::chrono::microseconds Micros;
  enum class Kind { Block, Edge };
  struct Happening {
    Micros at;
    Kind kind;
    std::string bytes; // of a block; empty for the listener's empty block
  };

  // A program of its own for each timing, at steady zero.
  void Fresh() {
    programBroker = &Tidings::Testing::TestBroker();
    program.reset();
    now = Micros(0);
    Program().SetSteadyClock([this] { return Steady(now); });
    Program().SetPause([this](TarvoFramework::StopWait::Clock::duration pause) {
      now += std::chrono::duration_cast<Micros>(pause);
      return true;
    });
  }

  static TarvoFramework::StopWait::Clock::time_point Steady(Micros at) {
    return TarvoFramework::StopWait::Clock::time_point(std::chrono::hours(1)) + at;
  }
  static double UTC(Micros at) { return Jan2030 + at.count() / 1e6; }

  static std::vector<std::string> SecondSentences(int second) {
    char hhmmss[16];
    std::snprintf(hhmmss, sizeof hhmmss, "0000%02d.00", second);
    const std::string time = hhmmss;
    return {NMEASentence("GPRMC," + time + ",A,4807.038,N,01131.000,E,022.4,084.4,010130,1.5,W,A"),
            NMEASentence("GPGGA," + time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
            NMEASentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"),
            NMEASentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45"),
            NMEASentence("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A")};
  }

  // What the listener hands over and the PPS edges, in time order, for the seconds 10 to 15:
  // each block when its last byte has crossed the line (a whole burst at once, as a
  // pseudo-terminal hands over a write), the listener's empty block after its gap, an empty
  // block when the quiet that ends a burst is due (as the listener delivers it), and an
  // edge at every whole second.
  static std::vector<Happening> Timeline(const ReceiverTiming &timing) {
    const long bitsPerSecond =
        static_cast<long>(TarvoFramework::ISerialPort::BaudRate2Num(timing.rate));
    auto lineTime = [&](std::size_t characters) {
      return Micros(static_cast<long long>(characters) * 10 * 1000000 / bitsPerSecond);
    };
    const Micros quiet = Micros(25000) + lineTime(2 * 82);
    std::vector<Happening> happenings;
    for (int second = 10; second < 16; ++second) {
      happenings.push_back({Micros(second * 1000000LL), Kind::Edge, ""});
      Micros at = Micros(second * 1000000LL) + timing.start;
      std::string whole;
      for (const std::string &sentence : SecondSentences(second)) {
        if (!timing.sentencePerWrite) {
          whole += sentence;
          continue;
        }
        at += lineTime(sentence.size());
        happenings.push_back({at, Kind::Block, sentence});
      }
      if (!whole.empty())
        happenings.push_back({at, Kind::Block, whole});
    }
    std::vector<Happening> quiets;
    for (const Happening &happening : happenings)
      if (happening.kind == Kind::Block) {
        quiets.push_back({happening.at + Micros(25000), Kind::Block, ""});
        quiets.push_back({happening.at + quiet, Kind::Block, ""});
      }
    happenings.insert(happenings.end(), quiets.begin(), quiets.end());
    std::stable_sort(happenings.begin(), happenings.end(),
                     [](const Happening &a, const Happening &b) { return a.at < b.at; });
    return happenings;
  }

  // Plays the timeline into the program; onEdge runs at each edge with its UTC second.
  void Play(const ReceiverTiming &timing, const std::function<void(std::time_t)> &onEdge) {
    serial->SetBaudRate(timing.rate);
    for (const Happening &happening : Timeline(timing)) {
      now = std::max(now, happening.at);
      if (happening.kind == Kind::Edge)
        onEdge(Jan2030 + happening.at.count() / 1000000);
      else
        Program().ReceivedSerialData(
            TarvoFramework::ByteArray(happening.bytes.data(), happening.bytes.size()));
    }
  }

  Micros now{0};
};

TEST_F(FixwatchArrivalTest, EachPPSEdgeSetsTheSecondItBegins) {
  settings.SetSetTimeOnPPS(true);
  for (const ReceiverTiming &timing : ReceiverTimings()) {
    SCOPED_TRACE(Describe(timing));
    Fresh();
    boost::optional<Micros> stored;
    std::vector<long> storedSeconds;
    auto samples =
        Program().sampleSubscriber.Subscribe([&](GPSEventSource &, const GPSSampleEvent &sample) {
          Program().HandleListenerEvent(sample);
          stored = now;
          storedSeconds.push_back(sample.GetTime().tv_sec);
        });
    std::vector<std::pair<std::time_t, long>> edges; // the edge's second, the one it would set
    Play(timing, [&](std::time_t second) {
      if (!stored)
        return;
      const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - *stored);
      Program().GetPPSInfo().StoredTimeCounter().SetCount(static_cast<unsigned>(age.count()));
      timeval candidate{0, 0};
      edges.emplace_back(
          second, Program().GetPPSInfo().Candidate(Steady(now), candidate) ? candidate.tv_sec : -1);
    });
    EXPECT_EQ(storedSeconds, (std::vector<long>{Jan2030 + 10, Jan2030 + 11, Jan2030 + 12,
                                                Jan2030 + 13, Jan2030 + 14, Jan2030 + 15}))
        << "one sample a second, whole";
    ASSERT_GE(edges.size(), 4u);
    for (const auto &edge : edges)
      EXPECT_EQ(edge.second, edge.first) << "at the edge of " << edge.first - Jan2030;
  }
}

// The date verb takes whole seconds; it is told the second it runs in, and the direct setting
// gets the sample's time plus what has passed since its first timed sentence arrived.
TEST_F(FixwatchArrivalTest, TheClockIsToldTheSecondItRunsIn) {
  settings.SetDateVerb(date.Path() + " {yyyy}{mm}{dd}{HH}{MM}{SS}");
  for (bool direct : {false, true}) {
    settings.SetDateSetDirectly(direct);
    for (const ReceiverTiming &timing : ReceiverTimings()) {
      SCOPED_TRACE(Describe(timing) + (direct ? ", set directly" : ", by the date verb"));
      Fresh();
      std::filesystem::remove(date.Path() + ".calls");
      clockSettings.clear();
      std::vector<Micros> runs;
      auto samples =
          Program().sampleSubscriber.Subscribe([&](GPSEventSource &, const GPSSampleEvent &sample) {
            // What the set-time worker does with the item the sample handler queues for it, on
            // its own thread: its pause does not hold the line up.
            const Micros fired = now;
            Program().SetTime(sample, Program().SampleArrival());
            runs.push_back(now);
            now = fired;
          });
      Play(timing, [](std::time_t) {});
      ASSERT_EQ(runs.size(), 6u) << "one sample a second, whole";
      if (direct) {
        ASSERT_EQ(clockSettings.size(), runs.size());
        EXPECT_TRUE(date.Calls().empty());
      } else {
        ASSERT_EQ(date.Calls().size(), runs.size());
      }
      for (std::size_t i = 0; i < runs.size(); ++i) {
        double told;
        if (direct) {
          told = clockSettings[i].tv_sec + clockSettings[i].tv_usec / 1e6;
        } else {
          std::tm utc{};
          ASSERT_TRUE(strptime(date.Calls()[i].c_str(), "%Y%m%d%H%M%S", &utc) != nullptr);
          told = static_cast<double>(timegm(&utc));
          EXPECT_EQ(told, std::floor(UTC(runs[i]))) << "sample " << i;
        }
        const double lag = UTC(runs[i]) - told;
        EXPECT_GE(lag, 0) << "sample " << i;
        EXPECT_LT(lag, 1) << "sample " << i;
      }
    }
  }
}

// Starts of the listener at any instant against a receiver that writes a sentence at a time:
// its bursts begin 0.1 to 0.6 s after their second with the RMC and end with the ZDA and the
// GST, and a start may fall between two of its writes or inside one. The opening is told to the
// source as a cut inside a record; what follows up to the next burst must never time the clock,
// and the first whole burst does.
class FixwatchStartTest : public FixwatchArrivalTest {
protected:
  struct Receiver {
    TarvoFramework::ISerialPort::BaudRate rate;
    bool thirteen; // sentences a burst; else the five of SecondSentences
  };

  static std::string Describe(const Receiver &receiver) {
    return std::to_string(TarvoFramework::ISerialPort::BaudRate2Num(receiver.rate)) + " baud, " +
           (receiver.thirteen ? "13" : "5") + "-sentence bursts";
  }

  static std::vector<std::string> Burst(const Receiver &receiver, int second) {
    if (!receiver.thirteen)
      return SecondSentences(second);
    char hhmmss[16];
    std::snprintf(hhmmss, sizeof hhmmss, "0000%02d.00", second);
    const std::string time = hhmmss;
    return {NMEASentence("GPRMC," + time + ",A,4807.038,N,01131.000,E,0.4,84.4,010130,1.5,W,A"),
            NMEASentence("GPGGA," + time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
            NMEASentence("GPGSA,A,3,04,05,09,12,24,2.5,1.3,2.1"),
            NMEASentence("GPGSV,3,1,09,01,40,083,46"),
            NMEASentence("GPGSV,3,2,09,02,17,308,41"),
            NMEASentence("GPGSV,3,3,09,12,07,344,39"),
            NMEASentence("GPGLL,4807.038,N,01131.000,E"),
            NMEASentence("GPVTG,84.4,T,86.0,M,0.4,N,0.7,K,A"),
            NMEASentence("PGRME,15.0,M,45.0,M,25.0,M"),
            NMEASentence("GPDTM,W84,,0.0,N,0.0,E,0.0,W84"),
            NMEASentence("PGRMZ,1790,f,3"),
            NMEASentence("GPZDA," + time + ",01,01,2030,00,00"),
            NMEASentence("GPGST," + time + ",1.2,0.8,0.5,45.0,0.9,0.7,1.5")};
  }

  // What the listener hands over from the start on: each sentence once its last byte crossed
  // the line, the bytes of the one crossing at the start only from the start on, the empty
  // block after the listener's gap and the one when a burst's quiet is due, and the edges.
  std::vector<Happening> Timeline(const Receiver &receiver, Micros start, std::mt19937 &random) {
    const long bitsPerSecond =
        static_cast<long>(TarvoFramework::ISerialPort::BaudRate2Num(receiver.rate));
    const Micros character(10 * 1000000 / bitsPerSecond);
    const Micros quiet = Micros(25000) + 2 * 82 * character;
    std::uniform_int_distribution<int> offset(100, 600);
    std::vector<Happening> happenings;
    Micros lineFree(0); // the line sends one write after another
    for (int second = 9; second < 16; ++second) {
      happenings.push_back({Micros(second * 1000000LL), Kind::Edge, ""});
      Micros at = std::max(lineFree, Micros(second * 1000000LL + offset(random) * 1000LL));
      for (const std::string &sentence : Burst(receiver, second)) {
        const Micros end = at + static_cast<long>(sentence.size()) * character;
        if (end > start) {
          const std::size_t heard =
              at >= start ? 0 : static_cast<std::size_t>((start - at) / character + 1);
          if (heard < sentence.size()) {
            happenings.push_back({end, Kind::Block, sentence.substr(heard)});
            happenings.push_back({end + Micros(25000), Kind::Block, ""});
            happenings.push_back({end + quiet, Kind::Block, ""});
          }
        }
        at = lineFree = end;
      }
    }
    happenings.erase(std::remove_if(happenings.begin(), happenings.end(),
                                    [&](const Happening &h) { return h.at < start; }),
                     happenings.end());
    std::stable_sort(happenings.begin(), happenings.end(),
                     [](const Happening &a, const Happening &b) { return a.at < b.at; });
    return happenings;
  }

  // Starts at a random instant; onEdge runs at each edge with its UTC second.
  void StartAndPlay(const Receiver &receiver, std::mt19937 &random,
                    const std::function<void(std::time_t)> &onEdge) {
    std::uniform_int_distribution<long> instant(10000000, 12000000);
    const Micros start(instant(random));
    const std::vector<Happening> timeline = Timeline(receiver, start, random);
    serial->SetBaudRate(receiver.rate);
    now = start;
    Program().Cut(true);
    for (const Happening &happening : timeline) {
      now = std::max(now, happening.at);
      if (happening.kind == Kind::Edge)
        onEdge(Jan2030 + happening.at.count() / 1000000);
      else
        Program().ReceivedSerialData(
            TarvoFramework::ByteArray(happening.bytes.data(), happening.bytes.size()));
    }
  }

  static std::vector<Receiver> Receivers() {
    return {{TarvoFramework::ISerialPort::BR_4800, true},
            {TarvoFramework::ISerialPort::BR_9600, true},
            {TarvoFramework::ISerialPort::BR_4800, false}};
  }
  static constexpr int starts = 72;
};

TEST_F(FixwatchStartTest, APPSSettingAfterAnyStartIsOnTheRightSecond) {
  settings.SetSetTimeOnPPS(true);
  std::mt19937 random(159);
  for (const Receiver &receiver : Receivers()) {
    SCOPED_TRACE(Describe(receiver));
    int right = 0;
    for (int run = 0; run < starts; ++run) {
      Fresh();
      boost::optional<Micros> stored;
      auto samples =
          Program().sampleSubscriber.Subscribe([&](GPSEventSource &, const GPSSampleEvent &sample) {
            Program().HandleListenerEvent(sample);
            if (Program().GetPPSInfo().StoredTimeCounter().IsRunning())
              stored = now;
          });
      boost::optional<std::pair<std::time_t, long>> first; // the edge, the second it sets
      StartAndPlay(receiver, random, [&](std::time_t second) {
        if (!stored || first)
          return;
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - *stored);
        Program().GetPPSInfo().StoredTimeCounter().SetCount(static_cast<unsigned>(age.count()));
        timeval candidate{0, 0};
        if (Program().GetPPSInfo().Candidate(Steady(now), candidate))
          first.emplace(second, candidate.tv_sec);
      });
      ASSERT_TRUE(first) << "no setting after the start of run " << run;
      EXPECT_EQ(first->second, first->first) << "run " << run;
      right += first->second == first->first;
    }
    EXPECT_EQ(right, starts);
  }
}

TEST_F(FixwatchStartTest, ADateVerbAfterAnyStartIsToldTheRightSecond) {
  settings.SetDateVerb(date.Path() + " {yyyy}{mm}{dd}{HH}{MM}{SS}");
  std::mt19937 random(159);
  for (const Receiver &receiver : Receivers()) {
    SCOPED_TRACE(Describe(receiver));
    int right = 0;
    for (int run = 0; run < starts; ++run) {
      Fresh();
      std::filesystem::remove(date.Path() + ".calls");
      boost::optional<Micros> ran;
      auto samples =
          Program().sampleSubscriber.Subscribe([&](GPSEventSource &, const GPSSampleEvent &sample) {
            if (ran)
              return;
            const Micros fired = now;
            Program().SetTime(sample, Program().SampleArrival());
            if (!date.Calls().empty())
              ran = now;
            now = fired;
          });
      StartAndPlay(receiver, random, [](std::time_t) {});
      ASSERT_TRUE(ran) << "no setting after the start of run " << run;
      std::tm utc{};
      ASSERT_TRUE(strptime(date.Calls().front().c_str(), "%Y%m%d%H%M%S", &utc) != nullptr);
      const double told = static_cast<double>(timegm(&utc));
      EXPECT_EQ(told, std::floor(UTC(*ran))) << "run " << run;
      right += told == std::floor(UTC(*ran));
    }
    EXPECT_EQ(right, starts);
  }
}

TEST(AwaitPPS, MissingAndSilentValueFiles) {
  Brinewright::Testing::TempDir dir;
  EXPECT_EQ(AwaitPPS(dir.Path(), 7, 10, false), 2);
  EXPECT_EQ(Brinewright::Testing::ThrownText<std::invalid_argument>(
                [&] { AwaitPPS(dir.Path(), 7, 10, true); }),
            "Failed to open kernel resource " + dir.Path() +
                "/gpio7/value in AwaitPPS: No such file or directory");
  Brinewright::Testing::WriteFile(dir.File("gpio7/value"), "0\n");
  EXPECT_EQ(AwaitPPS(dir.Path(), 7, 10, false), 1);
  EXPECT_EQ(Brinewright::Testing::ThrownText<std::runtime_error>(
                [&] { AwaitPPS(dir.Path(), 7, 10, true); }),
            "Timeout (10 ms) in AwaitPPS: no PPS line transition detected");
  EXPECT_EQ(AwaitPPS(4000000000u, 10, false), 2);
}

// Steps of the wall clock move the simulated samples' time stamps with it, but not the
// once-a-second pace of the simulation.
TEST_F(FixwatchClockTest, WallClockStepsKeepThePeriods) {
  Program().GPSEventSource::Initialize();
  std::mutex samplesMutex;
  std::vector<timeval> times;
  auto connection =
      Program().sampleSubscriber.Subscribe([&](GPSEventSource &, const GPSSampleEvent &event) {
        std::lock_guard<std::mutex> guard(samplesMutex);
        times.push_back(event.GetTime());
      });
  auto count = [&] {
    std::lock_guard<std::mutex> guard(samplesMutex);
    return times.size();
  };
  Program().StartSimulation(10, 20, 1, 100, true);
  ASSERT_TRUE(WaitUntil([&] { return count() >= 2; }));
  TarvoFramework::SimulateWallClockStep(3600);
  const std::size_t before = count();
  ASSERT_TRUE(WaitUntil([&] { return count() >= before + 2; }, std::chrono::seconds(20)));
  TarvoFramework::SimulateWallClockStep(-7200);
  const std::size_t back = count();
  ASSERT_TRUE(WaitUntil([&] { return count() >= back + 2; }, std::chrono::seconds(20)));
  TarvoFramework::ClearSimulatedWallClockSteps();
  Program().GPSEventSource::Shutdown();
  std::lock_guard<std::mutex> guard(samplesMutex);
  EXPECT_GE(times[before + 1].tv_sec - times[before - 1].tv_sec, 3599);
  EXPECT_LE(times[back + 1].tv_sec - times[back - 1].tv_sec, -3599);
  for (const timeval &time : times)
    EXPECT_LT(std::min<long>(time.tv_usec, 1000000 - time.tv_usec), 200000) << "on the second";
}

} // namespace
