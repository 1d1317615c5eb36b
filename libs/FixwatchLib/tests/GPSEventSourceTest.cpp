// The event source reading a scripted GPS receiver on a pseudo-terminal.
#include "FixwatchLib/GPSEventSource.h"
#include "FixwatchLib/NMEAChecksum.h"

#include "TarvoTesting/TestBroker.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/FilterLogger.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include "TarvoTesting/FramerFeeds.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

using namespace Brinewright;
using namespace Brinewright::Testing;
using FixwatchLib::GPSEventSource;
using FixwatchLib::NMEASentence;
using TarvoFramework::Logger;
using Tidings::GPSSampleEvent;

namespace {

const std::string Zda = "GPZDA,201530.25,04,07,2014,00,00";
const std::string Gst = "GPGST,201530.00,1.0,0.5,0.5,45.0,1.0,2.0,2.0";
const std::string Gga = "GPGGA,201530.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
const std::string Vtg = "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A";
const std::string Rmc = "GPRMC,201530.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,1.5,W,A";
const std::string Gsa = "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1";
const std::string Gsv1 = "GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45";
const std::string Gsv2 = "GPGSV,2,2,08,15,32,122,44,17,05,045,38,24,64,201,47,25,11,176,40";
const std::string Rme = "PGRME,15.0,M,45.0,M,25.0,M";

std::string Burst(const std::vector<std::string> &bodies) {
  std::string bytes;
  for (const std::string &body : bodies)
    bytes += NMEASentence(body);
  return bytes;
}

std::string Text(const std::string &body) {
  return NMEASentence(body).substr(1, body.size() + 3);
}

class GPSEventSourceTest : public ::testing::Test {
protected:
  // A clock for the error filter is set before the listener runs, which reads it.
  void Start(unsigned maxString = 1000,
             const GPSEventSource::RepeatedErrorFilter::Clock &filterClock = {}) {
    Construct(maxString);
    if (filterClock)
      source->ErrorFilter().SetClock(filterClock);
    source->Initialize();
    started = true;
    // Every opening may fall inside a burst: the one under way makes no sample, and the tests'
    // bursts, of another second, begin after it.
    gps.Send(NMEASentence("GPGST,235959.00,1.0,0.5,0.5,45.0,1.0,2.0,2.0"));
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> guard(mutex);
      return !sentences.empty();
    }));
    std::lock_guard<std::mutex> guard(mutex);
    sentences.clear();
  }

  // The source without its threads: the test hands it the listener's blocks itself.
  void Construct(unsigned maxString) {
    TarvoFramework::SerialPortSettings settings;
    settings.SetPortName(gps.DevicePath().c_str());
    port = settings.CreatePort(logger);
    source = std::make_unique<GPSEventSource>(broker, *port, maxString,
                                              boost::posix_time::milliseconds(25),
                                              std::vector<unsigned>{}, logger, quiet);
    samples =
        source->sampleSubscriber.Subscribe([this](GPSEventSource &, const GPSSampleEvent &event) {
          std::lock_guard<std::mutex> guard(mutex);
          events.push_back(event);
        });
    statuses = source->statusSubscriber.Subscribe([this](GPSEventSource &, bool online) {
      std::lock_guard<std::mutex> guard(mutex);
      status.push_back(online);
    });
    nmea = source->nmeaSubscriber.Subscribe([this](GPSEventSource &, const std::string &text) {
      std::lock_guard<std::mutex> guard(mutex);
      sentences.push_back(text);
    });
  }

  void TearDown() override {
    if (started)
      source->Shutdown();
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> guard(mutex);
    return events.size();
  }
  bool WaitForEvents(std::size_t n) {
    return WaitUntil([&] { return Count() >= n; });
  }
  GPSSampleEvent Event(std::size_t i) {
    std::lock_guard<std::mutex> guard(mutex);
    return events.at(i);
  }
  std::vector<bool> Status() {
    std::lock_guard<std::mutex> guard(mutex);
    return status;
  }

  // Sentence lists travel through the ORB's sequences: an initialised broker.
  TarvoFramework::IObjectBroker &broker = Tidings::Testing::TestBroker();
  PtyInstrument gps;
  RecordingLogger logger;
  TarvoFramework::FilterLogger quiet{logger, Logger::LT_WARNING};
  boost::shared_ptr<TarvoFramework::ISerialPort> port;
  std::unique_ptr<GPSEventSource> source;
  std::mutex mutex;
  std::vector<GPSSampleEvent> events;
  std::vector<bool> status;
  std::vector<std::string> sentences;
  TarvoFramework::SignalConnection samples;
  TarvoFramework::SignalConnection statuses;
  TarvoFramework::SignalConnection nmea;
  bool started = false;
};

