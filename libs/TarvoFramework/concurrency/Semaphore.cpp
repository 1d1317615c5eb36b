/*
 * Keeps the semaphore's count in one of two forms, chosen by the constructor: an integer under a
 * mutex with a condition variable, or a POSIX semaphore reached through GetSem. Waiting, posting
 * and counting branch on IsProcessLocal, so both forms behave alike to callers. The timed waits
 * turn their limit into a deadline on the monotonic clock and meet in WaitUntilMonotonic. POSIX
 * calls are repeated when a signal interrupts them (EINTR); other errors leave through DoThrow as
 * SystemError.
 */
#include "TarvoFramework/concurrency/Semaphore.h"

#include "TarvoFramework/concurrency/SystemClocks.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>

// ThreadSanitizer intercepts sem_post but not sem_clockwait: told nothing, it would not see
// that a post happens before the timed wait it ends, and would report as a race every object
// that the waiter frees once its wait is over.
#if defined(__SANITIZE_THREAD__)
#define TARVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVO_THREAD_SANITIZER 1
#endif
#endif
#ifdef TARVO_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *address);
#endif

namespace Brinewright {
namespace TarvoFramework {

namespace {

// Called after a successful sem_clockwait, this marks the waiter as ordered after the post. In an
// ordinary build the body is empty, which is why the parameter may go unused.
void AcquiredFromPost([[maybe_unused]] sem_t *sem) {
#ifdef TARVO_THREAD_SANITIZER
  __tsan_acquire(sem);
#endif
}

constexpr std::int64_t NanosPerSecond = 1000000000;

// The cast comes before the multiplication so that the product is 64 bits wide whatever the size
// of time_t. The result is signed, so a difference of two times may be negative.
std::int64_t ToNanoseconds(const timespec &t) {
  return static_cast<std::int64_t>(t.tv_sec) * NanosPerSecond + t.tv_nsec;
}

// Expects a value that is not negative: the remainder of a negative one would be a negative
// tv_nsec. For example, 2500000000 becomes 2 s and 500000000 ns.
timespec FromNanoseconds(std::int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / NanosPerSecond);
  t.tv_nsec = static_cast<long>(ns % NanosPerSecond);
  return t;
}

timespec MonotonicNow() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
    Semaphore::DoThrow(errno, "clock_gettime");
  return now;
}

} // namespace

Semaphore::Semaphore(unsigned initialCount, bool processShared) {
  if (!processShared) {
    // pSem_ and semInitialized_ keep their defaults, which is what IsProcessLocal tests; sem_
    // stays uninitialised and must not be used in this form.
    count_ = initialCount;
    return;
  }
  while (sem_init(&sem_, 1, initialCount) != 0) {
    if (errno != EINTR)
      DoThrow(errno, "sem_init");
  }
  // Set only after sem_init has succeeded; from here on GetSemPtr hands out sem_ and the
  // destructor destroys it.
  semInitialized_ = true;
}

Semaphore::Semaphore(const std::string &name, bool openExisting, bool createOrOpen, unsigned mode,
                     unsigned initialCount) {
  for (;;) {
    // Mode and initialCount matter only when the call creates the semaphore; one that exists keeps
    // its count. With O_EXCL an existing name is an error and ends in SystemError.
    sem_t *opened = openExisting ? sem_open(name.c_str(), 0)
                                 : sem_open(name.c_str(), createOrOpen ? O_CREAT : O_CREAT | O_EXCL,
                                            static_cast<mode_t>(mode), initialCount);
    if (opened != SEM_FAILED) {
      pSem_ = opened;
      return;
    }
    if (errno != EINTR)
      DoThrow(errno, "sem_open");
  }
}

Semaphore::~Semaphore() {
  if (pSem_)
    sem_close(pSem_);
  else if (semInitialized_)
    sem_destroy(&sem_);
}

sem_t *Semaphore::GetSemPtr() {
  // A process-local semaphore has none: nullptr.
  if (pSem_)
    return pSem_;
  return semInitialized_ ? &sem_ : nullptr;
}

