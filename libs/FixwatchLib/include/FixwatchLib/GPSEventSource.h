#pragma once

#include "FixwatchLib/GPSConversions.h"
#include "FixwatchLib/NMEAParser.h"

#include "Tidings/events/GPSSampleEvent.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/geography/Geodetic.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace FixwatchLib {

// The GPS data path: reads the receiver's port, parses the bytes into NMEA sentences as they
// arrive, groups the sentences into bursts and builds one GPS sample per burst from its ZDA,
// GST, GGA, VTG and RMC sentences. A burst ends when a sentence carries another UTC second
// than the burst in progress (so a receiver that never pauses still gives one sample per
// second), or when the line has been quiet longer than one second's output can leave it at
// the line's rate (BurstQuiet): never at the listener's own gap, which a link that hands the
// bytes over a sentence at a time leaves after every sentence. A burst without any of the five
// sentences (a GSA, GSV or PGRME alone) makes no sample. Also finds the receiver's baud rate,
// tells whether the GPS is online, and can replace the receiver by a simulated vessel sailing
// a circle.
//
// Threads and locks. The serial listener's thread does all the parsing (the parser, the
// stored sentences and the burst are its own) and fires samples and NMEA data; the quiet
// worker ends a burst that the line left quiet, inside the listener's firing mutex so that it
// never runs beside a delivery; the online tracker fires the status; the simulation worker
// fires simulated samples; the baud-rate tracker steps the port. Locks:
// - the firing mutex is held while any of the three signals fires and while a slot is
//   connected, so that samples, NMEA data and status reach the slots one at a time;
// - the simulation lock guards the simulation mode;
// - the baud-rate tracker's own lock guards its counts, held by its thread while it steps;
// - the quiet watch's mutex guards when the burst in progress ends; it is taken inside the
//   listener's firing mutex, never around it.
// Each of the first three is taken alone: the simulation lock is released before a simulated
// sample fires, and the listener reports a burst to the tracker after its sample has fired.
// Slots must not call Shutdown.
class GPSEventSource {
public:
  typedef boost::signals2::signal<void(GPSEventSource &, const Tidings::GPSSampleEvent &)>
      SampleSignal;
  typedef boost::signals2::signal<void(GPSEventSource &, const std::string &)> NMEASignal;
  typedef boost::signals2::signal<void(GPSEventSource &, bool)> StatusSignal;

  static const std::string NMEATime;
  static const std::string NMEALocation;
  static const std::string NMEASpeed;
  static const std::string NMEARecommendedMinimum;
  static const std::string NMEAAccuracy;

  class AlreadyInitialized : public std::logic_error {
  public:
    AlreadyInitialized() : std::logic_error("This class instance was already initialized") {}
  };
  class NotInitialized : public std::logic_error {
  public:
    NotInitialized() : std::logic_error("This class instance has not been initialized") {}
  };

  // Steps the port through the configured baud rates until two clean blocks arrive at one
  // rate, then stops for good. With an empty list it never searches.
  class BaudRateTracker : public TarvoFramework::LockableConceptMutex {
  public:
    BaudRateTracker(TarvoFramework::Logger &logger, TarvoFramework::ISerialPort &port,
                    const std::vector<unsigned> &baudRates);
    ~BaudRateTracker() override;

    void Initialize();
    void NoteGoodSample();
    void NoteBadSample();
    bool BaudRateSolid();
    // Wakes the thread and waits for it.
    void Shutdown();

  private:
    void Background();
    void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);
    void StepToNextRate();

