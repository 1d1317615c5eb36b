// Keeping the system and hardware clocks on GPS time: directly from samples, or by the PPS
// line with the time of the last sample.
#include "FixwatchLib/FixwatchProg.h"

#include "Log.h"

#include "TarvoFramework/values/Exception.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <chrono>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Brinewright {
namespace FixwatchLib {

using TarvoFramework::Logger;
using Tidings::GPSSampleEvent;

namespace {

// Every occurrence of the pattern in target.
void ReplaceAll(std::string &target, const std::string &replacement, const std::string &pattern) {
  for (std::string::size_type at = target.find(pattern); at != std::string::npos;
       at = target.find(pattern, at + replacement.size()))
    target.replace(at, pattern.size(), replacement);
}

std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return text;
}

// The time later by the given steady time; a negative one counts as none.
timeval Later(const timeval &time, TarvoFramework::StopWait::Clock::duration elapsed) {
  const long long micro = std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  const long long total = static_cast<long long>(time.tv_usec) + micro;
  return timeval{static_cast<std::time_t>(time.tv_sec + total / 1000000),
                 static_cast<suseconds_t>(total % 1000000)};
}

std::string ErrorText(int error) {
  return "error #" + std::to_string(error) + ": " + TarvoFramework::GetErrorDescription(error);
}

} // namespace

FixwatchProg::PPSInfo::PPSInfo()
    : storedTimeCounter(0, false), storedTime{0, 0}, storedArrival(), running(true) {}

void FixwatchProg::PPSInfo::StoreTimeForPPS(const timeval &time, TimePoint arrival) {
  boost::recursive_mutex::scoped_lock lock(mutex);
  storedTimeCounter.Reset(0, true);
  storedTime = time;
  storedArrival = arrival;
}

void FixwatchProg::PPSInfo::StoreTimeForPPS(const timeval &time) {
  StoreTimeForPPS(time, TarvoFramework::StopWait::Clock::now());
}

bool FixwatchProg::PPSInfo::Candidate(TimePoint edge, timeval &candidate) {
  boost::recursive_mutex::scoped_lock lock(mutex);
  if (!storedTimeCounter.IsRunning() || storedTimeCounter.GetCount() >= 1000)
    return false;
  // The sample may be stored after the next edge has passed (its burst ends at a quiet or at
  // the next second), so the edges are counted from when its second arrived, not from the
  // store: the sentence of second S arrives within S, and the k-th edge after it begins S + k.
  const auto since = edge - storedArrival;
  if (since <= TimePoint::duration::zero())
    return false;
  const auto second = std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(1));
  const long edges = static_cast<long>((since + second - TimePoint::duration(1)) / second);
  candidate = timeval{storedTime.tv_sec + edges, 0};
  return true;
}

bool FixwatchProg::PPSInfo::IsRunning() {
  boost::recursive_mutex::scoped_lock lock(mutex);
  return running;
}

void FixwatchProg::PPSInfo::StopRunning() {
  boost::recursive_mutex::scoped_lock lock(mutex);
  running = false;
}

std::string FixwatchProg::FormatDateVerb(const std::string &verb, std::time_t second) {
  std::tm utc{};
  gmtime_r(&second, &utc);
  const int hour12 = utc.tm_hour % 12 == 0 ? 12 : utc.tm_hour % 12;
  const std::string ampm = utc.tm_hour < 12 ? "AM" : "PM";
  std::string command = verb;
  ReplaceAll(command, Digits(utc.tm_year + 1900, 4), "{yyyy}");
  ReplaceAll(command, Digits((utc.tm_year + 1900) % 100, 2), "{yy}");
  ReplaceAll(command, Digits(utc.tm_mon + 1, 2), "{mm}");
  ReplaceAll(command, Digits(utc.tm_mday, 2), "{dd}");
  ReplaceAll(command, Digits(utc.tm_hour, 2), "{HH}");
  ReplaceAll(command, Digits(hour12, 2), "{hh}");
  ReplaceAll(command, Digits(utc.tm_min, 2), "{MM}");
  ReplaceAll(command, Digits(utc.tm_sec, 2), "{SS}");
  ReplaceAll(command, ampm, "{AMPM}");
  ReplaceAll(command, ampm, "{AM}");
  ReplaceAll(command, ampm, "{PM}");
  return command;
}