sem_t *Semaphore::GetSem() {
  sem_t *sem = GetSemPtr();
  if (!sem)
    throw std::runtime_error(
        "Semaphore::GetSem: neither sem nor pSem has been successfully initialized!");
  return sem;
}

void Semaphore::Wait() {
  if (IsProcessLocal()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers both a count that was there before the wait and a wake-up without one.
    // The mutex is held again on return, so the check and the decrement are one step.
    posted_.wait(lock, [this] { return count_ > 0; });
    --count_;
    return;
  }
  sem_t *sem = GetSem();
  while (sem_wait(sem) != 0) {
    if (errno != EINTR)
      DoThrow(errno, "sem_wait");
  }
}

bool Semaphore::TryWait() {
  if (IsProcessLocal()) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0)
      return false;
    --count_;
    return true;
  }
  sem_t *sem = GetSem();
  while (sem_trywait(sem) != 0) {
    // EAGAIN is how sem_trywait reports a count of 0, an ordinary outcome and not an error.
    if (errno == EAGAIN)
      return false;
    if (errno != EINTR)
      DoThrow(errno, "sem_trywait");
  }
  return true;
}

bool Semaphore::TimedWait(const timespec &deadline, bool throwOnTimeout) {
  if (deadline.tv_nsec < 0 || deadline.tv_nsec >= NanosPerSecond)
    DoThrow(EINVAL, "sem_timedwait");
  timespec wallNow{};
  if (!GetWallClockTimeSpec(wallNow))
    DoThrow(errno, "clock_gettime");
  // Only the distance to the deadline is carried over to the other clock: with the deadline at
  // 100.5 s and the wall clock at 100.2 s, 300000000 ns are added to the monotonic time. A
  // deadline already past becomes a wait of zero, which still takes a count that is there.
  std::int64_t left = ToNanoseconds(deadline) - ToNanoseconds(wallNow);
  if (left < 0)
    left = 0;
  return WaitUntilMonotonic(FromNanoseconds(ToNanoseconds(MonotonicNow()) + left), throwOnTimeout);
}

bool Semaphore::TimedWait(unsigned milliseconds, bool throwOnTimeout) {
  // Widened before multiplying, since 32 bits would overflow from 4295 ms on. No value means
  // "without limit" here: 4294967295 is a wait of about 49.7 days.
  std::int64_t left = static_cast<std::int64_t>(milliseconds) * 1000000;
  return WaitUntilMonotonic(FromNanoseconds(ToNanoseconds(MonotonicNow()) + left), throwOnTimeout);
}

bool Semaphore::WaitUntilMonotonic(const timespec &deadline, bool throwOnTimeout) {
  if (IsProcessLocal()) {
    // The steady clock is the monotonic one.
    const std::chrono::steady_clock::time_point until{
        std::chrono::nanoseconds(ToNanoseconds(deadline))};
    std::unique_lock<std::mutex> lock(mutex_);
    // At the deadline the predicate is looked at once more, so a count posted just in time is
    // taken and not reported as a time-out.
    if (!posted_.wait_until(lock, until, [this] { return count_ > 0; })) {
      if (throwOnTimeout)
        throw Timeout("Semaphore: a timeout occurred");
      return false;
    }
    --count_;
    return true;
  }
  sem_t *sem = GetSem();
  // The deadline is absolute, so repeating the call after an interruption does not lengthen the
  // wait.
  while (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno == ETIMEDOUT) {
      if (throwOnTimeout)
        throw Timeout("Semaphore: a timeout occurred");
      return false;
    }
    // Named after the operation, as callers have always seen it.
    if (errno != EINTR)
      DoThrow(errno, "sem_timedwait");
  }
  AcquiredFromPost(sem);
  return true;
}

void Semaphore::Post() {
  if (IsProcessLocal()) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    posted_.notify_one();
    return;
  }
  sem_t *sem = GetSem();
  while (sem_post(sem) != 0) {
    if (errno != EINTR)
      DoThrow(errno, "sem_post");
  }
}

