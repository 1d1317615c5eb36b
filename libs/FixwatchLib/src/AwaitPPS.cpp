#include "FixwatchLib/AwaitPPS.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace Brinewright {
namespace FixwatchLib {

namespace {

class Descriptor {
public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0)
      ::close(fd);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int fd;
};

} // namespace

int AwaitPPS(unsigned gpio, int timeoutMs, bool throwOnError) {
  return AwaitPPS("/sys/class/gpio", gpio, timeoutMs, throwOnError);
}

int AwaitPPS(const std::string &gpioRoot, unsigned gpio, int timeoutMs, bool throwOnError) {
  const std::string path = gpioRoot + "/gpio" + std::to_string(gpio) + "/value";
  Descriptor value(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (value.fd < 0) {
    if (throwOnError)
      throw std::invalid_argument("Failed to open kernel resource " + path +
                                  " in AwaitPPS: " + TarvoFramework::GetErrorDescription(errno));
    return 2;
  }
  char level[4];
  // The current level is of no interest; reading it arms the edge notification.
  (void)!::read(value.fd, level, sizeof level);
  ::lseek(value.fd, 0, SEEK_SET);
  pollfd edge{value.fd, POLLPRI, 0};
  const int ready = ::poll(&edge, 1, timeoutMs);
  if (ready < 0) {
    if (throwOnError)
      throw std::runtime_error("poll() operation failed in AwaitPPS: " +
                               TarvoFramework::GetErrorDescription(errno));
    return 3;
  }
  if (ready == 0) {
    if (throwOnError)
      throw std::runtime_error("Timeout (" + std::to_string(timeoutMs) +
                               " ms) in AwaitPPS: no PPS line transition detected");
    return 1;
  }
  (void)!::read(value.fd, level, sizeof level);
  return 0;
}

} // namespace FixwatchLib
} // namespace Brinewright