TEST_F(GPSEventSourceTest, OneBurstGivesOneEventFromAllFiveSentences) {
  Start();
  gps.Send(Burst({Zda, Gst, Gga, Vtg, Rmc}));
  ASSERT_TRUE(WaitForEvents(1)) << logger.Dump();
  const GPSSampleEvent event = Event(0);
  const timeval time = event.GetTime();
  EXPECT_EQ(time.tv_sec, 1404505800 - 10800 + 9930); // 2014-07-04 20:15:30 UTC
  EXPECT_EQ(time.tv_usec, 250000);
  EXPECT_NEAR(event.GetLatitude(), 48.1173, 1e-9);
  EXPECT_NEAR(event.GetLongitude(), 11.516666666, 1e-8);
  EXPECT_EQ(event.GetNumSatellites(), 8u);
  EXPECT_DOUBLE_EQ(event.GetElevation(), 545.4);
  EXPECT_DOUBLE_EQ(event.GetRMSAccuracy(), std::sqrt(3.0));
  double degreesTrue, degreesMagnetic, knots, kmh;
  event.GetCourse(degreesTrue, degreesMagnetic, knots, kmh);
  EXPECT_DOUBLE_EQ(degreesTrue, 54.7);
  EXPECT_DOUBLE_EQ(degreesMagnetic, 34.4);
  EXPECT_DOUBLE_EQ(knots, 5.5);
  EXPECT_DOUBLE_EQ(kmh, 10.2);
  EXPECT_DOUBLE_EQ(event.GetMagneticDeclination(), -1.5);
  std::vector<std::string> sentences;
  event.GetSentences(sentences);
  EXPECT_EQ(sentences,
            (std::vector<std::string>{Text(Gga), Text(Gst), Text(Rmc), Text(Vtg), Text(Zda)}));
  EXPECT_FALSE(event.GetSimulated());
  EXPECT_EQ(Count(), 1u);
}

// One second of a receiver's output: time, position and course.
std::string Second(int second) {
  const std::string hhmmss = "2015" + std::to_string(second);
  return Burst({"GPZDA," + hhmmss + ".25,04,07,2014,00,00",
                "GPGGA," + hhmmss + ".00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", Vtg});
}

TarvoFramework::ByteArray Bytes(const std::string &text) {
  return TarvoFramework::ByteArray(text.data(), text.size());
}

const long Second30 = 1404505800 - 10800 + 9930; // 2014-07-04 20:15:30 UTC

std::vector<long> SampleSeconds(const std::vector<GPSSampleEvent> &events) {
  std::vector<long> seconds;
  for (const GPSSampleEvent &event : events)
    seconds.push_back(event.HasTime() ? event.GetTime().tv_sec : 0);
  return seconds;
}

// A receiver that never pauses fills every read: its seconds still come one sample each.
TEST_F(GPSEventSourceTest, AStreamWithoutPauseGivesOneSamplePerSecond) {
  const unsigned maxString = 100;
  Construct(maxString);
  std::string stream;
  for (int second = 30; second < 35; ++second)
    stream += Second(second);
  for (std::size_t at = 0; at + maxString <= stream.size(); at += maxString)
    source->ReceivedSerialData(Bytes(stream.substr(at, maxString)));
  EXPECT_EQ(SampleSeconds(events),
            (std::vector<long>{Second30, Second30 + 1, Second30 + 2, Second30 + 3}));
  for (const GPSSampleEvent &event : events) {
    std::vector<std::string> texts;
    event.GetSentences(texts);
    EXPECT_EQ(texts.size(), 3u) << "each sample from the sentences of its own second";
    EXPECT_TRUE(event.HasGPS());
  }
}

