#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace Brinewright {
namespace TarvoFramework {

// A descriptor that a waiting thread polls beside the line it waits on, so that another
// thread ends the wait at once (a stop, a closed port) instead of the wait looking at a flag
// on a timer: each timer wake-up of an idle thread is paid in the vehicle's power.
//
// An eventfd: Wake makes it readable and it stays so until Clear, so a wake that comes before
// the wait begins is not missed. Any thread may call Wake, also several at once.
class WakeDescriptor {
public:
  // std::system_error when the system has no descriptor left.
  WakeDescriptor();
  ~WakeDescriptor();
  WakeDescriptor(const WakeDescriptor &) = delete;
  WakeDescriptor &operator=(const WakeDescriptor &) = delete;

  // For poll, with POLLIN.
  int Descriptor() const { return fd; }
  void Wake() const;
  void Clear() const;
  bool Woken() const;
  // Waits until woken or the time has passed (without limit for an infinite time); returns
  // whether it was woken.
  bool WaitFor(const boost::posix_time::time_duration &timeout) const;

  // The time-out argument of poll for a wait: -1 for an infinite one, else its milliseconds,
  // rounded up so that a wait never ends just before its time. std::invalid_argument for
  // another special value.
  static int PollTimeout(const boost::posix_time::time_duration &timeout);

private:
  int fd;
};

} // namespace TarvoFramework
} // namespace Brinewright
