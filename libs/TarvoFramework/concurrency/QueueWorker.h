#pragma once

#include "TarvoFramework/concurrency/QueueWorkerBase.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace TarvoFramework {

// A queue worker over items of type T: EnqueueWorkItem queues a copy of the item, and the
// worker thread hands each item, in order, to the WorkItemProcessed slots, which do the
// work. A capacity of 0 makes the queue unbounded (writes never wait); any other capacity
// bounds it, and writers wait for space.
template <class T> class QueueWorker : public QueueWorkerBase {
public:
  template <class U> struct QueueItem {
    QueueEntryType type;
    boost::shared_ptr<U> data; // empty for entries other than work items
  };
  using Entry = boost::shared_ptr<QueueItem<T>>;
  using WorkItemProcessedSignal = boost::signals2::signal<void(QueueWorker<T> &, const T &)>;

  explicit QueueWorker(int capacity)
      : queue_(static_cast<unsigned>(capacity)), capacity_(capacity) {}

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
    return true;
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
    Entry entry = timeoutMs < 0 ? queue_.Read() : ReadWithin(static_cast<unsigned>(timeoutMs));
    if (entry->type == QET_WORK_ITEM)
      OnAnnounceWorkItemProcessed(*entry->data);
    return entry->type;
  }

  void WriteQueueEntry(QueueEntryType type) override { Write(Entry(new QueueItem<T>{type, {}})); }

private:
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
  WorkItemProcessedSignal workItemProcessedSignal_;
};

} // namespace TarvoFramework
} // namespace Brinewright