// One second of a receiver's output with every sentence a sample takes, in the order of a
// receiver that also reports its satellites and its own estimate of the error.
std::vector<std::string> FullSecondSentences(int second) {
  const std::string hhmmss = "2015" + std::to_string(second);
  return {
      NMEASentence("GPRMC," + hhmmss + ".00,A,4807.038,N,01131.000,E,022.4,084.4,230394,1.5,W,A"),
      NMEASentence("GPGGA," + hhmmss + ".00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
      NMEASentence(Gsa),
      NMEASentence(Gsv1),
      NMEASentence(Gsv2),
      NMEASentence("GPZDA," + hhmmss + ".25,04,07,2014,00,00"),
      NMEASentence("GPGST," + hhmmss + ".00,1.0,0.5,0.5,45.0,1.0,2.0,2.0"),
      NMEASentence(Vtg),
      NMEASentence(Rme)};
}

std::string FullSecond(int second) {
  std::string bytes;
  for (const std::string &sentence : FullSecondSentences(second))
    bytes += sentence;
  return bytes;
}

// Each sample whole, every value and the sentences it came from, without the moment it was made.
std::vector<std::string> Samples(const std::vector<GPSSampleEvent> &events) {
  std::vector<std::string> samples;
  for (const GPSSampleEvent &event : events) {
    const std::string text = event.Describe();
    samples.push_back(text.substr(text.find("> ") + 2));
  }
  return samples;
}

class GPSEventSourceQuietTest : public GPSEventSourceTest {
protected:
  // The source without its threads, on a quiet clock of the test's own.
  void Construct(unsigned maxString) {
    GPSEventSourceTest::Construct(maxString);
    source->SetSteadyClock([this] { return now; });
  }

  // A read as the listener hands it over: after the line time of its bytes at 9600 baud and
  // 8N1 (the quiet a link that hands them over at once leaves before them), or, for an empty
  // one, after the listener's gap.
  void Deliver(const std::string &read) {
    now += read.empty() ? std::chrono::microseconds(25000)
                        : std::chrono::microseconds(read.size() * 10 * 1000000 / 9600);
    source->ReceivedSerialData(Bytes(read));
  }
  // The line quiet for that long, and the listener's empty block at its end.
  void Quiet(std::chrono::milliseconds quiet) {
    now += quiet;
    source->ReceivedSerialData(TarvoFramework::ByteArray());
  }

  TarvoFramework::StopWait::Clock::time_point now{std::chrono::hours(1)};
};

// However the bytes arrive, the same sentences and the same whole samples come out: a burst
// ends at the quiet after a second's output or where the next second begins, never where a
// read ends nor at the listener's own quiet, which a link that hands the sentences over one at
// a time, or 15 bytes at a time, leaves inside every second.
TEST_F(GPSEventSourceQuietTest, FourFeedsGiveTheSentencesAndSamplesOfTheBursts) {
  const unsigned maxString = 100;
  const std::vector<std::string> bursts{FullSecond(30), FullSecond(31), FullSecond(32)};
  Construct(maxString);
  for (const std::string &burst : bursts) {
    Deliver(burst);
    Quiet(std::chrono::seconds(1));
  }
  const std::vector<std::string> expectedSentences = sentences;
  const std::vector<std::string> expectedSamples = Samples(events);
  ASSERT_EQ(SampleSeconds(events), (std::vector<long>{Second30, Second30 + 1, Second30 + 2}));
  for (const GPSSampleEvent &event : events) {
    EXPECT_TRUE(event.HasGPS() && event.HasElevation() && event.HasRMSAccuracy() &&
                event.HasCourse() && event.HasMagneticDeclination())
        << event.Describe();
    EXPECT_EQ(event.GetNumSatellites(), 8u);
    std::vector<std::string> texts;
    event.GetSentences(texts);
    EXPECT_EQ(texts.size(), 8u) << "each kind once, the later GSV in place of the first";
  }

  const std::string garbage("\x00\xfe$GPZ\r\n$GPZDA,*4A\xff,", 20);
  std::vector<FramerFeed> feeds = FramerFeedsWithPauses(bursts, garbage, maxString);
  feeds.push_back(PartPerReadFeed("OneSentencePerRead", bursts, "\r\n"));
  feeds.push_back(BackToBackFeed(bursts, 7));
  feeds.push_back(RecordPerTransferFeed(bursts, "\r\n"));
  feeds.push_back(AdapterTransferFeed(bursts));
  // The receiver pausing in the middle of every sentence, and after each burst: each read is
  // short, so the line goes quiet after each.
  FramerFeed insideSentences{"PauseInsideEverySentence", {}};
  for (const std::string &burst : bursts) {
    std::string read;
    for (std::size_t start = 0, end; (end = burst.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::size_t half = start + (end - start) / 2;
      insideSentences.reads.push_back(read + burst.substr(start, half - start));
      insideSentences.reads.push_back("");
      read = burst.substr(half, end + 1 - half);
    }
    insideSentences.reads.push_back(read);
    insideSentences.reads.push_back("");
  }
  feeds.push_back(insideSentences);
  for (const FramerFeed &feed : feeds) {
    SCOPED_TRACE(feed.name);
    events.clear();
    sentences.clear();
    for (const std::string &read : feed.reads)
      Deliver(read);
    Quiet(std::chrono::seconds(1));
    EXPECT_EQ(sentences, expectedSentences);
    EXPECT_EQ(Samples(events), expectedSamples);
  }
}

// A burst the line cuts (gone and back, or opened in the middle of it) makes no sample, and
// nothing of it joins the next burst's sample (a hang-up before the quiet ended a burst drops it
// too: it cannot tell a whole burst from one cut between sentences); a burst cut by the next one's
// start, with no cut of the line, gives at most a sample of its own second.
TEST_F(GPSEventSourceQuietTest, ABurstTheLineCutsMakesNoSample) {
  const std::vector<std::string> bursts{FullSecond(30), FullSecond(31), FullSecond(32)};
  Construct(100);
  for (const std::string &burst : bursts) {
    Deliver(burst);
    Quiet(std::chrono::seconds(1));
  }
  const std::vector<std::string> expected = Samples(events);
  ASSERT_EQ(expected.size(), 3u);
  // Inside the first sentence, after two, and in the satellites before the burst's ZDA.
  for (std::size_t cutAt : {std::size_t(1), std::size_t(150), std::size_t(250)}) {
    for (const FramerFeed &feed : CutRecordFeedsInPieces(bursts, 1, cutAt)) {
      SCOPED_TRACE(feed.name + " at " + std::to_string(cutAt));
      events.clear();
      // The receiver pauses after each burst's last sentence, and the quiet ends the burst.
      const std::string last = NMEASentence(Rme);
      std::string delivered;
      PlayFeed(
          feed,
          [&](const std::string &read) {
            Deliver(read);
            delivered += read;
            if (delivered.size() >= last.size() &&
                delivered.compare(delivered.size() - last.size(), last.size(), last) == 0)
              Quiet(std::chrono::seconds(1));
          },
          [&](bool midRecord) { source->Cut(midRecord); });
      Quiet(std::chrono::seconds(1));
      const std::vector<std::string> samples = Samples(events);
      if (feed.name.rfind("CutNextRecordBegins", 0) == 0) {
        ASSERT_GE(samples.size(), 2u);
        EXPECT_EQ(samples.front(), expected[0]);
        EXPECT_EQ(samples.back(), expected[2]);
        // What came of the cut burst holds its own second's sentences alone.
        if (samples.size() == 3) {
          EXPECT_NE(samples[1].find("201531."), std::string::npos) << samples[1];
          EXPECT_EQ(samples[1].find("201532."), std::string::npos) << samples[1];
        }
      } else {
        EXPECT_EQ(samples, AllBut(expected, 1));
      }
    }
  }
}

// A quiet ends a burst once it is longer than a second's output can leave at the line's rate,
// and soon after. Sentence by sentence, each in the line time of about 70 characters (70 ms at
// 9600 baud, 140 ms at 4800), with one longer pause: the second is cut in two only by a pause
// longer than two sentences take on the line.
TEST_F(GPSEventSourceQuietTest, TheQuietThatEndsABurstFollowsTheLinesRate) {
  using std::chrono::milliseconds;
  using TarvoFramework::ISerialPort;
  struct Case {
    ISerialPort::BaudRate rate;
    milliseconds sentence;
    milliseconds pause;
    std::size_t samples;
  };
  const Case cases[] = {{ISerialPort::BR_9600, milliseconds(70), milliseconds(150), 1},
                        {ISerialPort::BR_9600, milliseconds(70), milliseconds(250), 2},
                        {ISerialPort::BR_4800, milliseconds(140), milliseconds(300), 1},
                        {ISerialPort::BR_4800, milliseconds(140), milliseconds(400), 2}};
  Construct(1000);
  const std::vector<std::string> second = FullSecondSentences(30);
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(ISerialPort::BaudRate2Num(c.rate)) + " baud, a pause of " +
                 std::to_string(c.pause.count()) + " ms");
    port->SetBaudRate(c.rate);
    events.clear();
    for (std::size_t i = 0; i < second.size(); ++i) {
      const auto delivered = now + (i == 3 ? c.pause : c.sentence);
      now = delivered;
      source->ReceivedSerialData(Bytes(second[i]));
      Quiet(milliseconds(25)); // the listener's empty block after each
      now = delivered;
    }
    EXPECT_EQ(Count(), c.samples - 1) << "the last part ends only at the quiet after it";
    Quiet(std::chrono::seconds(1));
    EXPECT_EQ(Count(), c.samples);
  }
  // At 9600 baud and 8N1 the end comes 196 ms after the last bytes: the listener's gap and
  // the line time of two sentences of 82 characters.
  port->SetBaudRate(ISerialPort::BR_9600);
  events.clear();
  Deliver(FullSecond(31));
  Quiet(milliseconds(195));
  EXPECT_EQ(Count(), 0u);
  Quiet(milliseconds(1));
  EXPECT_EQ(Count(), 1u);
}