    TarvoFramework::Logger &logger;
    TarvoFramework::ISerialPort &port;
    const std::vector<unsigned> baudRates;
    TarvoFramework::Semaphore semaphore;
    bool stop = false;
    bool solid;
    int badCount = 0;
    int goodCount = 0;
    boost::thread thread;
  };

  // A simulated vessel on a circle at constant speed; a plain value.
  struct SimulationMode {
    // Inactive, invalid centre, start time now.
    SimulationMode();
    SimulationMode(const TarvoFramework::Geodetic::Location &centre, double speedKnots,
                   double radiusMetres, bool clockwise, double startAngle);

    double GetAngle(double elapsedSeconds) const;
    double GetAngle() const;
    TarvoFramework::Geodetic::Location GetPosition(double elapsedSeconds) const;
    TarvoFramework::Geodetic::Location GetPosition() const;

    bool active;
    TarvoFramework::Geodetic::Location centre;
    double speed;  // knots
    double radius; // metres
    bool clockwise;
    double startTime; // system up-time, seconds
    double startAngle;

  private:
    bool Sails(double elapsedSeconds) const;
    double Elapsed() const;
  };

  // Adopts queued simulation modes and, while simulating, wakes on every whole second.
  class SimulationWorker : public TarvoFramework::QueueWorker<boost::shared_ptr<SimulationMode>> {
  public:
    SimulationWorker();
    ~SimulationWorker() override;
    std::atomic<bool> simulating{false};

  protected:
    int DetermineReadTimeout() override;
  };

  // Writes a text again only after it has been absent for 60 seconds. The texts hold the
  // offending values, so a text absent that long is forgotten.
  class RepeatedErrorFilter {
  public:
    typedef std::function<std::time_t()> Clock;
    RepeatedErrorFilter();
    void ReportError(TarvoFramework::Logger &logger, TarvoFramework::Logger::LogType type,
                     const std::string &text);
    // Test seam: the seconds clock the filter reads (time() by default).
    void SetClock(const Clock &clock) { this->clock = clock; }
    // The texts it still remembers.
    std::size_t Remembered() const { return lastOccurrence.size(); }

  private:
    void Forget(std::time_t now);

    Clock clock;
    std::map<std::string, std::time_t> lastOccurrence;
    std::time_t lastSweep = 0;
  };

  GPSEventSource(TarvoFramework::IObjectBroker &broker, TarvoFramework::ISerialPort &port,
                 unsigned maxString, const boost::posix_time::time_duration &readTimeout,
                 const std::vector<unsigned> &baudRates, TarvoFramework::Logger &logger,
                 TarvoFramework::Logger &filterLogger);
  virtual ~GPSEventSource();
  GPSEventSource(const GPSEventSource &) = delete;
  GPSEventSource &operator=(const GPSEventSource &) = delete;

  // Not virtual: in Fixwatch's program Initialize() is the event transceiver's, and the
  // program calls this one by its name.
  void Initialize();
  virtual void Shutdown();

  // The centre must be a real position: NaN or infinity is refused with the range messages.
  void StartSimulation(double latitude, double longitude, double speedKnots, double radiusMetres,
                       bool clockwise);
  void StopSimulation();
  // std::invalid_argument "Latitude (<value>) is out of range" (or Longitude) for a centre
  // outside the globe, NaN and infinity included.
  static void CheckSimulationCentre(double latitude, double longitude);

  // The parsing steps, run on the serial listener's thread (public for tests that feed
  // blocks directly).
  void ReceivedSerialData(const TarvoFramework::ByteArray &block);
  // The line was cut (the listener's cut signal): the burst in progress is dropped, never
  // joined to the next; with midRecord what follows up to the next burst makes no sample.
  void Cut(bool midRecord);

  RepeatedErrorFilter &ErrorFilter() { return errorFilter; }

  typedef TarvoFramework::StopWait::Clock::time_point TimePoint;
  // The steady clock of the source: when bytes arrive and when the quiet that ends a burst
  // is due; the program times its clock setting on it too. The steady clock unless a test
  // sets another.
  typedef std::function<TimePoint()> SteadyClock;
  // Test seam: set it before Initialize, or feed the blocks by hand without the threads.
  void SetSteadyClock(const SteadyClock &clock) { steadyClock = clock; }
  TimePoint SteadyNow() const { return steadyClock(); }

  // Inside a slot of the GPS sample signal: when the first timed sentence of the sample's
  // burst arrived, on the steady clock; none for a simulated sample or a burst without a
  // timed sentence. A sample's time is the second of that sentence, so this is the moment the
  // clock can be reckoned from, however late the burst ended.
  boost::optional<TimePoint> SampleArrival() const { return firingArrival; }

private:
  TarvoFramework::LockableConceptMutex firingMutex;
  SampleSignal sampleSignal;
  NMEASignal nmeaSignal;
  StatusSignal statusSignal;

public:
  TarvoFramework::SignalSubscriber<SampleSignal> sampleSubscriber{sampleSignal, firingMutex};
  TarvoFramework::SignalSubscriber<NMEASignal> nmeaSubscriber{nmeaSignal, firingMutex};
  TarvoFramework::SignalSubscriber<StatusSignal> statusSubscriber{statusSignal, firingMutex};

protected:
  TarvoFramework::IObjectBroker &objectBroker;
  TarvoFramework::Logger &logger;
  TarvoFramework::Logger &filterLogger;