void FixwatchProg::HandleSetTimeWorker(const TimedItem &item) {
  try {
    if (!setTimeWorker.IsEmpty()) {
      LogLine(Logger::LT_WARNING,
              "Ignoring time setting because there are additional settings waiting");
      return;
    }
    SetTime(dynamic_cast<const GPSSampleEvent &>(*item.sample), item.arrival);
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, std::string("Setting the time failed: ") + e.what());
  } catch (...) {
    LogLine(Logger::LT_ERROR, "Setting the time failed: unknown exception");
  }
}

bool FixwatchProg::ClockSettingDue(const GPSSampleEvent &sample,
                                   const boost::optional<TimePoint> &arrival, timeval &fix) {
  double rms = 0;
  const double threshold = settings.GetRMSAccuracyThreshold();
  if (sample.GetRMSAccuracy(rms) && !(rms < threshold)) {
    std::ostringstream line;
    line << "RMS error level " << rms << " exceeds configured threshold " << threshold
         << ": sample will not be sent";
    LogLine(Logger::LT_WARNING, line.str());
    return false;
  }
  if (!sample.GetTime(fix) || !sample.HasGPS()) {
    LogLine(Logger::LT_WARNING,
            "Sample lacking GPS or time component: sample will not be distributed");
    return false;
  }
  // The sample's second is the one its first timed sentence arrived in: what has passed since
  // is still to come, or the clock would be set as late as the burst ended.
  if (arrival)
    fix = Later(fix, SteadyNow() - *arrival);
  timespec now{0, 0};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!settings.ShouldSetTime(now, timespec{fix.tv_sec, fix.tv_usec * 1000})) {
    LogLine(Logger::LT_DEBUG, "Time not set: insignificant time delta");
    return false;
  }
  return true;
}

void FixwatchProg::EnqueueClockSetting(const Item &sample,
                                       const boost::optional<TimePoint> &arrival) {
  timeval fix;
  if (ClockSettingDue(dynamic_cast<const GPSSampleEvent &>(*sample), arrival, fix))
    setTimeWorker.EnqueueWorkItem(TimedItem{sample, arrival}, false);
}

void FixwatchProg::SetTime(const GPSSampleEvent &sample,
                           const boost::optional<TimePoint> &arrival) {
  timeval fix;
  if (!ClockSettingDue(sample, arrival, fix))
    return;
  if (settings.GetDateSetDirectly()) {
    if (clockSetter(fix) != 0) {
      LogLine(Logger::LT_ERROR, "settimeofday() failed with " + ErrorText(errno));
      return;
    }
    LogLine(Logger::LT_INFO, "time of day was set directly");
    UpdateHWClock();
    return;
  }
  if (settings.GetDateVerb().empty()) {
    LogLine(Logger::LT_INFO, "Time not set: not method was configured");
    return;
  }
  std::time_t second = fix.tv_sec;
  if (arrival && fix.tv_usec != 0) {
    // The verb takes whole seconds: told at the turn of one, it runs in that second, and the
    // clock is only as late as the sentence came after its second began.
    if (!pause(std::chrono::microseconds(1000000 - fix.tv_usec)))
      return;
    ++second;
  }
  const std::string command = FormatDateVerb(settings.GetDateVerb(), second);
  LogLine(Logger::LT_INFO, "Executing formatted date verb '" + command + "'");
  const int status = shellRunner(command);
  if (status == -1) {
    // Two spaces: the established text joins "returned " and " error #".
    LogLine(Logger::LT_ERROR, "Date verb returned  " + ErrorText(errno));
    return;
  }
  if (status != 0) {
    LogLine(Logger::LT_ERROR, "Date verb returned " + std::to_string(status));
    return;
  }
  LogLine(Logger::LT_DEBUG, "Date verb returned successfully");
  UpdateHWClock();
}