// Sentences that hold no time, position or course (satellites, precision, the receiver's own
// error estimate) make no sample, however they come; their text still goes out as NMEA data.
TEST_F(GPSEventSourceQuietTest, ABurstOfSatelliteSentencesAloneMakesNoSample) {
  Construct(1000);
  for (const std::string &body : {Gsa, Gsv1, Gsv2, Rme}) {
    Deliver(NMEASentence(body));
    Quiet(std::chrono::seconds(1));
  }
  Deliver(Burst({Gsa, Gsv1, Rme}));
  Quiet(std::chrono::seconds(1));
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(sentences.size(), 7u);
  EXPECT_TRUE(logger.Contains(
      Logger::LT_DEBUG, "No GPS event from a burst without a ZDA, GST, GGA, VTG or RMC sentence"));
  // Nothing of them is kept for the next sample.
  Deliver(Burst({Zda, Gga}));
  Quiet(std::chrono::seconds(1));
  ASSERT_EQ(Count(), 1u);
  std::vector<std::string> texts;
  Event(0).GetSentences(texts);
  EXPECT_EQ(texts, (std::vector<std::string>{Text(Gga), Text(Zda)}));
}

TEST_F(GPSEventSourceTest, WithoutZDAAndAFixTheRMCGivesTimeAndPosition) {
  Start();
  const std::string noFix = "GPGGA,120000.00,4807.038,S,01131.000,W,0,08,0.9,545.4,M,46.9,M,,";
  const std::string south = "GPRMC,201530.00,A,4807.038,S,01131.000,W,022.4,084.4,230394,,E,A";
  const std::string rmc = "GPRMC,120000.50,A,4807.038,S,01131.000,W,022.4,084.4,230394,2.0,E,D";
  gps.Send(Burst({noFix, rmc}));
  ASSERT_TRUE(WaitForEvents(1)) << logger.Dump();
  const GPSSampleEvent event = Event(0);
  EXPECT_EQ(event.GetTime().tv_sec, 3920184000); // 23 March 2094, 12:00 UTC
  EXPECT_EQ(event.GetTime().tv_usec, 500000);
  EXPECT_NEAR(event.GetLatitude(), -48.1173, 1e-9);
  EXPECT_NEAR(event.GetLongitude(), -11.516666666, 1e-8);
  EXPECT_EQ(event.GetNumSatellites(), 1u);
  EXPECT_FALSE(event.HasElevation());
  EXPECT_DOUBLE_EQ(event.GetMagneticDeclination(), 2.0);
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING, "Location quality value 0 is not sufficient"));

  // An RMC whose variation does not convert gives nothing at all.
  gps.Send(Burst({south}));
  ASSERT_TRUE(WaitForEvents(2)) << logger.Dump();
  EXPECT_FALSE(Event(1).HasTime());
  EXPECT_FALSE(Event(1).HasGPS());
  EXPECT_TRUE(logger.Contains(Logger::LT_WARNING,
                              "Failed to convert magnetic declination value \"\" to d in RMC"));
}

