#pragma once

#include "TarvoFramework/concurrency/ILockableConcept.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/noncopyable.hpp>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <semaphore.h>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// A semaphore, unnamed or named. Also lockable (lock = Wait, unlock = Post) and usable with
// boost's timed lock templates.
//
// The unnamed one of a single process is a count under a mutex, so that a waiter can be woken
// for a reason of its own (the program's stop: TakeThrough) without a count being given that
// another taker could take, or an owner's look at the count could see. A named or
// process-shared one is a POSIX semaphore.
//
// Relative waits (TimedWait with milliseconds) run on the monotonic clock, and an absolute
// deadline is turned into the time left until it when the wait starts, so a step of the
// wall clock during a wait changes nothing.
class Semaphore : private boost::noncopyable, public ILockableConcept {
public:
  class SystemError : public std::runtime_error {
  public:
    explicit SystemError(const std::string &message) : std::runtime_error(message) {}
  };
  class Timeout : public std::runtime_error {
  public:
    explicit Timeout(const std::string &message) : std::runtime_error(message) {}
  };

  // An unnamed semaphore (sem_init).
  Semaphore(unsigned initialCount, bool processShared);
  // A named semaphore (sem_open): openExisting opens one that exists; otherwise
  // createOrOpen creates it when missing, and with both false it must not exist yet.
  // Mode is the permission bits of a new semaphore.
  Semaphore(const std::string &name, bool openExisting, bool createOrOpen, unsigned mode,
            unsigned initialCount);
  // The name of a named semaphore stays in the system (DeleteNamedInstance removes it).
  ~Semaphore() override;

  void Wait();
  // True when a count was taken, false when the count was 0.
  bool TryWait();
  // Waits until the absolute CLOCK_REALTIME deadline; false at the deadline, or Timeout.
  bool TimedWait(const timespec &deadline, bool throwOnTimeout);
  bool TimedWait(unsigned milliseconds, bool throwOnTimeout);
  void Post();
  // Posts unless a count is there already: a wake-up that joins one not yet taken, or a token
  // given back that is never given twice.
  void PostOnce();
  int GetCount();
  // Posts or takes counts until the count is newCount; returns the count reached.
  int SetCount(int newCount);

  void lock() override { Wait(); }
  bool try_lock() override { return TryWait(); }
  void unlock() override { Post(); }
  // False when the time passes; a special or pre-1970 time only tries.
  virtual bool timed_lock(const boost::posix_time::ptime &absoluteTime);

  // Whether TakeThrough can wait on it: an unnamed semaphore of this process.
  bool IsProcessLocal() const { return !pSem_ && !semInitialized_; }
  // Takes a count through wait(lock, posted, ready), a wait on the semaphore's own condition
  // (ready() holds while a count is there) that returns ready() and that another party may
  // end early; true when a count was taken. Only for a process-local semaphore.
  template <class Wait> bool TakeThrough(Wait &&wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wait(lock, posted_, [this] { return count_ > 0; }))
      return false;
    --count_;
    return true;
  }

  static void DeleteNamedInstance(const std::string &name);
  // The wall-clock time now plus the milliseconds.
  static timespec GetTimeSpec(unsigned milliseconds);
  sem_t *GetSemPtr();
  [[noreturn]] static void DoThrow(int error, const std::string &callName);

private:
  sem_t *GetSem();
  // Waits until the CLOCK_MONOTONIC deadline.
  bool WaitUntilMonotonic(const timespec &deadline, bool throwOnTimeout);

  // The process-local form.
  std::mutex mutex_;               // guards count_
  std::condition_variable posted_; // notified under the mutex: a taker may free the semaphore
  unsigned count_ = 0;
  // The POSIX form.
  sem_t sem_;
  sem_t *pSem_ = nullptr;
  bool semInitialized_ = false;
};

} // namespace TarvoFramework
} // namespace Brinewright
