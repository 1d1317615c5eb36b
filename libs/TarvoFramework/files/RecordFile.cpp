#include "TarvoFramework/files/RecordFile.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::string Cause(const std::string &what, int error) {
  return error == 0 ? what : what + ": " + GetErrorDescription(error);
}

} // namespace

void RecordFile::SetPath(const std::string &newPath) {
  Close();
  path = newPath;
}

bool RecordFile::Open() {
  if (descriptor >= 0)
    return true;
  if (path.empty()) {
    failure = "no file name is given";
    return false;
  }
  int fd;
  do
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    failure = Cause("it cannot be opened for appending", errno);
    return false;
  }
  descriptor = fd;
  return true;
}

void RecordFile::Close() {
  if (descriptor >= 0)
    ::close(descriptor);
  descriptor = -1;
}

bool RecordFile::CutTo(std::uint64_t size) {
  int result;
  do
    result = ::ftruncate(descriptor, static_cast<off_t>(size));
  while (result != 0 && errno == EINTR);
  if (result == 0) {
    torn = false;
    return true;
  }
  failure = Cause("a torn record at byte " + std::to_string(size) + " cannot be cut off", errno);
  tornAt = size;
  torn = true;
  return false;
}

bool RecordFile::Append(const std::string &record) {
  if (record.empty())
    return true;
  if (!Open())
    return false;
  // A tail left torn by an earlier failure goes first: nothing may follow a fragment.
  if (torn && !CutTo(tornAt))
    return false;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    failure = Cause("its size cannot be read", errno);
    return false;
  }
  const std::uint64_t start = static_cast<std::uint64_t>(status.st_size);
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t count = ::write(descriptor, record.data() + written, record.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR)
      continue;
    const int error = count < 0 ? errno : ENOSPC;
    failure = Cause("writing failed", error);
    if (written > 0 && !CutTo(start))
      failure = Cause("writing failed", error) + "; " + failure;
    return false;
  }
  return true;
}

bool RecordFile::AppendTo(const std::string &path, const std::string &record,
                          std::string &failure) {
  RecordFile file(path);
  const bool written = file.Append(record);
  failure = written ? std::string() : file.failure;
  return written;
}

} // namespace TarvoFramework
} // namespace Brinewright