void FixwatchProg::UpdateHWClock() {
  const std::string verb = settings.GetHardwareClockVerb();
  if (verb.empty()) {
    LogLine(Logger::LT_DEBUG, "Hardware clock verb was not configured");
    return;
  }
  {
    std::lock_guard<std::mutex> guard(hwClockMutex);
    if (!settings.ShouldSetHWClock(hwClockSetOnce, hwClockLastSet,
                                   TarvoFramework::GetSystemUpTimeSecondsDouble())) {
      LogLine(Logger::LT_DEBUG, "Hardware clock is not due to be set");
      return;
    }
  }
  LogLine(Logger::LT_INFO, "Executing hardware clock verb " + verb);
  const int status = shellRunner(verb);
  if (status == -1)
    LogLine(Logger::LT_ERROR, "Hardware clock verb returned " + ErrorText(errno));
  else if (status != 0)
    LogLine(Logger::LT_ERROR, "Hardware clock verb returned " + std::to_string(status));
}

void FixwatchProg::StartPPSThread() {
  if (!ppsThread)
    ppsThread.emplace([this] { PPSThread(); });
}

void FixwatchProg::StopPPSThread() {
  if (!ppsThread)
    return;
  ppsInfo.StopRunning();
  ppsThread->join();
  ppsThread.reset();
}

void FixwatchProg::PPSThread() {
  TarvoFramework::TimeCounter lastSet(0, false);
  TarvoFramework::TimeCounter outage(0, false);
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  while (ppsInfo.IsRunning() && !stop.Requested()) {
    if (PPSPass(lastSet, outage))
      continue;
    // A missing GPIO or a failing poll: try again within a minute, or stop when asked.
    for (int second = 0; second < 60 && ppsInfo.IsRunning(); ++second)
      if (!stop.SleepFor(std::chrono::seconds(1)))
        break;
  }
  LogLine(Logger::LT_INFO, "PPSThread existing");
}

// One wait for an edge; false when the wait failed other than by a time-out.
bool FixwatchProg::PPSPass(TarvoFramework::TimeCounter &lastSet,
                           TarvoFramework::TimeCounter &outage) {
  try {
    ppsWait();
    const TimePoint edge = SteadyNow();
    timeval candidate;
    bool clockSet = false;
    if (ppsInfo.Candidate(edge, candidate) &&
        (!lastSet.IsRunning() || lastSet.GetCount() >= 60000)) {
      // Restarted before the attempt, so that a failure also waits a minute.
      lastSet.Reset(0, true);
      if (clockSetter(candidate) != 0) {
        LogLine(Logger::LT_ERROR, "settimeofday() failed with " + ErrorText(errno));
      } else {
        LogLine(Logger::LT_INFO, "The system clock was successfuly set");
        clockSet = true;
      }
    }
    if (outage.IsRunning()) {
      LogLine(Logger::LT_INFO, "PPS detected");
      outage.Reset(0, false);
    }
    if (clockSet)
      UpdateHWClock();
    return true;
  } catch (const std::exception &e) {
    const std::string message = e.what();
    const bool timeout = boost::algorithm::istarts_with(message, "Timeout");
    if (!timeout || !outage.IsRunning() || outage.GetCount() > 59999)
      LogLine(Logger::LT_ERROR, "PPSThread: " + message);
    if (!timeout)
      return false;
    if (!outage.IsRunning())
      outage.Reset(0, true);
    return true;
  }
}

} // namespace FixwatchLib
} // namespace Brinewright