void Semaphore::PostOnce() {
  if (IsProcessLocal()) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The look and the post share one hold of the mutex, so two threads that call this at count 0
    // leave a count of 1, not 2.
    if (count_ == 0) {
      count_ = 1;
      posted_.notify_one();
    }
    return;
  }
  // Shared with other processes, the look and the post cannot be one step.
  if (GetCount() == 0)
    Post();
}

// A snapshot: other threads or processes may have changed the count by the time the caller reads
// it.
int Semaphore::GetCount() {
  if (IsProcessLocal()) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(count_);
  }
  sem_t *sem = GetSem();
  int count = 0;
  while (sem_getvalue(sem, &count) != 0) {
    if (errno != EINTR)
      DoThrow(errno, "sem_getvalue");
  }
  return count;
}

int Semaphore::SetCount(int newCount) {
  if (newCount < 0)
    throw std::invalid_argument("Semaphore::SetCount() cannot take a newCount value less than 0");
  if (IsProcessLocal()) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A raise can add several counts at once, hence notify_all. Notifying before the assignment is
    // harmless, because a woken waiter cannot test count_ until this thread releases the mutex.
    if (static_cast<unsigned>(newCount) > count_)
      posted_.notify_all();
    count_ = static_cast<unsigned>(newCount);
    return newCount;
  }
  // Moves one count per pass and reads the value afresh each time, because others may post or take
  // meanwhile. From 5 to 3 it takes twice, and the third look returns.
  for (;;) {
    int count = GetCount();
    if (count < 0)
      throw std::runtime_error(
          "In Semaphore::SetCount(), Semaphore::GetCount() unexpectedly returned a value (" +
          std::to_string(count) + " less than 0");
    if (count == newCount)
      return count;
    if (count < newCount)
      Post();
    else if (!TryWait())
      throw std::runtime_error("In Semaphore::SetCount(), TryWait() failed while there were "
                               "additional counts to remove");
  }
}

bool Semaphore::timed_lock(const boost::posix_time::ptime &absoluteTime) {
  using namespace boost::posix_time;
  // Special values, positive infinity among them, have no place on the time line to wait for, so
  // they get a single try.
  if (absoluteTime.is_special())
    return try_lock();
  time_duration sinceEpoch = absoluteTime - ptime(boost::gregorian::date(1970, 1, 1));
  if (sinceEpoch.is_special() || sinceEpoch.is_negative())
    return try_lock();
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(sinceEpoch.total_seconds());
  // Whole seconds are already in tv_sec; only the microseconds beyond them go here. At 1.25 s past
  // the epoch, 1250000 % 1000000 gives 250000 µs, or 250000000 ns.
  deadline.tv_nsec = static_cast<long>(sinceEpoch.total_microseconds() % 1000000) * 1000;
  return TimedWait(deadline, false);
}

// Removes only the name; processes that have the semaphore open can go on using it. A name that
// does not exist raises SystemError.
void Semaphore::DeleteNamedInstance(const std::string &name) {
  while (sem_unlink(name.c_str()) != 0) {
    if (errno != EINTR)
      DoThrow(errno, "sem_unlink");
  }
}

timespec Semaphore::GetTimeSpec(unsigned milliseconds) {
  timespec t{};
  if (!GetWallClockTimeSpec(t))
    DoThrow(errno, "clock_gettime");
  // Only the part below a second is added here, so the sum stays under two seconds and fits a
  // 32-bit long. Adding 1500 ms at .7 s gives 1200000000 ns, which carries one second and leaves
  // 200000000; the other whole second follows below.
  t.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000;
  if (t.tv_nsec >= NanosPerSecond) {
    t.tv_sec += t.tv_nsec / NanosPerSecond;
    t.tv_nsec %= NanosPerSecond;
  }
  t.tv_sec += milliseconds / 1000;
  return t;
}

void Semaphore::DoThrow(int error, const std::string &callName) {
  throw SystemError("Semaphore: " + callName + " returned error #" + std::to_string(error) + ": '" +
                    GetErrorDescription(error) + "'");
}

} // namespace TarvoFramework
} // namespace Brinewright
