#include "TarvoFramework/serial/WakeDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

WakeDescriptor::WakeDescriptor() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd == -1)
    throw std::system_error(errno, std::generic_category(), "WakeDescriptor: eventfd failed");
}

WakeDescriptor::~WakeDescriptor() {
  ::close(fd);
}

void WakeDescriptor::Wake() const {
  const uint64_t one = 1;
  // Fails only when the counter is full, which leaves it readable all the same.
  while (::write(fd, &one, sizeof one) == -1 && errno == EINTR) {
  }
}

void WakeDescriptor::Clear() const {
  uint64_t count = 0;
  while (::read(fd, &count, sizeof count) == -1 && errno == EINTR) {
  }
}

bool WakeDescriptor::Woken() const {
  pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

bool WakeDescriptor::WaitFor(const boost::posix_time::time_duration &timeout) const {
  int ms = PollTimeout(timeout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  pollfd p = {fd, POLLIN, 0};
  for (;;) {
    const int result = ::poll(&p, 1, ms);
    if (result != -1)
      return result == 1;
    if (errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "WakeDescriptor: poll failed");
    // A signal handler ran: wait out what is left.
    if (ms > 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      ms = static_cast<int>(std::max<long long>(left.count(), 0));
    }
  }
}

int WakeDescriptor::PollTimeout(const boost::posix_time::time_duration &timeout) {
  if (timeout.is_pos_infinity())
    return -1;
  if (timeout.is_special())
    throw std::invalid_argument("a wait's time-out is an unsupported special value");
  if (timeout.is_negative())
    return 0;
  const long long ticks = timeout.ticks();
  const long long perMs = boost::posix_time::time_duration::ticks_per_second() / 1000;
  const long long ms = (ticks + perMs - 1) / perMs;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace TarvoFramework
} // namespace Brinewright
