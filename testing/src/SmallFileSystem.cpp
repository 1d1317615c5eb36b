/*
 * Mounts a tmpfs of a chosen size so that a test can run out of disk space, and detaches it at the
 * end. A refused mount does not throw: the cause stays in why_, and the destructor then unmounts
 * nothing. Fill uses up the space and Free deletes the filler file. LinesNotRecords stands apart
 * and finds lines in a text that match no expected record.
 */
#include "TarvoTesting/SmallFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brinewright::Testing {

SmallFileSystem::SmallFileSystem(const std::string &directory, std::size_t sizeBytes)
    : path_(directory) {
  // A directory that already exists will do, as the mount covers it.
  if (::mkdir(path_.c_str(), 0755) != 0 && errno != EEXIST) {
    why_ = "cannot make " + path_ + ": " + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
  if (::mount("tarvo-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = "mounting a tmpfs on " + path_ + " is refused here: " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // Lazily: a writer under test may still hold a file open; the mount goes once it closes.
  if (mounted_)
    ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallFileSystem::Fill(const std::string &name) const {
  const int fd = ::open(File(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::runtime_error("cannot open " + File(name) + ": " + std::strerror(errno));
  // The size runs 512, 1, 0. A short write still counts as progress; a size is given up only when
  // write returns 0 or an error.
  const char block[512] = {};
  // Whole blocks, then single bytes, until the file system takes no byte more.
  for (std::size_t size = sizeof block; size > 0; size = size == 1 ? 0 : 1)
    while (::write(fd, block, size) > 0) {
    }
  ::close(fd);
}

void SmallFileSystem::Free(const std::string &name) const {
  ::unlink(File(name).c_str());
}

// Each record excuses as many equal lines as it is listed: records {"a\n"} and text "a\na\nb" give
// the strays "a\n" and "b". Records need their newline, since lines keep theirs. Records absent
// from the text are not reported.
std::vector<std::string> LinesNotRecords(const std::string &text,
                                         const std::vector<std::string> &records) {
  std::map<std::string, std::size_t> left;
  for (const std::string &record : records)
    ++left[record];
  std::vector<std::string> strays;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end + 1 - at);
    at = end == std::string::npos ? text.size() : end + 1;
    auto found = left.find(line);
    if (found != left.end() && found->second > 0)
      --found->second;
    else
      strays.push_back(line);
  }
  return strays;
}

} // namespace Brinewright::Testing
