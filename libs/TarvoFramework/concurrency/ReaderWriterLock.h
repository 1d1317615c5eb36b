#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"

#include <boost/shared_ptr.hpp>

namespace Brinewright {
namespace TarvoFramework {

class ReaderWriterCommon {
public:
  enum LockStates { LS_READ = 0, LS_WRITE = 1, LS_NOT_LOCKED = 2 };
  // The time-out that waits without limit (all bits set).
  static constexpr unsigned InfiniteTimeout = 4294967295u;
};

// The shared state of one reader-writer lock. The resource is held by one writer or,
// jointly, by all readers; the gate by a writer while it writes and briefly by each reader
// while it enters.
class ReaderWriterData : public LockableConceptMutex, public ReaderWriterCommon {
public:
  ReaderWriterData() : gate(1, false), resource(1, false) {}

  Semaphore gate;
  Semaphore resource;
  int readers = 0; // guarded by this object's lock
};

// A many-readers, one-writer lock. Copies share one lock; each holder makes its own
// ReaderWriterLock on it for one read or write hold.
class ReaderWriter {
public:
  ReaderWriter() : data_(new ReaderWriterData) {}
  virtual ~ReaderWriter() = default;

private:
  friend class ReaderWriterLock;
  boost::shared_ptr<ReaderWriterData> data_;
};

// One read or write hold of a ReaderWriter, with an optional time-out in milliseconds
// counted from the start of the call (InfiniteTimeout: no limit). A blocked first reader
// gives the gate back and retries every 10 ms, as does a writer that meets an entering
// reader, so no waiter holds one semaphore while it waits for the other.
class ReaderWriterLock : public ReaderWriterCommon {
public:
  // Tries to take the lock as the action says; check GetState for the outcome.
  ReaderWriterLock(ReaderWriter &rw, LockStates action, unsigned timeoutMs, bool throwOnFailure);
  // Releases what it holds.
  virtual ~ReaderWriterLock();
  ReaderWriterLock(const ReaderWriterLock &) = delete;
  ReaderWriterLock &operator=(const ReaderWriterLock &) = delete;

  // False when the time ran out; with throwOnFailure the failure is thrown instead.
  bool LockForRead(unsigned timeoutMs, bool throwOnFailure);
  bool LockForWrite(unsigned timeoutMs, bool throwOnFailure);
  bool Lock(LockStates action, unsigned timeoutMs, bool throwOnFailure);
  bool Unlock();
  LockStates GetState();

  // lock: read without limit; try_lock: read without waiting.
  virtual void lock();
  virtual bool try_lock();
  virtual void unlock();

  // A write hold becomes a read hold, at once.
  bool WriteLockToReadLock(bool unused);
  // A read hold becomes a write hold once the other readers have left; on time-out the
  // read hold stays. Two holders converting at once both time out.
  bool ReadLockToWriteLock(unsigned timeoutMs, bool throwOnFailure);

private:
  LockableConceptMutex mutex_;
  LockStates state_;
  boost::shared_ptr<ReaderWriterData> data_;
};

} // namespace TarvoFramework
} // namespace Brinewright
