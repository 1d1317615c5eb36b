/*
 * Computes a running CRC-16 over bytes, memory blocks, byte arrays and whole files. value_ is the
 * only state: each non-empty Add passes it to Continue as the starting register and stores the
 * result back. Data fed in several pieces therefore gives the same value as the same data fed at
 * once, which is what lets AddFileContent work block by block.
 */
#include "HostlinkLib/CRC16.h"

#include "HostlinkLib/FormatMessage.h"
#include "TarvoFramework/Exception.h"

#include <boost/crc.hpp>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Brinewright::Hostlink {

namespace {

// boost's table-driven CRC-16/ARC. It takes its starting register bit-reversed (it keeps
// reflected registers internally), so the register carried between calls is reversed first.
uint16_t Reversed(uint16_t value) {
  // Swaps neighbouring bits, then pairs, nibbles and bytes: 0x0001 becomes 0x0002, 0x0008, 0x0080
  // and finally 0x8000.
  value = static_cast<uint16_t>(((value & 0x5555) << 1) | ((value >> 1) & 0x5555));
  value = static_cast<uint16_t>(((value & 0x3333) << 2) | ((value >> 2) & 0x3333));
  value = static_cast<uint16_t>(((value & 0x0F0F) << 4) | ((value >> 4) & 0x0F0F));
  return static_cast<uint16_t>((value << 8) | (value >> 8));
}

// CRC-16/ARC has no final XOR, so the checksum is the plain register and can be passed in again as
// crc for the next piece.
uint16_t Continue(uint16_t crc, const void *bytes, std::size_t count) {
  boost::crc_16_type computer(Reversed(crc));
  computer.process_bytes(bytes, count);
  return computer.checksum();
}

std::string ErrnoText(int error) {
  return "error=" + std::to_string(error) + " (" + TarvoFramework::GetErrorDescription(error) + ")";
}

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

CRC16::CRC16(const void *pData, uint32_t count, uint16_t initialValue) : value_(initialValue) {
  Add(pData, count);
}

CRC16 &CRC16::Add(uint8_t byte) {
  value_ = Continue(value_, &byte, 1);
  return *this;
}

CRC16 &CRC16::Add(const void *pData, uint32_t count) {
  // Tested before the pointer, so a null pData with a count of zero is accepted and leaves the
  // value unchanged.
  if (count == 0)
    return *this;
  if (pData == nullptr)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "pData is NULL");
  value_ = Continue(value_, pData, count);
  return *this;
}

CRC16 &CRC16::Add(const TarvoFramework::ByteArray &bytes) {
  if (!bytes.empty())
    value_ = Continue(value_, &bytes[0], bytes.size());
  return *this;
}

CRC16 &CRC16::AddFileContent(const std::string &path) {
  int fd;
  do
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved at once, because building the message allocates memory and may change errno.
    const int error = errno;
    DoThrow<FileNotFound>(__FILE__, __LINE__,
                          "CRC16::AddFileContent could not open '" + path +
                              "' for read: " + ErrnoText(error));
  }
  // From here the descriptor is closed on every way out, including the throw for a failed read.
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
      // The blocks read before the failure have already been added to value_ and stay there.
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
  // The text takes seven bytes with its terminator; 0x1F, for example, prints as 0x001F.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value_));
  return text;
}

std::ostream &operator<<(std::ostream &os, const CRC16 &crc) {
  return os << crc.ToString();
}

} // namespace Brinewright::Hostlink