TEST_F(GPSEventSourceTest, ARepeatedConversionErrorIsLoggedOncePerQuietMinute) {
  std::atomic<std::time_t> now{1000};
  Start(1000, [&] { return now.load(); });
  const std::string bad = "GPGST,201530.00,1.0,0.5,0.5,45.0,x,2.0,2.0";
  const std::string text = "Failed to convert latitude standard deviation value \"x\" to d in GST";
  for (int second = 0; second < 3; ++second) {
    gps.Send(Burst({bad}));
    ASSERT_TRUE(WaitForEvents(second + 1));
    now += 30;
  }
  EXPECT_EQ(logger.Count(text), 1u); // seen at 1000, 1030, 1060: never quiet for a minute
  now += 60;
  gps.Send(Burst({bad}));
  ASSERT_TRUE(WaitForEvents(4));
  EXPECT_EQ(logger.Count(text), 2u);
}

// Every distinct bad value makes a text of its own: the filter forgets a text that has been
// absent for its minute, and one that came back within it is still held back.
TEST(RepeatedErrorFilterTest, TextsAbsentForAMinuteAreForgotten) {
  Testing::RecordingLogger log;
  std::time_t now = 5000;
  GPSEventSource::RepeatedErrorFilter filter;
  filter.SetClock([&] { return now; });
  for (int value = 0; value < 1000; ++value)
    filter.ReportError(log, Logger::LT_WARNING, "bad value [" + std::to_string(value) + "]");
  EXPECT_EQ(filter.Remembered(), 1000u);
  now += 30;
  filter.ReportError(log, Logger::LT_WARNING, "bad value [7]");
  now += 31;
  filter.ReportError(log, Logger::LT_WARNING, "bad value [1000]");
  EXPECT_EQ(filter.Remembered(), 2u); // 7 (30 s ago) and 1000
  filter.ReportError(log, Logger::LT_WARNING, "bad value [7]");
  EXPECT_EQ(log.Count("bad value [7]"), 1u);
  EXPECT_EQ(log.Lines().size(), 1001u);
}

