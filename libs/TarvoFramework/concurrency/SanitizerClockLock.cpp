// ThreadSanitizer (GCC 12's) intercepts pthread_mutex_timedlock but not pthread_mutex_clocklock,
// which the standard library's timed mutexes use for their steady-clock waits (try_lock_for,
// try_lock_until). Told nothing, it sees the unlock of a lock it never saw taken and reports it,
// and it would take the lock's ordering for none. In a build with ThreadSanitizer this library
// takes the call (every program and test links it ahead of the C library), forwards it, and
// tells the sanitizer of the lock as its own interceptor of the timed lock does.
#if defined(__SANITIZE_THREAD__)
#define TARVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVO_THREAD_SANITIZER 1
#endif
#endif

#ifdef TARVO_THREAD_SANITIZER

#include <cerrno>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>
#include <sanitizer/tsan_interface.h>

namespace {

typedef int (*ClockLock)(pthread_mutex_t *, clockid_t, const struct timespec *);

ClockLock NextClockLock() {
  static const ClockLock next =
      reinterpret_cast<ClockLock>(::dlsym(RTLD_NEXT, "pthread_mutex_clocklock"));
  return next;
}

} // namespace

extern "C" int pthread_mutex_clocklock(pthread_mutex_t *mutex, clockid_t clock,
                                       const struct timespec *until) {
  const ClockLock next = NextClockLock();
  if (!next)
    return ENOSYS;
  __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
  const int result = next(mutex, clock, until);
  __tsan_mutex_post_lock(mutex,
                         result == 0 ? __tsan_mutex_try_lock
                                     : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                         0);
  return result;
}

#endif
