#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/serial/SerialLineRecovery.h"
#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/serial/WakeDescriptor.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

class LineMachine;
class Logger;

// One thread that waits on one serial port, reads what the line holds as soon
// as it is readable and hands it to its subscribers in blocks of at most
// maxReadSize bytes, followed by exactly one empty block when the line has
// been quiet for the intercharacter gap (or for the quiet a subscriber asked for after the
// block: QuietAfterBlock, none after a block that ended a record). A record may come in several
// blocks: framing and decoding belong to the subscribers. A quiet line costs no wake-up: the wait
// for its next byte has no time, and Shutdown ends it at once (WakeDescriptor).
//
// The thread never ends the program: a failing read or wait is logged and the
// loop retries after a pause while the port stays open, and ends once the
// port is closed; a subscriber that throws is logged and skipped for that
// block, the others still get it. A line that hangs up (readable but no
// bytes, or an input/output error) is logged once and reopened by its path
// with a bounded back-off until the device is back (SerialLineRecovery); the
// line subscribers learn when it goes and when it serves again.
//
// A record the line cuts short must never be joined to the next one, so the
// cut subscribers (the framers) learn of every cut: at each hang-up, what they
// hold is cut off; and every opening (the thread's start, each reopening) is a
// cut inside a record, whatever the link's timing: what follows may be the rest
// of a record under way before it, theirs to skip up to the first record
// boundary its content gives (a line end, a start mark).
class SerialListener {
  // Calls every slot, even after one of them throws.
  struct SafeDelivery {
    typedef void result_type;
    SerialListener *listener;
    template <class Iterator> void operator()(Iterator first, Iterator last) const {
      for (; first != last; ++first) {
        try {
          *first;
        } catch (...) {
          listener->LogFailure("a subscriber failed: " + DescribeCaughtException());
        }
      }
    }
  };

public:
  typedef boost::signals2::signal<void(SerialListener &, const ByteArray &), SafeDelivery>
      DataSignal;
  // Fired on the listener's thread with the fault when the line hangs up, and
  // with an empty text when it serves again.
  typedef boost::signals2::signal<void(SerialListener &, const std::string &), SafeDelivery>
      LineSignal;
  // Fired on the listener's thread, under the firing mutex and before the next block, when
  // what the framers hold is cut off; midRecord tells that the next bytes may begin inside a
  // record (the line was just opened).
  typedef boost::signals2::signal<void(SerialListener &, bool midRecord), SafeDelivery> CutSignal;

  class AlreadyInitialized : public std::logic_error {
  public:
    explicit AlreadyInitialized(const std::string &what) : std::logic_error(what) {}
  };
  // Declared for callers; no operation of the listener raises it.
  class NotInitialized : public std::logic_error {
  public:
    NotInitialized()
        : std::logic_error("This object instance has not been initialized or was shut down") {}
    explicit NotInitialized(const std::string &what) : std::logic_error(what) {}
  };

  // The listener neither opens nor closes the port; the port must outlive the
  // thread. Failures are logged to the logger, or to standard error without
  // one. A maxReadSize of 0 or a gap that is not positive is refused with
  // std::invalid_argument.
  SerialListener(ISerialPort &port, const SerialListenerSettings &settings);
  SerialListener(ISerialPort &port, unsigned int maxReadSize,
                 boost::posix_time::time_duration intercharacterGap);
  SerialListener(ISerialPort &port, const SerialListenerSettings &settings, Logger &logger);
  SerialListener(ISerialPort &port, unsigned int maxReadSize,
                 boost::posix_time::time_duration intercharacterGap, Logger &logger);
  virtual ~SerialListener();
  SerialListener(const SerialListener &) = delete;
  SerialListener &operator=(const SerialListener &) = delete;

  // The slot stays connected while the caller keeps the returned pointer. A
  // block is valid only during the call.
  boost::shared_ptr<boost::signals2::scoped_connection>
  Subscribe(const DataSignal::slot_type &slot);

  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeLine(const LineSignal::slot_type &slot);
  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeCut(const CutSignal::slot_type &slot);
  // Empty while the line serves; else why not (it has hung up and is being
  // reopened), naming the port. Any thread may ask.
  std::string LineFault() const;
  // Tries at once to reopen a line that has hung up, so that a command which needs the
  // device does not wait for the back-off; true when the line serves or a new line is in
  // place (the listener's next pass confirms it). Any thread may call it.
  bool ReopenNow();
  // Reopenings tried in the present or last hang-up.
  unsigned ReopenAttempts() const { return recovery.Attempts(); }

  // Starts the thread; the cut subscribers hear of the opening before its first block.
  // AlreadyInitialized when running or shut down.
  void Initialize();
  // Stops the thread and waits for it (at most one gap, one read and its delivery, or the
  // pause after a failed read): an idle wait ends at once. Call it from another thread than
  // the listener's.
  void Shutdown();

  // For a data subscriber during the delivery of a block with bytes: how long the line must
  // stay quiet after this block before the empty block comes, instead of one gap. A framer
  // whose block ended a record passes TimeSpan_Infinite: no empty block follows it, and the
  // line costs no wake-up for its quiet; a reader whose records end with a longer quiet passes
  // that quiet and hears of it once. Bytes that come sooner are delivered as ever; the next
  // block has the gap again unless this is called again. A quiet that is not positive is
  // refused with std::invalid_argument.
  void QuietAfterBlock(const boost::posix_time::time_duration &quiet);

  // Held during each delivery; lock it to keep deliveries out while dropping
  // a subscription.
  ILockableConcept &FiringMutex();

  // The body of the listener thread.
  void operator()();

private:
  static const boost::posix_time::time_duration FailurePause;

  void Deliver(const ByteArray &block);
  bool StopRequested();
  // Waits one failure pause, or less when a shutdown is asked for.
  void PauseAfterFailure();
  void PauseFor(const boost::posix_time::time_duration &length);
  void AnnounceLine(const std::string &fault);
  void AnnounceCut(bool midRecord);
  void LogFailure(const std::string &text);
  void LogNotice(const std::string &text);

  DataSignal dataSignal;
  LineSignal lineSignal;
  CutSignal cutSignal;
  ISerialPort &port;
  unsigned int maxReadSize;
  boost::posix_time::time_duration intercharacterGap;
  LockableConceptMutex firingMutex;
  Logger *logger = nullptr;
  SerialLineRecovery recovery;

  boost::mutex stateMutex;
  boost::condition_variable stopSignalled;
  boost::shared_ptr<boost::thread> thread;
  WakeDescriptor wake; // woken by Shutdown, for the idle wait on the line
  bool stopRequest = false;
  bool wakeRequest = false; // ReopenNow ends the pause after a hang-up
  bool shutDown = false;
  // The wait after the block being delivered; the listener thread's alone.
  boost::posix_time::time_duration quietAfter;
};

// Cuts the line machine at every cut of the listener's line, while the caller keeps the returned
// connection (drop it before the machine goes).
boost::shared_ptr<boost::signals2::scoped_connection> FollowCuts(SerialListener &listener,
                                                                 LineMachine &lines);

} // namespace TarvoFramework
} // namespace Brinewright