TEST_F(GPSEventSourceTest, ABurstLongerThanTheReadSizeIsParsedAsOne) {
  Start(80);                                  // the longest sentence fits, the burst does not
  gps.Send(Burst({Zda, Gst, Gga, Vtg, Rmc})); // read as full blocks and a shorter last one
  ASSERT_TRUE(WaitForEvents(1)) << logger.Dump();
  std::vector<std::string> sentences;
  Event(0).GetSentences(sentences);
  EXPECT_EQ(sentences.size(), 5u);
  EXPECT_TRUE(Event(0).HasCourse());
  WaitUntil([&] { return Count() > 1; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Count(), 1u);
}

TEST_F(GPSEventSourceTest, WrongFieldCountsAndUnknownTypes) {
  Start();
  const std::string shortGga = "GPGGA,201530.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,";
  const std::string gsv = "GPGSV,3,1,11,03,03,111,00";
  gps.Send(Burst({shortGga, gsv}));
  ASSERT_TRUE(WaitForEvents(1));
  EXPECT_FALSE(Event(0).HasGPS());
  std::vector<std::string> sentences;
  Event(0).GetSentences(sentences);
  EXPECT_EQ(sentences, std::vector<std::string>{Text(gsv)});
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "with 14 tokens (token count not matching)"));
}

