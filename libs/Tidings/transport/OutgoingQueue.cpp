#include "Tidings/transport/OutgoingQueue.h"

#include <algorithm>
#include <utility>

namespace Brinewright {
namespace Tidings {

std::string StructuredEventText(const CosNotification::StructuredEvent &event) {
  const auto text = [](const char *part) { return std::string(part ? part : ""); };
  const CosNotification::FixedEventHeader &fixed = event.header.fixed_header;
  return "(name=" + text(fixed.event_name.in()) + ";type=" + text(fixed.event_type.type_name.in()) +
         "/" + text(fixed.event_type.domain_name.in()) + ")";
}

QueuedEvent MakeQueuedEvent(std::shared_ptr<const CosNotification::StructuredEvent> event,
                            OutgoingEvent::WallClock::time_point queuedAt, bool kept,
                            bool fromSpool) {
  auto queued = std::make_shared<OutgoingEvent>();
  queued->event = std::move(event);
  queued->queuedAt = queuedAt;
  queued->kept = kept;
  queued->fromSpool = fromSpool;
  return queued;
}

OutgoingQueue::OutgoingQueue(std::size_t limit) : limit(std::max<std::size_t>(1, limit)) {}

void OutgoingQueue::SetLimit(std::size_t newLimit) {
  std::lock_guard<std::mutex> guard(mutex);
  limit = std::max<std::size_t>(1, newLimit);
}

std::size_t OutgoingQueue::Limit() const {
  std::lock_guard<std::mutex> guard(mutex);
  return limit;
}

std::size_t OutgoingQueue::Size() const {
  std::lock_guard<std::mutex> guard(mutex);
  return events.size();
}

QueuedEvent OutgoingQueue::Push(QueuedEvent event) {
  QueuedEvent dropped;
  bool wakeLink = false;
  {
    std::lock_guard<std::mutex> guard(mutex);
    const std::size_t held = !events.empty() && inFlight && events.front() == inFlight ? 1 : 0;
    while (events.size() - held >= limit) {
      const auto oldest = events.begin() + held;
      if (!droppedInEpisode++)
        dropped = *oldest;
      Left(*oldest);
      events.erase(oldest);
    }
    events.push_back(std::move(event));
    // A wake-up costs the publisher a system call: only the first event after the link
    // thread went to sleep makes one; a busy link thread finds the rest when it looks.
    wakeLink = linkWaiting;
    linkWaiting = false;
  }
  if (wakeLink)
    wake.notify_one();
  return dropped;
}

std::size_t OutgoingQueue::PutFirst(const std::vector<QueuedEvent> &kept) {
  std::size_t dropped = 0;
  {
    std::lock_guard<std::mutex> guard(mutex);
    // The newest that fit beside what is queued; what is queued is newer still and stays.
    const std::size_t room = events.size() >= limit ? 0 : limit - events.size();
    const std::size_t taken = std::min(room, kept.size());
    dropped = kept.size() - taken;
    const auto first = kept.end() - static_cast<std::ptrdiff_t>(taken);
    events.insert(events.begin(), first, kept.end());
    const auto fromSpool = [](const QueuedEvent &e) { return e->fromSpool; };
    spoolLeft += static_cast<std::size_t>(std::count_if(first, kept.end(), fromSpool));
    // Those that did not fit are told as dropped: the file goes once the rest are taken.
    spoolPending = spoolPending || std::any_of(kept.begin(), kept.end(), fromSpool);
  }
  wake.notify_one();
  return dropped;
}

std::vector<QueuedEvent> OutgoingQueue::TakeAll() {
  std::lock_guard<std::mutex> guard(mutex);
  std::vector<QueuedEvent> all(events.begin(), events.end());
  events.clear();
  inFlight.reset();
  spoolLeft = 0;
  spoolPending = false;
  return all;
}

bool OutgoingQueue::SpoolDelivered() {
  std::lock_guard<std::mutex> guard(mutex);
  if (!spoolPending || spoolLeft)
    return false;
  spoolPending = false;
  return true;
}

void OutgoingQueue::Left(const QueuedEvent &event) {
  if (event->fromSpool && spoolLeft)
    --spoolLeft;
}

std::size_t OutgoingQueue::EndEpisode() {
  if (!events.empty())
    return 0;
  const std::size_t dropped = droppedInEpisode;
  droppedInEpisode = 0;
  return dropped;
}

OutgoingQueue::Turn OutgoingQueue::Next(bool linkUp, Clock::time_point holdUntil,
                                        Clock::time_point wakeAt) {
  std::unique_lock<std::mutex> guard(mutex);
  // A stop does not wait for the hold: its bound is short.
  const auto deliverable = [&] {
    return linkUp && !events.empty() && (stopRequested || Clock::now() >= holdUntil);
  };
  // A stop is due once newly asked and again once the queue is empty: a stop that has
  // delivered the last event ends then, not at its deadline.
  const auto due = [&] {
    return deliverable() || (stopRequested && (!stopNoticed || events.empty()));
  };
  while (!due()) {
    Clock::time_point until = stopRequested ? std::min(wakeAt, stopDeadline) : wakeAt;
    if (linkUp && !events.empty())
      until = std::min(until, holdUntil);
    linkWaiting = true;
    // allowed-wait: the link thread's wait for events, ended by the queue's own stop
    const std::cv_status status = wake.wait_until(guard, until);
    linkWaiting = false;
    if (status == std::cv_status::timeout)
      break;
  }
  Turn turn;
  stopNoticed = stopRequested;
  turn.stopping = stopRequested;
  if (turn.stopping && (events.empty() || Clock::now() >= stopDeadline)) {
    turn.end = true;
    return turn;
  }
  if (deliverable()) {
    turn.head = events.front();
    inFlight = turn.head;
  }
  turn.emptied = EndEpisode();
  return turn;
}

std::size_t OutgoingQueue::Delivered(const QueuedEvent &head, bool taken) {
  std::lock_guard<std::mutex> guard(mutex);
  inFlight.reset();
  if (taken && !events.empty() && events.front() == head) {
    Left(head);
    events.pop_front();
  }
  // Told here, since a link thread with nothing left to do may sleep until the next
  // publish, when the queue is no longer empty.
  return EndEpisode();
}

void OutgoingQueue::ReleaseInFlight() {
  std::lock_guard<std::mutex> guard(mutex);
  inFlight.reset();
}

void OutgoingQueue::RequestStop(Clock::time_point deadline) {
  {
    std::lock_guard<std::mutex> guard(mutex);
    stopRequested = true;
    stopDeadline = deadline;
  }
  wake.notify_all();
}

bool OutgoingQueue::StopAsked(Clock::time_point &deadline) const {
  std::lock_guard<std::mutex> guard(mutex);
  deadline = stopDeadline;
  return stopRequested;
}

} // namespace Tidings
} // namespace Brinewright
