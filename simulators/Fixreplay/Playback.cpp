#include "PlaybackContext.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace Brinewright {
namespace Fixreplay {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowSystemError(const std::string &step) {
  const int error = errno;
  throw std::runtime_error(step + " failed with error#" + std::to_string(error) + " '" +
                           TarvoFramework::GetErrorDescription(error) + "'");
}

// Closes the master when playback ends by an exception.
struct MasterFd {
  int fd = -1;
  ~MasterFd() {
    if (fd >= 0)
      ::close(fd);
  }
};

bool IsDevice(const std::string &path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && fs::exists(status) && !fs::is_regular_file(status) &&
         !fs::is_directory(status) && !fs::is_symlink(status);
}

void PublishLink(const std::string &linkName, const std::string &slavePath) {
  const fs::file_status status = fs::symlink_status(linkName);
  if (fs::is_regular_file(status) || fs::is_symlink(status))
    fs::remove(linkName);
  fs::create_symlink(slavePath, linkName);
}

} // namespace

void Playback(const std::string &fileName, const std::string &linkName, bool intervalGiven,
              int interval) {
  MasterFd master;
  int slave = -1;
  char slaveName[256] = {0};
  // Raw from the start: what is written before a reader sets the line up must reach it as
  // written, neither echoed nor with its line ends translated.
  termios raw{};
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B4800);
  if (::openpty(&master.fd, &slave, slaveName, &raw, nullptr) != 0)
    ThrowSystemError("Opening the psuedo terminal for reporting serial data (openpty)");
  if (::close(slave) != 0)
    ThrowSystemError("Closing the child side of pseudo terminal");
  if (!IsDevice(slaveName))
    throw std::runtime_error(std::string("Child pseudo-terminal '") + slaveName +
                             "' returned from openpty() does not exist");
  PublishLink(linkName, slaveName);

  std::ifstream file(fileName, std::ios::binary);
  if (!file)
    throw std::runtime_error("Opening the playback file '" + fileName + "' failed");
  PlaybackContext context(master.fd, file, intervalGiven, interval);
  context.RunFile();
}

} // namespace Fixreplay
} // namespace Brinewright
