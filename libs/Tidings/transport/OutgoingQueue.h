#pragma once

#include "all.hh"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// One published event as the queue holds it.
struct OutgoingEvent {
  typedef std::chrono::system_clock WallClock;

  std::shared_ptr<const CosNotification::StructuredEvent> event;
  // When it was published, on the wall clock, which the next start compares with (for an
  // event the last version kept, which has no time, when it was read).
  WallClock::time_point queuedAt{};
  // Its kind stays true after a restart: a stop keeps it.
  bool kept = false;
  // Read from the spool at the start: the file stays until the last of these is taken.
  bool fromSpool = false;
};
typedef std::shared_ptr<const OutgoingEvent> QueuedEvent;

QueuedEvent MakeQueuedEvent(std::shared_ptr<const CosNotification::StructuredEvent> event,
                            OutgoingEvent::WallClock::time_point queuedAt, bool kept,
                            bool fromSpool = false);

// "(name=<name>;type=<type>/<domain>)" of a structured event, for the lines that name one.
std::string StructuredEventText(const CosNotification::StructuredEvent &event);

// The events published and not yet taken by the event manager, in publish order, and the stop
// request of the link thread that delivers them. Bounded: when full, the oldest goes first,
// but never the one being delivered, which may well reach the event manager. It logs nothing:
// what it drops it returns, for the transceiver to tell once per episode. Publishers push and
// the link thread takes under its one mutex, never held during a remote call.
class OutgoingQueue {
public:
  typedef std::chrono::steady_clock Clock;

  explicit OutgoingQueue(std::size_t limit = 1000);
  OutgoingQueue(const OutgoingQueue &) = delete;
  OutgoingQueue &operator=(const OutgoingQueue &) = delete;

  // At least one.
  void SetLimit(std::size_t limit);
  std::size_t Limit() const;
  std::size_t Size() const;

  // Adds the event at the end and wakes a sleeping link thread. Returns the first event
  // dropped when this push begins an episode of a full queue, none otherwise.
  QueuedEvent Push(QueuedEvent event);
  // Puts events before every queued one (what a stop kept), keeping the limit; returns how
  // many of their oldest did not fit.
  std::size_t PutFirst(const std::vector<QueuedEvent> &events);
  // Empties the queue; what it held, in order. What came from the spool is the taker's now.
  std::vector<QueuedEvent> TakeAll();
  // True once, when every event that came from the spool has been taken by the event
  // manager (or dropped from a full queue), and none was taken away by TakeAll first.
  bool SpoolDelivered();

  // What the link thread is to do next.
  struct Turn {
    QueuedEvent head;        // to deliver now; none when the link is to be kept instead
    bool stopping = false;   // a stop has been asked
    bool end = false;        // the stop is done: nothing left, or its deadline passed
    std::size_t emptied = 0; // events dropped in an episode that has just ended
  };
  // Link thread: waits until the head may be delivered (the link up and, until a stop, the
  // hold passed), a stop is newly asked, or until wakeAt. The head becomes the one in flight.
  Turn Next(bool linkUp, Clock::time_point holdUntil, Clock::time_point wakeAt);
  // Link thread: the delivery of head has ended; taken when the event manager has it (or
  // refused it for good). Returns the count of an episode that has just ended.
  std::size_t Delivered(const QueuedEvent &head, bool taken);
  // No delivery runs any more: a full queue may drop every event from now on.
  void ReleaseInFlight();

  // Asks the link thread to end once the queue is empty or at the deadline.
  void RequestStop(Clock::time_point deadline);
  // True with the deadline once a stop has been asked.
  bool StopAsked(Clock::time_point &deadline) const;

private:
  // With the mutex held: the count of an episode that ends now the queue is empty.
  std::size_t EndEpisode();
  // With the mutex held: one event has left the queue.
  void Left(const QueuedEvent &event);

  mutable std::mutex mutex; // guards what follows
  std::condition_variable wake;
  std::size_t limit;
  std::deque<QueuedEvent> events;
  QueuedEvent inFlight;
  std::size_t droppedInEpisode = 0;
  // The link thread sleeps on wake and no publisher has woken it yet.
  bool linkWaiting = false;
  bool stopRequested = false;
  bool stopNoticed = false;
  Clock::time_point stopDeadline{};
  // Events from the spool still queued, and whether their delivery is still to be told.
  std::size_t spoolLeft = 0;
  bool spoolPending = false;
};

} // namespace Tidings
} // namespace Brinewright