private:
  struct SentenceData {
    std::string sentence;
    boost::shared_ptr<NMEAParser::Fields> fields;
  };

  // What the burst in progress has brought so far.
  struct Burst {
    bool received = false;
    unsigned sentences = 0;
    unsigned errors = 0;
    bool sampleSentences = false; // one of the five a sample is made of came
    std::string second; // the whole UTC second (hhmmss) its sentences carry, once one does
    TarvoFramework::StopWait::Clock::time_point timedArrival; // of the first that carried it
    bool cut = false; // its start was cut off: it makes no sample
  };

  // When the burst in progress ends if no byte comes before; the listener's thread's (or the
  // feeding test's).
  struct QuietWatch {
    bool armed = false; // a burst is in progress
    TarvoFramework::StopWait::Clock::time_point due;
  };

  // The quiet after the last bytes that ends the burst in progress, from the line as it is
  // set now (its rate and character frame) and the listener's gap.
  TarvoFramework::StopWait::Clock::duration BurstQuiet() const;
  void OnParsedSentence(const std::string &text, const NMEAParser::Fields &fields);
  void EndBurst();
  // Ends the burst in progress when the line has been quiet for BurstQuiet at now.
  void EndBurstIfQuiet(TarvoFramework::StopWait::Clock::time_point now);
  void ReceivedSentence(const std::string &text, const NMEAParser::Fields &fields);
  void EndTransmission(const boost::optional<TimePoint> &arrival);
  void AddTime(Tidings::GPSSampleEvent &event, bool &timeMissing);
  void AddAccuracy(Tidings::GPSSampleEvent &event);
  void AddLocation(Tidings::GPSSampleEvent &event, bool &positionMissing);
  void AddSpeed(Tidings::GPSSampleEvent &event);
  void AddRecommendedMinimum(Tidings::GPSSampleEvent &event, bool timeMissing,
                             bool positionMissing);
  const NMEAParser::Fields *Stored(const std::string &type) const;
  bool GetLatLon(const std::string &type, const std::string &latitudeText,
                 const std::string &latitudeSide, const std::string &longitudeText,
                 const std::string &longitudeSide, double &latitude, double &longitude);
  // One coordinate in degrees, negated on the negative side.
  bool Coordinate(const std::string &type, const std::string &text, const std::string &side,
                  const std::string &what, const char *positive, const char *negative,
                  double &result);
  double ConvertPositionValue(double value);
  void NoteParsingError(const std::string &text);
  void GPSOnlineTrackerBackground();
  void OnSimulationWorkerItem(const boost::shared_ptr<SimulationMode> &mode);
  void OnSimulationWorkerTimeout();
  void CleanUp();

  TarvoFramework::ISerialPort &port;
  const unsigned maxString;
  const boost::posix_time::time_duration readTimeout;
  TarvoFramework::SignalConnection serialConnection;
  TarvoFramework::SignalConnection cutConnection;
  boost::shared_ptr<TarvoFramework::SerialListener> serialListener;
  bool initialized = false;
  bool shutDown = false;
  BaudRateTracker baudRateTracker;
  std::map<std::string, SentenceData> sentences;
  std::map<std::string, unsigned> expectedFieldCounts;
  RepeatedErrorFilter errorFilter;
  // Fed every block as it arrives: it keeps only the unfinished sentence, at most maxString
  // characters, so neither a long burst nor an endless stream grows the memory.
  NMEAParser parser;
  NMEAParser::Connection parserSentences;
  NMEAParser::Connection parserErrors;
  Burst burst;
  SteadyClock steadyClock;
  TimePoint blockArrival;                   // of the block being parsed
  boost::optional<TimePoint> firingArrival; // under the firing mutex, while a sample fires
  TarvoFramework::StopWait::Clock::duration burstQuiet; // as the line was at its last bytes
  QuietWatch quietWatch;

  TarvoFramework::LockableConceptMutex simulationLock;
  SimulationMode simulationMode;
  SimulationWorker simulationWorker;
  TarvoFramework::SignalConnection workerItemConnection;
  TarvoFramework::SignalConnection workerTimeoutConnection;

  TarvoFramework::Semaphore onlineSemaphore;
  std::atomic<bool> onlineTrackerStop{false};
  // The online tracker is posted for a sentence only while it does not hold the GPS online;
  // while online it looks at when the last sentence came (steady clock ticks).
  std::atomic<bool> trackerOnline{false};
  std::atomic<TarvoFramework::StopWait::Clock::rep> lastSentence{0};
  boost::shared_ptr<boost::thread> onlineTracker;
};

} // namespace FixwatchLib
} // namespace Brinewright
