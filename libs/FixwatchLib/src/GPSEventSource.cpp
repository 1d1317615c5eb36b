#include "FixwatchLib/GPSEventSource.h"

#include "Log.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>

namespace Brinewright {
namespace FixwatchLib {

using TarvoFramework::Logger;
using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;

const std::string GPSEventSource::NMEATime = "ZDA";
const std::string GPSEventSource::NMEALocation = "GGA";
const std::string GPSEventSource::NMEASpeed = "VTG";
const std::string GPSEventSource::NMEARecommendedMinimum = "RMC";
const std::string GPSEventSource::NMEAAccuracy = "GST";

namespace {

template <class T> std::string Text(const T &value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

using Clock = TarvoFramework::StopWait::Clock;

// The longest sentence NMEA 0183 allows, "$" and the line end included.
const unsigned LongestSentence = 82;

// The quiet that ends a burst: the listener's gap, the slack it gives a link's hand-over,
// and the line time of two of the longest sentences. Inside one second's output a receiver
// sends its sentences back to back; a link that hands the bytes over in transfers (a USB
// adapter: a sentence at a time, or what its latency timer gathered) leaves the line quiet
// only while it gathers the next transfer, so for at most the line time of one sentence,
// since every transfer ends at a line end or sooner. A quiet of twice that can therefore only
// follow a second's last sentence, even from a receiver that also pauses between sentences
// about as long as one takes (196 ms at 9600 baud and 8N1, 367 ms at 4800, with the gap of
// 25 ms). The sample may therefore come after the next second has begun: the clock is set
// from when its first timed sentence arrived, never from when the burst ended. A receiver
// that never pauses has its bursts ended by the new second instead.
Clock::duration Quiet(unsigned long bitsPerSecond, unsigned bitsPerCharacter,
                      const boost::posix_time::time_duration &gap) {
  const std::chrono::microseconds sentence(1000000ull * LongestSentence * bitsPerCharacter /
                                           std::max(bitsPerSecond, 1ul));
  return std::chrono::microseconds(gap.total_microseconds()) + 2 * sentence;
}

} // namespace

GPSEventSource::RepeatedErrorFilter::RepeatedErrorFilter()
    : clock([] { return std::time(nullptr); }) {}

void GPSEventSource::RepeatedErrorFilter::ReportError(Logger &logger, Logger::LogType type,
                                                      const std::string &text) {
  const std::time_t now = clock();
  Forget(now);
  const auto last = lastOccurrence.find(text);
  const bool quiet = last == lastOccurrence.end() || now - last->second >= 60;
  lastOccurrence[text] = now;
  if (quiet)
    Log(logger, type, text);
}

void GPSEventSource::RepeatedErrorFilter::Forget(std::time_t now) {
  if (now == lastSweep)
    return; // at most one sweep a second
  lastSweep = now;
  for (auto entry = lastOccurrence.begin(); entry != lastOccurrence.end();) {
    // A clock that stepped back would keep an entry for as long as the step.
    if (now - entry->second >= 60 || now < entry->second)
      entry = lastOccurrence.erase(entry);
    else
      ++entry;
  }
}

GPSEventSource::GPSEventSource(TarvoFramework::IObjectBroker &broker,
                               TarvoFramework::ISerialPort &port, unsigned maxString,
                               const boost::posix_time::time_duration &readTimeout,
                               const std::vector<unsigned> &baudRates, Logger &logger,
                               Logger &filterLogger)
    : objectBroker(broker), logger(logger), filterLogger(filterLogger), port(port),
      maxString(maxString), readTimeout(readTimeout),
      baudRateTracker(logger, port, baudRates), expectedFieldCounts{{NMEATime, 7},
                                                                    {NMEALocation, 15},
                                                                    {NMEASpeed, 10},
                                                                    {NMEARecommendedMinimum, 13},
                                                                    {NMEAAccuracy, 9}},
      parser(maxString), steadyClock([] { return Clock::now(); }),
      burstQuiet(Quiet(9600, 10, readTimeout)), onlineSemaphore(0, false) {
  try {
    burstQuiet = BurstQuiet();
  } catch (const std::exception &) {
    // A port that cannot tell its line yet: the first bytes will.
  }
  parserSentences = parser.SubscribeSentenceEvents(
      [this](NMEAParser &, const std::string &text, const NMEAParser::Fields &fields) {
        OnParsedSentence(text, fields);
      });
  parserErrors = parser.SubscribeErrorEvents([this](NMEAParser &, const std::string &text) {
    ++burst.errors;
    NoteParsingError(text);
  });
}

GPSEventSource::~GPSEventSource() {
  if (initialized && !shutDown)
    Shutdown();
}

void GPSEventSource::Initialize() {
  using namespace boost::placeholders;
  if (initialized)
    throw AlreadyInitialized();
  try {
    serialListener =
        boost::make_shared<TarvoFramework::SerialListener>(port, maxString, readTimeout, logger);
    // The listener's empty block comes when the quiet that ends the burst is due, so the burst
    // ends on its thread, at the one wake-up that quiet costs.
    serialConnection = serialListener->Subscribe(
        [this](TarvoFramework::SerialListener &listener, const TarvoFramework::ByteArray &block) {
          ReceivedSerialData(block);
          if (!block.empty())
            // In whole milliseconds, rounded up: the line's wait counts no finer.
            listener.QuietAfterBlock(boost::posix_time::milliseconds(
                std::chrono::ceil<std::chrono::milliseconds>(burstQuiet).count()));
        });
    cutConnection = serialListener->SubscribeCut(
        [this](TarvoFramework::SerialListener &, bool midRecord) { Cut(midRecord); });
    serialListener->Initialize();
    workerItemConnection = simulationWorker.SubscribeWorkItemProcessed(
        [this](TarvoFramework::QueueWorker<boost::shared_ptr<SimulationMode>> &,
               const boost::shared_ptr<SimulationMode> &mode) { OnSimulationWorkerItem(mode); });
    workerTimeoutConnection = simulationWorker.SubscribeReadTimeout(
        [this](TarvoFramework::QueueWorkerBase &) { OnSimulationWorkerTimeout(); });
    simulationWorker.Initialize();
    baudRateTracker.Initialize();
    onlineTrackerStop = false;
    onlineTracker = boost::make_shared<boost::thread>([this] { GPSOnlineTrackerBackground(); });
    initialized = true;
  } catch (...) {
    CleanUp();
    throw;
  }
}

void GPSEventSource::CleanUp() {
  if (onlineTracker) {
    onlineTrackerStop = true;
    onlineSemaphore.Post();
    onlineTracker->join();
    onlineTracker.reset();
  }
  workerItemConnection.reset();
  workerTimeoutConnection.reset();
  if (simulationWorker.IsInitialized() && !simulationWorker.IsShutdown())
    simulationWorker.Shutdown();
  serialConnection.reset();
  cutConnection.reset();
  if (serialListener) {
    serialListener->Shutdown();
    serialListener.reset();
  }
  baudRateTracker.Shutdown();
}

void GPSEventSource::Shutdown() {
  if (!initialized)
    throw NotInitialized();
  if (shutDown)
    return;
  shutDown = true;
  CleanUp();
}

void GPSEventSource::EndBurstIfQuiet(Clock::time_point now) {
  if (!quietWatch.armed || now < quietWatch.due)
    return;
  // A sentence cut by a quiet that long is not going to end.
  parser.Reset();
  EndBurst();
}

Clock::duration GPSEventSource::BurstQuiet() const {
  const unsigned dataBits = 5 + static_cast<unsigned>(port.GetCharSize()) / 0x10;
  const unsigned parityBits = port.GetParity() == TarvoFramework::ISerialPort::PAR_NONE ? 0 : 1;
  const unsigned stopBits = port.GetStopBits() == TarvoFramework::ISerialPort::SB_2 ? 2 : 1;
  return Quiet(TarvoFramework::ISerialPort::BaudRate2Num(port.GetBaudRate()),
               1 + dataBits + parityBits + stopBits, readTimeout);
}

void GPSEventSource::ReceivedSerialData(const TarvoFramework::ByteArray &block) {
  // A read ends anywhere, and the listener's empty block follows any pause longer than its
  // gap, after each sentence of a link that hands them over one at a time too: only the
  // content or a quiet of BurstQuiet ends a burst. Bytes after such a quiet begin a new one.
  const Clock::time_point now = steadyClock();
  EndBurstIfQuiet(now);
  blockArrival = now;
  if (block.empty())
    return;
  Log(filterLogger, Logger::LT_NOTICE,
      "ReceivedSerialData with " + std::to_string(block.size()) + " bytes");
  try {
    burstQuiet = BurstQuiet(); // the baud-rate search may have moved the line
  } catch (const std::exception &) {
    // The line went while its bytes were read: the last quiet known holds.
  }
  burst.received = true;
  parser.Feed(block);
  quietWatch.armed = true;
  quietWatch.due = now + burstQuiet;
}

void GPSEventSource::Cut(bool midRecord) {
  quietWatch.armed = false;
  parser.Reset();
  sentences.clear();
  burst = Burst{};
  // What follows is the rest of a burst whose start is gone: its sentences are read, but they
  // make no sample, up to where the next burst begins.
  burst.cut = midRecord;
  burst.received = midRecord;
}

namespace {

// The whole UTC second (hhmmss) of a sentence that carries the time in its first field, or
// nothing.
std::string WholeSecond(const NMEAParser::Fields &fields) {
  static const char *const timed[] = {"ZDA", "GGA", "RMC", "GST"};
  if (fields.size() < 2 || fields[0].size() != 5)
    return "";
  const std::string type = fields[0].substr(2);
  if (std::find(std::begin(timed), std::end(timed), type) == std::end(timed))
    return "";
  return fields[1].substr(0, fields[1].find('.'));
}

// One of the sentences a sample is made of, whether or not it is whole enough to be used.
bool SampleSentence(const NMEAParser::Fields &fields) {
  static const std::string types[] = {GPSEventSource::NMEATime, GPSEventSource::NMEAAccuracy,
                                      GPSEventSource::NMEALocation, GPSEventSource::NMEASpeed,
                                      GPSEventSource::NMEARecommendedMinimum};
  return !fields.empty() && fields[0].size() == 5 &&
         std::find(std::begin(types), std::end(types), fields[0].substr(2)) != std::end(types);
}

} // namespace

void GPSEventSource::OnParsedSentence(const std::string &text, const NMEAParser::Fields &fields) {
  const std::string second = WholeSecond(fields);
  if (!second.empty()) {
    // The receiver has moved on to its next second without a pause.
    if (!burst.second.empty() && second != burst.second)
      EndBurst();
    if (burst.second.empty())
      burst.timedArrival = blockArrival;
    burst.second = second;
  }
  burst.received = true;
  ++burst.sentences;
  burst.sampleSentences = burst.sampleSentences || SampleSentence(fields);
  ReceivedSentence(text, fields);
}

void GPSEventSource::EndBurst() {
  quietWatch.armed = false;
  if (!burst.received)
    return;
  const Burst ended = burst;
  burst = Burst{};
  if (ended.cut) {
    sentences.clear();
    Log(logger, Logger::LT_DEBUG, "No GPS event from a burst the line cut");
    return;
  }
  if (ended.sampleSentences) {
    EndTransmission(ended.second.empty() ? boost::optional<TimePoint>()
                                         : boost::optional<TimePoint>(ended.timedArrival));
  } else if (ended.sentences > 0) {
    // Satellites in view, their precision, the receiver's own: nothing a sample holds.
    sentences.clear();
    Log(logger, Logger::LT_DEBUG,
        "No GPS event from a burst without a ZDA, GST, GGA, VTG or RMC sentence");
  }
  if (ended.errors == 0 && ended.sentences > 0)
    baudRateTracker.NoteGoodSample();
  else
    baudRateTracker.NoteBadSample();
}

void GPSEventSource::NoteParsingError(const std::string &text) {
  Log(filterLogger, Logger::LT_ERROR, "Parsing error: " + text);
}

void GPSEventSource::ReceivedSentence(const std::string &text, const NMEAParser::Fields &fields) {
  try {
    Lock lock(firingMutex);
    nmeaSignal(*this, text);
  } catch (const std::exception &e) {
    Log(logger, Logger::LT_ERROR, std::string("NMEA data handler failed: ") + e.what());
  }
  lastSentence = Clock::now().time_since_epoch().count();
  if (!trackerOnline)
    onlineSemaphore.Post();

  std::string line =
      "ReceivedSentence '" + text + "' with " + std::to_string(fields.size()) + " tokens";
  if (fields.empty()) {
    line += " (empty, not stored)";
  } else if (fields[0].size() != 5) {
    line += " (header must be 5 characters long, not stored)";
  } else {
    const std::string type = fields[0].substr(2);
    const auto expected = expectedFieldCounts.find(type);
    if (expected != expectedFieldCounts.end() && expected->second != fields.size()) {
      line += " (token count not matching)";
    } else {
      sentences[type] = SentenceData{text, boost::make_shared<NMEAParser::Fields>(fields)};
      line += " (stored)";
    }
  }
  Log(logger, Logger::LT_NOTICE, line);
}

const NMEAParser::Fields *GPSEventSource::Stored(const std::string &type) const {
  const auto found = sentences.find(type);
  return found == sentences.end() ? nullptr : found->second.fields.get();
}

void GPSEventSource::EndTransmission(const boost::optional<TimePoint> &arrival) {
  {
    Lock lock(simulationLock);
    if (simulationMode.active) {
      sentences.clear();
      return;
    }
  }
  Tidings::GPSSampleEvent event(objectBroker);
  bool timeMissing = true;
  bool positionMissing = true;
  // Each group on its own: a field that does not convert costs only that group.
  const std::function<void()> groups[] = {
      [&] { AddTime(event, timeMissing); }, [&] { AddAccuracy(event); },
      [&] { AddLocation(event, positionMissing); }, [&] { AddSpeed(event); },
      [&] { AddRecommendedMinimum(event, timeMissing, positionMissing); }};
  for (const auto &group : groups) {
    try {
      group();
    } catch (const std::exception &e) {
      errorFilter.ReportError(logger, Logger::LT_WARNING, e.what());
    }
  }
  if (!sentences.empty()) {
    std::vector<std::string> texts;
    for (const auto &stored : sentences)
      texts.push_back(stored.second.sentence);
    event.SetSentences(texts);
    sentences.clear();
  }
  Log(logger, Logger::LT_NOTICE, "Formed GPS event " + event.Describe());
  try {
    Lock lock(firingMutex);
    firingArrival = arrival;
    struct Clear {
      boost::optional<TimePoint> &arrival;
      ~Clear() { arrival.reset(); }
    } clear{firingArrival};
    sampleSignal(*this, event);
  } catch (...) {
    // A subscriber's failure is its own; the next burst is handled as usual.
  }
}

void GPSEventSource::AddTime(Tidings::GPSSampleEvent &event, bool &timeMissing) {
  const NMEAParser::Fields *zda = Stored(NMEATime);
  if (!zda) {
    Log(logger, Logger::LT_DEBUG, "No time string present in NMEA sentence set");
    return;
  }
  timeval time;
  ConvertTime((*zda)[4], (*zda)[3], (*zda)[2], (*zda)[1], time, NMEATime);
  event.SetTime(time);
  timeMissing = false;
}

void GPSEventSource::AddAccuracy(Tidings::GPSSampleEvent &event) {
  const NMEAParser::Fields *gst = Stored(NMEAAccuracy);
  if (!gst) {
    Log(logger, Logger::LT_DEBUG, "No accuracy string present in NMEA sentence set");
    return;
  }
  double latitude = 0, longitude = 0, altitude = 0;
  DoCast((*gst)[6], latitude, "latitude standard deviation", NMEAAccuracy, true);
  DoCast((*gst)[7], longitude, "longitude standard deviation", NMEAAccuracy, true);
  DoCast((*gst)[8], altitude, "altitude standard deviation", NMEAAccuracy, true);
  event.SetRMSAccuracy(RMS(latitude, longitude, altitude));
}

void GPSEventSource::AddLocation(Tidings::GPSSampleEvent &event, bool &positionMissing) {
  const NMEAParser::Fields *gga = Stored(NMEALocation);
  if (!gga) {
    Log(logger, Logger::LT_DEBUG, "No location string present in NMEA sentence set");
    return;
  }
  const NMEAParser::Fields &f = *gga;
  int quality = 0;
  DoCast(f[6], quality, "GPS quality type", NMEALocation, true);
  if (quality != 1 && quality != 2) {
    Log(logger, Logger::LT_WARNING,
        "Location quality value " + std::to_string(quality) + " is not sufficient");
    return;
  }
  double latitude = 0, longitude = 0;
  if (!GetLatLon(NMEALocation, f[2], f[3], f[4], f[5], latitude, longitude))
    return;
  unsigned satellites = 0;
  DoCast(f[7], satellites, "number of satellites", NMEALocation, true);
  const bool valid = f[10] == "M" && f[12] == "M";
  double altitude = 0;
  DoCast(f[9], altitude, "antenna altitude", NMEALocation, true);
  if (!valid)
    return;
  event.SetGPS(latitude, longitude, satellites);
  event.SetElevation(altitude);
  positionMissing = false;
}

void GPSEventSource::AddSpeed(Tidings::GPSSampleEvent &event) {
  const NMEAParser::Fields *vtg = Stored(NMEASpeed);
  if (!vtg) {
    Log(logger, Logger::LT_DEBUG, "No speed string present in NMEA sentence set");
    return;
  }
  const NMEAParser::Fields &f = *vtg;
  if (f[2] != "T" || f[4] != "M" || f[6] != "N" || f[8] != "K") {
    Log(logger, Logger::LT_WARNING,
        "One or more sentinel characters (TMNK) are not in the "
        "designated locations in speed sentence");
    return;
  }
  if (f[9] != "A" && f[9] != "D") {
    Log(logger, Logger::LT_WARNING, "Speed mode indicator '" + f[9] + "' is not supported");
    return;
  }
  double degreesTrue = 0, degreesMagnetic = 0, knots = 0, kmh = 0;
  DoCast(f[1], degreesTrue, "course degrees true", NMEASpeed, true);
  DoCast(f[3], degreesMagnetic, "course degrees magnetic", NMEASpeed, true);
  DoCast(f[5], knots, "speed in knots", NMEASpeed, true);
  DoCast(f[7], kmh, "speed in km/h", NMEASpeed, true);
  event.SetCourse(degreesTrue, degreesMagnetic, knots, kmh);
}

void GPSEventSource::AddRecommendedMinimum(Tidings::GPSSampleEvent &event, bool timeMissing,
                                           bool positionMissing) {
  const NMEAParser::Fields *rmc = Stored(NMEARecommendedMinimum);
  if (!rmc)
    return;
  const NMEAParser::Fields &f = *rmc;
  const std::string &type = NMEARecommendedMinimum;
  if (f[2] != "A")
    Log(logger, Logger::LT_WARNING, type + " sentence reports a navigation receiver warning");
  if (f[12].size() != 1 || std::string("ADEMS").find(f[12]) == std::string::npos) {
    Log(logger, Logger::LT_WARNING,
        type + " sentence reports invalid mode indicator (" + f[12] + ")");
    return;
  }
  if (f[2] != "A")
    return;
  double latitude = 0, longitude = 0;
  if (!GetLatLon(type, f[3], f[4], f[5], f[6], latitude, longitude))
    return;
  timeval time;
  ConvertTime(f[9], f[1], time, type);
  double declination = 0;
  DoCast(f[10], declination, "magnetic declination", type, true);
  if (f[11] == "W") {
    declination = -declination;
  } else if (f[11] != "E") {
    Log(logger, Logger::LT_WARNING, "Invalid magnetic declination hemisphere (" + f[11] + ")");
    return;
  }
  if (timeMissing)
    event.SetTime(time);
  if (positionMissing)
    event.SetGPS(latitude, longitude, 1);
  event.SetMagneticDeclination(declination);
}

bool GPSEventSource::GetLatLon(const std::string &type, const std::string &latitudeText,
                               const std::string &latitudeSide, const std::string &longitudeText,
                               const std::string &longitudeSide, double &latitude,
                               double &longitude) {
  return Coordinate(type, latitudeText, latitudeSide, "latitude", "N", "S", latitude) &&
         Coordinate(type, longitudeText, longitudeSide, "longitude", "E", "W", longitude);
}

bool GPSEventSource::Coordinate(const std::string &type, const std::string &text,
                                const std::string &side, const std::string &what,
                                const char *positive, const char *negative, double &result) {
  DoCast(text, result, what, type, true);
  result = ConvertPositionValue(result);
  if (side == negative) {
    result = -result;
  } else if (side != positive) {
    Log(logger, Logger::LT_WARNING,
        type + ": hemisphere indication '" + side + "' is invalid for " + what);
    return false;
  }
  return true;
}

double GPSEventSource::ConvertPositionValue(double value) {
  const double magnitude = std::fabs(value);
  const double whole = std::floor(magnitude);
  const double degrees = std::floor(whole / 100);
  const double minutes = std::fmod(whole, 100) + (magnitude - whole);
  const double result = (value < 0 ? -1 : 1) * (degrees + minutes / 60);
  if (logger.LogEnabled(Logger::LT_DEBUG))
    Log(logger, Logger::LT_DEBUG, "ConvertPositionValue " + Text(value) + " ==> " + Text(result));
  return result;
}

} // namespace FixwatchLib
} // namespace Brinewright
