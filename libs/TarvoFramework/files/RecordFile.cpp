#include "TarvoFramework/files/RecordFile.h"

#include "TarvoFramework/values/Exception.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::string Cause(const std::string &what, int error) {
  return error == 0 ? what : what + ": " + GetErrorDescription(error);
}

std::string DirectoryOf(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Tails that a failed cut left, by the file they belong to (device and inode), so that
// whichever writer appends to that file next cuts them first: a writer that opens the file
// for each record owes the cut as much as one that keeps it open. Bounded: a process has a
// few data files, and a file whose cut is forgotten keeps only its one fragment at the end.
class OwedCuts {
public:
  using Identity = std::pair<dev_t, ino_t>;

  static OwedCuts &Instance() {
    static OwedCuts cuts;
    return cuts;
  }
  bool Empty() const { return count.load() == 0; }
  void Owe(const Identity &file, std::uint64_t at) {
    std::lock_guard<std::mutex> guard(mutex);
    if (owed.size() >= maxFiles && owed.find(file) == owed.end())
      owed.erase(owed.begin());
    owed[file] = at;
    count = owed.size();
  }
  // The cut the file owes, if any.
  bool Find(const Identity &file, std::uint64_t &at) const {
    std::lock_guard<std::mutex> guard(mutex);
    const auto found = owed.find(file);
    if (found == owed.end())
      return false;
    at = found->second;
    return true;
  }
  void Forget(const Identity &file) {
    std::lock_guard<std::mutex> guard(mutex);
    owed.erase(file);
    count = owed.size();
  }

private:
  static constexpr std::size_t maxFiles = 64;
  mutable std::mutex mutex;
  std::map<Identity, std::uint64_t> owed;
  std::atomic<std::size_t> count{0};
};

OwedCuts::Identity IdentityOf(const struct stat &status) {
  return {status.st_dev, status.st_ino};
}

} // namespace

void RecordFile::SetPath(const std::string &newPath) {
  Close();
  path = newPath;
  known = false;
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
    const int error = errno;
    known = false; // gone: whatever is made there later is told by this failure

    struct stat directory {};
    const std::string where = DirectoryOf(path);
    failure = error == ENOENT && ::stat(where.c_str(), &directory) != 0
                  ? "its directory '" + where + "' is gone"
                  : Cause("it cannot be opened for appending", error);
    return false;
  }
  descriptor = fd;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    failure = Cause("its size cannot be read", errno);
    Close();
    return false;
  }
  size = static_cast<std::uint64_t>(status.st_size);
  const std::pair<unsigned long long, unsigned long long> file{status.st_dev, status.st_ino};
  if (known && file != knownFile)
    removed = true; // removed while closed: made again now
  known = true;
  knownFile = file;
  if (size == 0 && header) {
    const std::string text = header(path);
    if (!WriteWhole(text.data(), text.size(), 0)) {
      failure = "its header cannot be written (" + failure + ")";
      Close();
      return false;
    }
  }
  return true;
}

void RecordFile::Close() {
  if (descriptor >= 0)
    ::close(descriptor);
  descriptor = -1;
}

bool RecordFile::CutTo(std::uint64_t to) {
  int result;
  do
    result = ::ftruncate(descriptor, static_cast<off_t>(to));
  while (result != 0 && errno == EINTR);
  if (result == 0) {
    size = to;
    return true;
  }
  failure = Cause("a torn record at byte " + std::to_string(to) + " cannot be cut off", errno);
  struct stat status {};
  if (::fstat(descriptor, &status) == 0)
    OwedCuts::Instance().Owe(IdentityOf(status), to);
  return false;
}

bool RecordFile::SettleOwedCut() {
  OwedCuts &cuts = OwedCuts::Instance();
  if (cuts.Empty())
    return true;
  struct stat status {};
  std::uint64_t at = 0;
  if (::fstat(descriptor, &status) != 0 || !cuts.Find(IdentityOf(status), at))
    return true;
  if (static_cast<std::uint64_t>(status.st_size) > at && !CutTo(at))
    return false;
  cuts.Forget(IdentityOf(status));
  return true;
}

bool RecordFile::WriteWhole(const char *text, std::size_t length, std::uint64_t start) {
  std::size_t written = 0;
  while (written < length) {
    const ssize_t count = ::write(descriptor, text + written, length - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR)
      continue;
    const int error = count < 0 ? errno : ENOSPC;
    const std::string cause = Cause("writing failed", error);
    size = start + written;
    failure = cause;
    if (written > 0 && !CutTo(start))
      failure = cause + "; " + failure;
    return false;
  }
  size = start + written;
  return true;
}

bool RecordFile::Append(const void *data, std::size_t length) {
  if (length == 0)
    return true;
  if (descriptor >= 0) {
    // The size is read again for each record, as other writers may append too; a file left
    // with no name is one nobody will read again.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
      failure = Cause("its size cannot be read", errno);
      return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    if (status.st_nlink == 0) {
      removed = true;
      OwedCuts::Instance().Forget(IdentityOf(status));
      Close();
    }
  }
  if (!Open()) {
    if (removed)
      failure = "it was removed and cannot be made again: " + failure;
    return false;
  }
  // A tail left torn by an earlier failure goes first: nothing may follow a fragment.
  if (!SettleOwedCut())
    return false;
  return WriteWhole(static_cast<const char *>(data), length, size);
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
