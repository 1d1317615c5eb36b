/*
 * Holds commands at a FIFO so that they start together. Behind wraps a command in a shell that
 * leaves a marker file and then blocks reading the FIFO; Waiting counts the markers, and Release
 * waits for enough of them before it writes one line per shell.
 */
#include "TarvoTesting/StartBarrier.h"

#include "TarvoTesting/Wait.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Brinewright::Testing {

StartBarrier::StartBarrier(const std::string &fifoPath) : fifo(fifoPath) {
  if (::mkfifo(fifo.c_str(), 0600) != 0)
    throw std::runtime_error("StartBarrier: cannot make the FIFO " + fifo);
  // Opened for both directions, so that on Linux the open does not wait for a peer and the shells'
  // reads find a writer.
  fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("StartBarrier: cannot open the FIFO " + fifo);
}

StartBarrier::~StartBarrier() {
  if (fd >= 0)
    ::close(fd);
}

std::vector<std::string> StartBarrier::Behind(const std::vector<std::string> &argv) const {
  // A file "<fifo>.<pid>" says that the shell has come to the barrier.
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      ": > \"$0.$$\"; read line < \"$0\"; exec \"$@\"", fifo};
  // The FIFO becomes $0 and these words "$@", so exec gets them unsplit.
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

unsigned StartBarrier::Waiting() const {
  unsigned count = 0;
  const std::filesystem::path path(fifo);
  std::error_code error;
  // The dot in the prefix keeps the FIFO itself out of the count. A directory that cannot be
  // opened counts as 0.
  for (const auto &entry : std::filesystem::directory_iterator(path.parent_path(), error))
    if (entry.path().filename().string().rfind(path.filename().string() + ".", 0) == 0)
      ++count;
  return count;
}

bool StartBarrier::Release(unsigned count, int deadlineMs) {
  if (!WaitUntil([&] { return Waiting() >= count; }, std::chrono::milliseconds(deadlineMs)))
    return false;
  // One write: every shell waiting in its read wakes with its own line.
  const std::string lines(count, '\n');
  return ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
}

} // namespace Brinewright::Testing
