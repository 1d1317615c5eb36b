/*
 * Runs the open, lock, read, write and close steps on one descriptor, where -1 stands for closed.
 * Either open obtains the descriptor first and the lock second, and a failed lock leaves the
 * descriptor held until Close or the destructor gives it up. Read and Write need an earlier open.
 * Failed system calls leave as exceptions, except a failed close in the destructor.
 */
#include "Tidings/events/AutoCloseFd.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace Brinewright {
namespace Tidings {

AutoCloseFd::AutoCloseFd(const std::string &fileName) : fileName(fileName) {}

// A destructor must not throw, so a close failure goes unreported here; code that has written data
// calls Close() first to learn of it.
AutoCloseFd::~AutoCloseFd() {
  if (descriptor != -1)
    ::close(descriptor);
}

void AutoCloseFd::ThrowStatusFailure(const std::string &operation,
                                     const std::string &message) const {
  throw std::runtime_error(operation + "(" + fileName + "): " + message);
}

void AutoCloseFd::ThrowError(const std::string &operation, int error,
                             const std::string &message) const {
  throw std::runtime_error(operation + "(" + fileName + "): " + message +
                           " errno=" + std::to_string(error) + " " +
                           TarvoFramework::GetErrorDescription(error));
}

// F_SETLK returns at once with an error instead of waiting. POSIX ties such a lock to the process
// and the file, so closing another descriptor of the same file in this process drops it too.
void AutoCloseFd::Lock(short type, const char *message) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0; // to the end of the file, however it grows
  lock.l_pid = ::getpid();
  if (::fcntl(descriptor, F_SETLK, &lock) != 0)
    ThrowError("Lock", errno, message);
}

void AutoCloseFd::OpenForRead() {
  if (IsOpen())
    ThrowStatusFailure("OpenForRead", "file is already open");
  descriptor = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor == -1)
    ThrowError("OpenForRead", errno, "open failed");
  Lock(F_RDLCK, "read lock failed");
}

void AutoCloseFd::OpenForWrite() {
  if (IsOpen())
    ThrowStatusFailure("OpenForWrite", "file is already open");
  descriptor = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor == -1) {
    // Saved at once, because later calls may overwrite errno.
    const int error = errno;
    if (error != ENOENT)
      ThrowError("OpenForWrite", error, "open failed");
    // Without O_EXCL, a file that another process created since the first attempt is opened, not
    // refused.
    descriptor = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor == -1)
      ThrowError("OpenForWrite", errno, "open/create failed");
  }
  Lock(F_WRLCK, "write lock failed");
  // Only now: a file that another process holds locked keeps its content.
  if (::ftruncate(descriptor, 0) != 0)
    ThrowError("OpenForWrite", errno, "truncate failed");
}

std::size_t AutoCloseFd::Read(void *bytes, std::size_t count) {
  if (!IsOpen())
    ThrowStatusFailure("Read", "file is not open");
  ssize_t got = -1;
  // EINTR means that a signal came before any byte was read, so repeating the call skips nothing.
  do
    got = ::read(descriptor, bytes, count);
  while (got == -1 && errno == EINTR);
  if (got == -1)
    ThrowError("Read", errno, "read failed");
  return static_cast<std::size_t>(got);
}

void AutoCloseFd::Write(const void *bytes, std::size_t count) {
  if (!IsOpen())
    ThrowStatusFailure("Write", "file is not open");
  const ssize_t written = ::write(descriptor, bytes, count);
  if (written == -1)
    ThrowError("Write", errno, "write failed");
  if (static_cast<std::size_t>(written) != count)
    throw std::runtime_error("Write operation succeeded for only " + std::to_string(written) +
                             " of " + std::to_string(count) + " bytes");
}

void AutoCloseFd::Close() {
  if (!IsOpen())
    return;
  // The member is reset before the close, so that after a failure the destructor does not close
  // the same number again, when it may already belong to another file.
  const int closing = descriptor;
  descriptor = -1;
  if (::close(closing) != 0)
    ThrowError("Close", errno, "close failed");
}

} // namespace Tidings
} // namespace Brinewright
