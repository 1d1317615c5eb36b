#include "TarvoFramework/serial/SerialListener.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/LineMachine.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/lock_types.hpp>

#include <iostream>

namespace Brinewright {
namespace TarvoFramework {

// The pause after a failed read or wait before the next try.
const boost::posix_time::time_duration SerialListener::FailurePause = boost::posix_time::seconds(1);

namespace {

// A zero block size or gap would make the thread spin without ever waiting.
void CheckListenerSettings(unsigned int maxReadSize, const boost::posix_time::time_duration &gap) {
  if (maxReadSize == 0)
    throw std::invalid_argument("SerialListener: maxReadSize must be at least 1");
  if (gap.is_special() || gap <= boost::posix_time::time_duration(0, 0, 0, 0))
    throw std::invalid_argument("SerialListener: the intercharacter gap must be a positive "
                                "duration, not " +
                                boost::posix_time::to_simple_string(gap));
}

} // namespace

SerialListener::SerialListener(ISerialPort &port, const SerialListenerSettings &settings)
    : SerialListener(port, settings.GetMaxReadSize(), settings.GetIntercharacterGapTimeout()) {}

SerialListener::SerialListener(ISerialPort &port, unsigned int maxReadSize,
                               boost::posix_time::time_duration intercharacterGap)
    : dataSignal(SafeDelivery{this}), lineSignal(SafeDelivery{this}), cutSignal(SafeDelivery{this}),
      port(port), maxReadSize(maxReadSize), intercharacterGap(intercharacterGap),
      recovery(port, nullptr) {
  CheckListenerSettings(maxReadSize, intercharacterGap);
}

SerialListener::SerialListener(ISerialPort &port, const SerialListenerSettings &settings,
                               Logger &logger)
    : SerialListener(port, settings.GetMaxReadSize(), settings.GetIntercharacterGapTimeout(),
                     logger) {}

SerialListener::SerialListener(ISerialPort &port, unsigned int maxReadSize,
                               boost::posix_time::time_duration intercharacterGap, Logger &logger)
    : dataSignal(SafeDelivery{this}), lineSignal(SafeDelivery{this}), cutSignal(SafeDelivery{this}),
      port(port), maxReadSize(maxReadSize), intercharacterGap(intercharacterGap), logger(&logger),
      recovery(port, &logger) {
  CheckListenerSettings(maxReadSize, intercharacterGap);
}

SerialListener::~SerialListener() {
  Shutdown();
}

boost::shared_ptr<boost::signals2::scoped_connection>
SerialListener::Subscribe(const DataSignal::slot_type &slot) {
  return GenericSubscribe(dataSignal, slot);
}

boost::shared_ptr<boost::signals2::scoped_connection>
SerialListener::SubscribeLine(const LineSignal::slot_type &slot) {
  return GenericSubscribe(lineSignal, slot);
}

boost::shared_ptr<boost::signals2::scoped_connection>
SerialListener::SubscribeCut(const CutSignal::slot_type &slot) {
  return GenericSubscribe(cutSignal, slot);
}

std::string SerialListener::LineFault() const {
  return recovery.Fault();
}

bool SerialListener::ReopenNow() {
  if (!recovery.InEpisode())
    return true;
  if (!recovery.Reopen())
    return false;
  // The listener may be in its pause: let it look at the new line now.
  boost::mutex::scoped_lock guard(stateMutex);
  wakeRequest = true;
  stopSignalled.notify_all();
  return true;
}

void SerialListener::Initialize() {
  boost::mutex::scoped_lock guard(stateMutex);
  if (thread || shutDown)
    throw AlreadyInitialized("This object instance was already initialized");
  thread.reset(new boost::thread(boost::ref(*this)));
}

void SerialListener::Shutdown() {
  boost::shared_ptr<boost::thread> running;
  {
    boost::mutex::scoped_lock guard(stateMutex);
    if (!thread || shutDown)
      return;
    stopRequest = true;
    stopSignalled.notify_all();
    // The idle wait polls this beside the line: it ends now, not at the line's next byte.
    wake.Wake();
    // A subscriber asking for a shutdown cannot wait for its own thread.
    if (thread->get_id() == boost::this_thread::get_id())
      return;
    running = thread;
  }
  running->join();
  boost::mutex::scoped_lock guard(stateMutex);
  shutDown = true;
  thread.reset();
}

void SerialListener::QuietAfterBlock(const boost::posix_time::time_duration &quiet) {
  if (quiet != ISerialPort::TimeSpan_Infinite &&
      (quiet.is_special() || quiet <= boost::posix_time::time_duration(0, 0, 0, 0)))
    throw std::invalid_argument("SerialListener: the quiet after a block must be positive, not " +
                                boost::posix_time::to_simple_string(quiet));
  quietAfter = quiet;
}

ILockableConcept &SerialListener::FiringMutex() {
  return firingMutex;
}

bool SerialListener::StopRequested() {
  boost::mutex::scoped_lock guard(stateMutex);
  return stopRequest;
}

void SerialListener::PauseAfterFailure() {
  boost::mutex::scoped_lock guard(stateMutex);
  const boost::system_time until = boost::get_system_time() + FailurePause;
  while (!stopRequest)
    // allowed-wait: the listener's pause after a failure, ended by its owner's Shutdown
    if (!stopSignalled.timed_wait(guard, until))
      return;
}

void SerialListener::PauseFor(const boost::posix_time::time_duration &length) {
  boost::mutex::scoped_lock guard(stateMutex);
  const boost::system_time until = boost::get_system_time() + length;
  while (!stopRequest && !wakeRequest)
    // allowed-wait: the listener's reopen pause, ended by its owner's Shutdown and bounded by the
    // back-off
    if (!stopSignalled.timed_wait(guard, until))
      break;
  wakeRequest = false;
}

void SerialListener::AnnounceLine(const std::string &fault) {
  boost::unique_lock<ILockableConcept> firing(firingMutex);
  lineSignal(*this, fault);
}

void SerialListener::AnnounceCut(bool midRecord) {
  boost::unique_lock<ILockableConcept> firing(firingMutex);
  cutSignal(*this, midRecord);
}

void SerialListener::Deliver(const ByteArray &block) {
  boost::unique_lock<ILockableConcept> firing(firingMutex);
  dataSignal(*this, block);
}

void SerialListener::LogFailure(const std::string &text) {
  const std::string line = "SerialListener on " + port.GetPortName() + ": " + text;
  if (logger == nullptr) {
    std::cerr << line << std::endl;
    return;
  }
  Logger::Locked log(*logger);
  log->errorStream << line << std::endl;
}

void SerialListener::LogNotice(const std::string &text) {
  const std::string line = "SerialListener on " + port.GetPortName() + ": " + text;
  if (logger == nullptr) {
    std::cerr << line << std::endl;
    return;
  }
  Logger::Locked log(*logger);
  log->noticeStream << line << std::endl;
}

void SerialListener::operator()() {
  bool hadData = false;
  // The gap after data (or after a reopening) ends a record; otherwise the line is idle and
  // only its next byte, a hang-up or the stop ends the wait.
  boost::posix_time::time_duration wait = ISerialPort::TimeSpan_Infinite;
  std::string lastFailure; // a failure repeating every pass is logged once
  // Every opening is a cut: whatever the link's timing, the first bytes after it may be the rest
  // of a record that began before it, and only the content can tell where the next one starts.
  AnnounceCut(true);
  while (!StopRequested()) {
    ByteArray block;
    bool readable = true;
    bool hungUp = false;
    std::string failure;
    try {
      if (wait == ISerialPort::TimeSpan_Infinite) {
        bool woken = false;
        readable = port.WaitReadableOrWoken(wait, wake, woken);
        if (woken && !readable)
          continue; // the loop's test sees the stop
      } else {
        bool writeable = false;
        port.WaitForPortState(wait, readable, writeable, false);
      }
      // What the line holds, at once: the gap that ends a burst is the next wait's, so a
      // record costs one wake-up for its bytes and one for the quiet after it.
      if (readable)
        port.ReadImmediate(block, maxReadSize, nullptr);
    } catch (const std::exception &e) {
      if (!port.IsOpen()) {
        LogNotice("the port is closed; the listener stops");
        return;
      }
      failure = e.what();
      hungUp = SerialLineRecovery::IsHangUp(e);
    }
    // Readable yet empty: the line has hung up, and would be readable again at once.
    if (failure.empty() && readable && block.empty()) {
      failure = "readable but no bytes";
      hungUp = true;
    }

    if (!block.empty() || hadData) {
      quietAfter = intercharacterGap;
      Deliver(block);
      // A block that ended a record has no empty block after it.
      hadData = !block.empty() && quietAfter != ISerialPort::TimeSpan_Infinite;
    }
    if (hungUp) {
      // What the framers hold of the old line is cut off, whether or not the episode is new.
      AnnounceCut(false);
      if (recovery.HungUp(failure))
        AnnounceLine(recovery.Fault());
      // The hung-up line is not read again: each read would only fail once more.
      do {
        PauseFor(recovery.UntilNextAttempt());
        if (StopRequested())
          return;
        if (!port.IsOpen()) {
          LogNotice("the port is closed; the listener stops");
          return;
        }
      } while (!recovery.Reopen());
      AnnounceCut(true);
      // One short pass confirms that the new line serves, so that its drivers hear it is back.
      wait = intercharacterGap;
      continue;
    }
    if (failure.empty()) {
      if (recovery.Served())
        AnnounceLine(std::string());
      lastFailure.clear();
      wait = hadData ? quietAfter : ISerialPort::TimeSpan_Infinite;
      continue;
    }
    if (failure != lastFailure)
      LogFailure("reading failed, retrying: " + failure);
    lastFailure = failure;
    PauseAfterFailure();
  }
}

boost::shared_ptr<boost::signals2::scoped_connection> FollowCuts(SerialListener &listener,
                                                                 LineMachine &lines) {
  return listener.SubscribeCut(
      [&lines](SerialListener &, bool midRecord) { lines.Cut(midRecord); });
}

} // namespace TarvoFramework
} // namespace Brinewright
