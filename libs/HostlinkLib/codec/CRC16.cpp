/*
 * Implements the parts of a running 16-bit checksum that are not inline: adding a file, the text
 * form and the null-pointer error. File blocks are folded into the value the object already holds,
 * so the result equals adding the same bytes from memory in one go.
 */
#include "HostlinkLib/codec/CRC16.h"

#include "HostlinkLib/codec/FormatMessage.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Brinewright::Hostlink {

namespace {

std::string ErrnoText(int error) {
  return "error=" + std::to_string(error) + " (" + TarvoFramework::GetErrorDescription(error) + ")";
}

// Closes the descriptor on every way out, including a throw from the read loop; copying is deleted
// because two owners would close it twice.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  int Get() const { return fd_; }

private:
  int fd_;
};

} // namespace

namespace CRC16Detail {

void ThrowNullData(const char *file, int line) {
  DoThrow<std::invalid_argument>(file, line, "pData is NULL");
}

} // namespace CRC16Detail

// A failed open leaves the value unchanged, but a failed read leaves it with the blocks added so
// far.
CRC16 &CRC16::AddFileContent(const std::string &path) {
  int fd;
  do
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first, because building the message may overwrite errno.
    const int error = errno;
    DoThrow<FileNotFound>(__FILE__, __LINE__,
                          "CRC16::AddFileContent could not open '" + path +
                              "' for read: " + ErrnoText(error));
  }
  FileDescriptor file(fd);
  // Read until end of file: a short block is not taken as the end, so that a pipe or a
  // file that is still growing is not cut short.
  uint8_t block[512];
  for (;;) {
    const ssize_t got = ::read(file.Get(), block, sizeof block);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      const int error = errno;
      DoThrow<FileIOError>(__FILE__, __LINE__,
                           "CRC16::AddFileContent could not read '" + path +
                               "': " + ErrnoText(error));
    }
    if (got == 0)
      break;
    Add(block, static_cast<uint32_t>(got));
  }
  return *this;
}

std::string CRC16::ToString() const {
  return "0x" + TarvoFramework::HexText(value_, 4);
}

std::ostream &operator<<(std::ostream &os, const CRC16 &crc) {
  return os << crc.ToString();
}

} // namespace Brinewright::Hostlink