TEST_F(GPSEventSourceTest, ParsingErrorsGoToTheQuietLogger) {
  Start();
  gps.Send("$GPZDA,1*00\r\n");
  ASSERT_TRUE(WaitUntil([&] {
    return logger.Contains(Logger::LT_ERROR, "Parsing error: Checksum is not matching");
  }));
  EXPECT_EQ(Count(), 0u);
}

TEST_F(GPSEventSourceTest, SimulationReplacesTheReceiver) {
  Start();
  EXPECT_THROW(source->StartSimulation(std::numeric_limits<double>::quiet_NaN(), 0, 1, 100, true),
               std::invalid_argument);
  source->StartSimulation(10, 20, 2, 100, true);
  ASSERT_TRUE(WaitForEvents(1));
  gps.Send(Burst({Zda, Gga}));
  ASSERT_TRUE(WaitForEvents(3));
  for (std::size_t i = 0; i < 3; ++i) {
    const GPSSampleEvent event = Event(i);
    EXPECT_TRUE(event.GetSimulated());
    EXPECT_EQ(event.GetNumSatellites(), 5u);
    EXPECT_EQ(event.GetElevation(), 0);
    double degreesTrue, degreesMagnetic, knots, kmh;
    event.GetCourse(degreesTrue, degreesMagnetic, knots, kmh);
    EXPECT_EQ(knots, 2);
    EXPECT_DOUBLE_EQ(kmh, 2 * 1.852);
    const long usec = event.GetTime().tv_usec;
    EXPECT_LT(std::min(usec, 1000000 - usec), 200000) << "on the second";
  }
  auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  EXPECT_NEAR(seconds(Event(2).GetTime()) - seconds(Event(1).GetTime()), 1, 0.2);
  EXPECT_TRUE(logger.Contains(Logger::LT_NOTICE, "ReceivedSentence '" + Text(Zda)));

  source->StopSimulation();
  // Bursts of one second a second apart, as a receiver sends them: the line goes quiet
  // between them for longer than one second's output leaves it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        gps.Send(Burst({Zda}));
        std::lock_guard<std::mutex> guard(mutex);
        return !events.back().GetSimulated();
      },
      std::chrono::seconds(30), std::chrono::seconds(1)));
}

TEST_F(GPSEventSourceTest, LifecycleErrors) {
  TarvoFramework::SerialPortSettings settings;
  settings.SetPortName(gps.DevicePath().c_str());
  port = settings.CreatePort(logger);
  GPSEventSource idle(broker, *port, 100, boost::posix_time::milliseconds(25), {}, logger, quiet);
  EXPECT_EQ(ThrownText<std::logic_error>([&] { idle.Shutdown(); }),
            "This class instance has not been initialized");
  idle.Initialize();
  EXPECT_EQ(ThrownText<std::logic_error>([&] { idle.Initialize(); }),
            "This class instance was already initialized");
  idle.Shutdown();
  idle.Shutdown();
}

// Twelve seconds of silence make the GPS offline; the next sentence brings it back at once.
TEST_F(GPSEventSourceTest, OnlineAndOfflineAnnouncements) {
  Start();
  gps.Send(Burst({Zda}));
  ASSERT_TRUE(WaitUntil([&] { return Status() == std::vector<bool>{true}; }));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Status() == std::vector<bool>{true, false};
      },
      std::chrono::seconds(20)));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "System GPS is now offline"));
  gps.Send(Burst({Zda}));
  ASSERT_TRUE(WaitUntil([&] { return Status() == std::vector<bool>{true, false, true}; }));
}

} // namespace
