#include "TarvoFramework/concurrency/ReaderWriterLock.h"

#include "TarvoFramework/concurrency/TimeCounter.h"

#include <boost/thread/lock_types.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace Brinewright {
namespace TarvoFramework {

namespace {

using Guard = boost::unique_lock<ILockableConcept>;

constexpr std::chrono::milliseconds RetryPause(10);

bool Infinite(unsigned timeoutMs) {
  return timeoutMs == ReaderWriterCommon::InfiniteTimeout;
}

// Takes the semaphore within what is left of the time-out. A time-out is false or, with
// throwOnFailure, the semaphore's Timeout; a system error is false unless asked to throw.
bool Take(Semaphore &semaphore, const TimeCounter &counter, unsigned timeoutMs,
          bool throwOnFailure) {
  try {
    if (Infinite(timeoutMs)) {
      semaphore.Wait();
      return true;
    }
    return semaphore.TimedWait(counter.Remaining(timeoutMs), throwOnFailure);
  } catch (const Semaphore::SystemError &) {
    if (throwOnFailure)
      throw;
    return false;
  }
}

// Whether a retry may follow: time is left, or there is no limit. When not, a caller that
// asked for exceptions gets the same Timeout as a wait that runs out.
bool MayRetry(const TimeCounter &counter, unsigned timeoutMs, bool throwOnFailure) {
  if (Infinite(timeoutMs) || counter.Remaining(timeoutMs) > 0) {
    std::this_thread::sleep_for(RetryPause);
    return true;
  }
  if (throwOnFailure)
    throw Semaphore::Timeout("Semaphore: a timeout occurred");
  return false;
}

} // namespace

ReaderWriterLock::ReaderWriterLock(ReaderWriter &rw, LockStates action, unsigned timeoutMs,
                                   bool throwOnFailure)
    : state_(LS_NOT_LOCKED), data_(rw.data_) {
  switch (action) {
  case LS_WRITE:
    LockForWrite(timeoutMs, throwOnFailure);
    break;
  case LS_READ:
    LockForRead(timeoutMs, throwOnFailure);
    break;
  case LS_NOT_LOCKED:
    break;
  default:
    throw std::invalid_argument(
        "ReaderWriterLock::ReaderWriterLock: action is not a valid enumerated value");
  }
}

ReaderWriterLock::~ReaderWriterLock() {
  if (state_ != LS_NOT_LOCKED)
    Unlock();
}

bool ReaderWriterLock::LockForRead(unsigned timeoutMs, bool throwOnFailure) {
  Guard own(mutex_);
  if (state_ != LS_NOT_LOCKED)
    throw std::invalid_argument("ReaderWriterLock::LockForRead: this lock is already locked");
  TimeCounter counter(0, true);
  for (;;) {
    if (!Take(data_->gate, counter, timeoutMs, throwOnFailure))
      return false;
    bool first;
    {
      Guard data(*data_);
      first = ++data_->readers == 1;
    }
    if (!first || data_->resource.TryWait()) {
      state_ = LS_READ;
      data_->gate.Post();
      return true;
    }
    // A writer holds the resource: step back and try again.
    {
      Guard data(*data_);
      --data_->readers;
    }
    data_->gate.Post();
    if (!MayRetry(counter, timeoutMs, throwOnFailure))
      return false;
  }
}

bool ReaderWriterLock::LockForWrite(unsigned timeoutMs, bool throwOnFailure) {
  Guard own(mutex_);
  if (state_ != LS_NOT_LOCKED)
    throw std::invalid_argument("ReaderWriterLock::LockForWrite: this lock is already locked");
  TimeCounter counter(0, true);
  for (;;) {
    if (!Take(data_->resource, counter, timeoutMs, throwOnFailure))
      return false;
    if (data_->gate.TryWait()) {
      state_ = LS_WRITE;
      return true;
    }
    // A reader is entering: step back and try again.
    data_->resource.Post();
    if (!MayRetry(counter, timeoutMs, throwOnFailure))
      return false;
  }
}

bool ReaderWriterLock::Lock(LockStates action, unsigned timeoutMs, bool throwOnFailure) {
  switch (action) {
  case LS_WRITE:
    return LockForWrite(timeoutMs, throwOnFailure);
  case LS_READ:
    return LockForRead(timeoutMs, throwOnFailure);
  case LS_NOT_LOCKED:
    throw std::invalid_argument("ReaderWriterLock::Lock: 'not locked' is not a valid action");
  default:
    throw std::invalid_argument("ReaderWriterLock::Lock: action is not a valid enumerated value");
  }
}

bool ReaderWriterLock::Unlock() {
  Guard own(mutex_);
  if (state_ == LS_READ) {
    Guard data(*data_);
    if (data_->readers > 0 && --data_->readers == 0)
      data_->resource.Post();
  } else if (state_ == LS_WRITE) {
    data_->gate.Post();
    data_->resource.Post();
  }
  state_ = LS_NOT_LOCKED;
  return true;
}

ReaderWriterCommon::LockStates ReaderWriterLock::GetState() {
  Guard own(mutex_);
  return state_;
}

void ReaderWriterLock::lock() {
  Lock(LS_READ, InfiniteTimeout, true);
}

bool ReaderWriterLock::try_lock() {
  return Lock(LS_READ, 0, false);
}

void ReaderWriterLock::unlock() {
  Unlock();
}

bool ReaderWriterLock::WriteLockToReadLock(bool /*unused*/) {
  Guard own(mutex_);
  if (state_ != LS_WRITE)
    throw std::invalid_argument(
        "ReaderWriterLock::WriteLockToReadLock: this lock is not locked for write");
  {
    // The resource stays taken, now on behalf of the readers; new readers may enter.
    Guard data(*data_);
    data_->readers = 1;
  }
  state_ = LS_READ;
  data_->gate.Post();
  return true;
}

bool ReaderWriterLock::ReadLockToWriteLock(unsigned timeoutMs, bool throwOnFailure) {
  Guard own(mutex_);
  if (state_ != LS_READ)
    throw std::invalid_argument(
        "ReaderWriterLock::ReadLockToWriteLock: this lock is not locked for read");
  TimeCounter counter(0, true);
  for (;;) {
    {
      // As the last reader, with the gate closed to new readers, the resource that the
      // readers hold becomes this writer's.
      Guard data(*data_);
      if (data_->readers == 1 && data_->gate.TryWait()) {
        data_->readers = 0;
        state_ = LS_WRITE;
        return true;
      }
    }
    if (!MayRetry(counter, timeoutMs, throwOnFailure))
      return false;
  }
}

} // namespace TarvoFramework
} // namespace Brinewright
