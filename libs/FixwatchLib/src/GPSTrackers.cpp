// The baud-rate search and the online tracker of the GPS event source.
#include "FixwatchLib/GPSEventSource.h"

#include "Log.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/stop/StopWait.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <algorithm>
#include <typeinfo>

namespace Brinewright {
namespace FixwatchLib {

using TarvoFramework::ISerialPort;
using TarvoFramework::Logger;

GPSEventSource::BaudRateTracker::BaudRateTracker(Logger &logger, ISerialPort &port,
                                                 const std::vector<unsigned> &baudRates)
    : logger(logger), port(port), baudRates(baudRates), semaphore(0, false),
      solid(baudRates.empty()) {}

GPSEventSource::BaudRateTracker::~BaudRateTracker() {
  Shutdown();
}

void GPSEventSource::BaudRateTracker::LogLine(Logger::LogType type, const std::string &text) {
  Log(logger, type, text);
}

void GPSEventSource::BaudRateTracker::Initialize() {
  if (baudRates.empty())
    return;
  LogLine(Logger::LT_WARNING, "Trying " +
                                  std::to_string(ISerialPort::BaudRate2Num(port.GetBaudRate())) +
                                  " baud for GPS ...");
  thread = boost::thread([this] { Background(); });
}

void GPSEventSource::BaudRateTracker::NoteGoodSample() {
  boost::unique_lock<BaudRateTracker> lock(*this);
  if (solid)
    return;
  LogLine(Logger::LT_NOTICE, "- received a good GPS sample");
  if (++goodCount >= 2) {
    LogLine(Logger::LT_NOTICE, "GPS baud rate confirmed at " +
                                   std::to_string(ISerialPort::BaudRate2Num(port.GetBaudRate())) +
                                   " baud");
    solid = true;
    goodCount = badCount = 0;
  }
  semaphore.Post();
}

void GPSEventSource::BaudRateTracker::NoteBadSample() {
  boost::unique_lock<BaudRateTracker> lock(*this);
  if (solid)
    return;
  LogLine(Logger::LT_NOTICE, "- received a bad GPS sample");
  ++badCount;
  semaphore.Post();
}

bool GPSEventSource::BaudRateTracker::BaudRateSolid() {
  boost::unique_lock<BaudRateTracker> lock(*this);
  return solid;
}

void GPSEventSource::BaudRateTracker::Shutdown() {
  if (baudRates.empty())
    return;
  {
    boost::unique_lock<BaudRateTracker> lock(*this);
    stop = true;
  }
  semaphore.Post();
  if (thread.joinable() && thread.get_id() != boost::this_thread::get_id())
    thread.join();
}

void GPSEventSource::BaudRateTracker::StepToNextRate() {
  const unsigned current = ISerialPort::BaudRate2Num(port.GetBaudRate());
  auto next = std::find(baudRates.begin(), baudRates.end(), current);
  if (next == baudRates.end() || ++next == baudRates.end())
    next = baudRates.begin();
  LogLine(Logger::LT_DEBUG, "Trying " + std::to_string(*next) + " baud for GPS ...");
  port.SetBaudRate(ISerialPort::NumToBaudRate(*next));
  port.FlushAll();
}

void GPSEventSource::BaudRateTracker::Background() {
  boost::unique_lock<BaudRateTracker> lock(*this);
  LogLine(Logger::LT_NOTICE, "GPS baud rate tracker starting");
  double lastNotice = TarvoFramework::GetSystemUpTimeSecondsDouble() - 60;
  while (!stop && !solid) {
    const double now = TarvoFramework::GetSystemUpTimeSecondsDouble();
    if (now - lastNotice >= 60) {
      LogLine(Logger::LT_WARNING, "Trying baud rates for GPS");
      lastNotice = now;
    }
    lock.unlock();
    bool noted = false;
    try {
      noted = TarvoFramework::StopWait::Process().AcquireFor(semaphore,
                                                             std::chrono::milliseconds(6000));
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, std::string("GPS baud rate tracker wait failed: ") + e.what());
    }
    lock.lock();
    if (!noted)
      LogLine(Logger::LT_DEBUG, "- nothing received from GPS port");
    // The program's stop ends the tracker as its owner's does.
    if (stop || solid || TarvoFramework::StopWait::Process().Requested())
      break;
    if (noted && badCount <= 2)
      continue;
    goodCount = badCount = 0;
    try {
      StepToNextRate();
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) +
                                    " while adjusting baud rate: " + e.what());
    }
  }
  LogLine(Logger::LT_NOTICE, "GPS baud rate tracker exiting");
}

void GPSEventSource::GPSOnlineTrackerBackground() {
  Log(logger, Logger::LT_INFO, "Background GPS online tracker started");
  bool known = false;
  bool online = false;
  using Clock = TarvoFramework::StopWait::Clock;
  const std::chrono::milliseconds silence(12000);
  while (!onlineTrackerStop) {
    // While online, sentences are not posted (one each would wake the tracker a few times a
    // second): it wakes when the silence is due after the last sentence it knows of, and finds
    // a later one or none.
    const bool watching = known && online;
    const auto silentAt = [&] {
      return Clock::time_point(Clock::duration(lastSentence)) + silence;
    };
    bool arrived = false;
    try {
      const auto wait = watching ? std::chrono::ceil<std::chrono::milliseconds>(
                                       std::max(silentAt() - Clock::now(), Clock::duration::zero()))
                                 : std::chrono::milliseconds(known ? 60000 : 12000);
      arrived = TarvoFramework::StopWait::Process().AcquireFor(onlineSemaphore, wait);
    } catch (const std::exception &e) {
      Log(logger, Logger::LT_ERROR, std::string("GPS online tracker wait failed: ") + e.what());
    }
    if (onlineTrackerStop || TarvoFramework::StopWait::Process().Requested())
      break; // the program's stop ends the tracker as its owner's does
    if (watching && (arrived || Clock::now() < silentAt()))
      continue;
    if (watching)
      arrived = false;
    Log(logger, Logger::LT_INFO,
        arrived ? "System GPS is now online" : "System GPS is now offline");
    try {
      boost::unique_lock<TarvoFramework::ILockableConcept> lock(firingMutex);
      statusSignal(*this, arrived);
    } catch (const std::exception &e) {
      Log(logger, Logger::LT_ERROR, std::string("GPS status handler failed: ") + e.what());
    }
    known = true;
    online = arrived;
    trackerOnline = online;
  }
  Log(logger, Logger::LT_INFO, "Background GPS online tracker thread exiting");
}

} // namespace FixwatchLib
} // namespace Brinewright
