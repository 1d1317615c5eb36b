#pragma once

#include "TarvoFramework/concurrency/QueueWorkerBase.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include <boost/make_shared.hpp>

#include <atomic>

namespace Brinewright {
namespace TarvoFramework {

// A queue worker over items of type T: EnqueueWorkItem queues a copy of the item, and the
// worker thread hands each item, in order, to the WorkItemProcessed slots, which do the
// work. A capacity of 0 makes the queue unbounded (writes never wait); any other capacity
// bounds it, and writers wait for space.
//
// A worker may gather its items into batches (GatherItems): a thread that wakes once per
// item of a steady stream then wakes about once per delay instead (each wake-up is paid in
// power on the vehicle), and an item waits at most that delay.
template <class T> class QueueWorker : public QueueWorkerBase {
public:
  template <class U> struct QueueItem {
    QueueEntryType type;
    boost::shared_ptr<U> data; // empty for entries other than work items
  };
  using Entry = boost::shared_ptr<QueueItem<T>>;
  using WorkItemProcessedSignal = boost::signals2::signal<void(QueueWorker<T> &, const T &)>;

  explicit QueueWorker(int capacity)
      : queue_(static_cast<unsigned>(capacity)), capacity_(capacity), due_(0, false) {}

  // Shuts down while the queue is still here.
  ~QueueWorker() override { this->_Shutdown(nullptr); }

  virtual unsigned GetCapacity() { return queue_.GetCapacity(); }
  virtual unsigned CountEnqueued() { return queue_.Size(); }

  // Queues a copy of the item; false (or NotInitialized / ShutdownRequested when
  // throwOnError is set) when the worker is not running.
  virtual bool EnqueueWorkItem(const T &item, bool throwOnError) {
    Lock lock(*this);
    if (!CheckState(false, throwOnError))
      return false;
    Write(Entry(new QueueItem<T>{QET_WORK_ITEM, boost::make_shared<T>(item)}));
    if (gatherMs_ != 0 && queue_.Size() >= gatherDue_)
      due_.PostOnce();
    return true;
  }

  // Delivers what is queued at most delayMs after it was queued, once dueCount items are
  // queued, or at once when Shutdown (or another entry than an item) is queued, instead of
  // each item as it comes. While items keep coming the thread waits out each delay without a
  // wake-up for the first item of the next batch; a delay with none ends that, and the thread
  // sleeps until an item. 0 (the default) delivers each item at once. Before Initialize.
  void GatherItems(unsigned delayMs, unsigned dueCount) {
    gatherMs_ = delayMs;
    gatherDue_ = dueCount == 0 ? 1 : dueCount;
  }

  virtual bool IsEmpty() { return queue_.IsEmpty(); }
  virtual bool IsFull() { return queue_.IsFull(); }
  virtual unsigned SpaceAvailable() { return queue_.SpaceAvailable(); }

  virtual SignalConnection
  SubscribeWorkItemProcessed(const typename WorkItemProcessedSignal::slot_type &slot) {
    return GenericSubscribe(workItemProcessedSignal_, slot);
  }

protected:
  virtual void OnAnnounceWorkItemProcessed(const T &item) {
    Lock lock(GetFiringMutex());
    workItemProcessedSignal_(*this, item);
  }

  QueueEntryType ReadQueueEntry(int timeoutMs) override {
    if (gatherMs_ != 0 && !delivering_) {
      if (flowing_)
        Gather();
      flowing_ = !queue_.IsEmpty();
      if (!flowing_) {
        const bool arrived =
            timeoutMs < 0 ? queue_.AwaitReadable(nullptr)
                          : queue_.AwaitReadable(static_cast<unsigned>(timeoutMs), nullptr, false);
        if (!arrived)
          return QET_READ_TIMEOUT;
        Gather();
        flowing_ = true;
      }
      delivering_ = true;
    }
    Entry entry = timeoutMs < 0 ? queue_.Read() : ReadWithin(static_cast<unsigned>(timeoutMs));
    if (delivering_ && queue_.IsEmpty())
      delivering_ = false;
    if (entry->type == QET_WORK_ITEM)
      OnAnnounceWorkItemProcessed(*entry->data);
    return entry->type;
  }

  void WriteQueueEntry(QueueEntryType type) override {
    Write(Entry(new QueueItem<T>{type, {}}));
    if (gatherMs_ != 0) {
      urgent_ = true;
      due_.PostOnce();
    }
  }

private:
  // Waits while a batch gathers: up to the delay, until the due count is queued, or until
  // an entry that must not wait is. A call left from a batch already delivered is taken first.
  void Gather() {
    due_.TryWait();
    if (urgent_.exchange(false) || queue_.Size() >= gatherDue_)
      return;
    due_.TimedWait(gatherMs_, false);
    urgent_ = false;
  }

  Entry ReadWithin(unsigned timeoutMs) {
    Entry entry;
    if (queue_.ReadTest(entry, timeoutMs))
      return entry;
    return Entry(new QueueItem<T>{QET_READ_TIMEOUT, {}});
  }

  void Write(const Entry &entry) {
    if (capacity_ != 0)
      queue_.Write(entry, true);
    else
      queue_.WriteExpand(entry);
  }

  WaitableThreadSafeQueue<Entry> queue_;
  int capacity_;
  unsigned gatherMs_ = 0;
  unsigned gatherDue_ = 1;
  // Posted when a batch is due before its delay ends.
  Semaphore due_;
  std::atomic<bool> urgent_{false};
  bool flowing_ = false;    // the thread's own: the last batch had items
  bool delivering_ = false; // the thread's own: a gathered batch is being delivered
  WorkItemProcessedSignal workItemProcessedSignal_;
};

} // namespace TarvoFramework
} // namespace Brinewright
