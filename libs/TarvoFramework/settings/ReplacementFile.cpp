/*
 * Writes new content to a uniquely named temporary file in the target's directory, then renames it
 * over the target. The constructor opens the temporary, Write may run several times, and Commit
 * runs once at the end. The pair fd and temporary records what is still owned, and the destructor
 * closes or unlinks whatever remains. A failed open does not throw; it shows through IsOpen and
 * OpenError.
 */
#include "TarvoFramework/settings/ReplacementFile.h"

#include "TarvoFramework/values/Exception.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::string SystemText(const std::string &what, const std::string &path, int error) {
  return "ReplacementFile: " + what + " '" + path + "' failed: " + GetErrorDescription(error);
}

// The file a symbolic link finally points to; the path itself otherwise.
std::string ResolveLink(const std::string &path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
    return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr)
    return path;
  return resolved;
}

void SyncDirectoryOf(const std::string &path) {
  // "a.xml" gives ".", "/a.xml" gives "/", and "/etc/a.xml" gives "/etc".
  const std::string::size_type slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd == -1)
    return; // the rename stands; only its durability across a power cut is less certain
  ::fsync(dirFd);
  ::close(dirFd);
}

} // namespace

ReplacementFile::ReplacementFile(const std::string &targetName, int mode)
    : target(ResolveLink(targetName)) {
  static std::atomic<unsigned> counter{0};
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  for (int attempt = 0; attempt < 100 && fd == -1; ++attempt) {
    // The pid separates processes and the shared counter separates objects and threads within one.
    // If "a.xml.tmp412-0" is left from an earlier run, O_EXCL fails with EEXIST and the next
    // attempt takes "-1"; other errors end the loop.
    temporary = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // 0666 before the umask, as an ordinary new file gets; a given mode is never wider.
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  mode == keepMode ? 0666 : mode & 0600);
    } while (fd == -1 && errno == EINTR);
    openError = fd == -1 ? errno : 0;
    if (fd == -1 && openError != EEXIST)
      break;
  }
  if (fd == -1) {
    // With the name cleared, the destructor cannot unlink a file that this object did not create.
    temporary.clear();
    return;
  }
  // Unlike open, fchmod ignores the umask. A mode of 0640 is opened as 0600 and becomes 0640 here,
  // before any text is written.
  if (mode != keepMode)
    ::fchmod(fd, static_cast<mode_t>(mode));
  else if (exists)
    ::fchmod(fd, old.st_mode & 07777); // keep the permissions someone gave the file
}

ReplacementFile::~ReplacementFile() {
  if (fd != -1)
    ::close(fd);
  if (!temporary.empty())
    ::unlink(temporary.c_str());
}

void ReplacementFile::Write(const std::string &text) {
  if (fd == -1)
    throw std::runtime_error("ReplacementFile: '" + target + "' is not open for write");
  const char *data = text.data();
  std::size_t left = text.size();
  // write may take only part of the text: if 4 of 10 bytes go out, data moves on by 4 and 6 are
  // left. Empty text writes nothing.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written == -1) {
      if (errno == EINTR)
        continue;
      throw std::runtime_error(SystemText("write of", temporary, errno));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void ReplacementFile::Commit() {
  if (fd == -1)
    throw std::runtime_error("ReplacementFile: '" + target + "' is not open for write");
  // The data must reach the disk before the rename, or a power cut could leave the new name on
  // incomplete content.
  if (::fsync(fd) != 0)
    throw std::runtime_error(SystemText("fsync of", temporary, errno));
  const int closed = ::close(fd);
  // Cleared before the result is checked, so that the destructor never closes the descriptor
  // twice. temporary stays set until the rename succeeds, so a failure still removes the file.
  fd = -1;
  if (closed != 0 && errno != EINTR)
    throw std::runtime_error(SystemText("close of", temporary, errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    throw std::runtime_error(SystemText("rename over", target, errno));
  temporary.clear();
  SyncDirectoryOf(target);
}

void ReplacementFile::Replace(const std::string &target, const std::string &text) {
  ReplacementFile file(target);
  if (!file.IsOpen())
    throw std::runtime_error(SystemText("creating a file beside", target, file.OpenError()));
  file.Write(text);
  file.Commit();
}

} // namespace TarvoFramework
} // namespace Brinewright
