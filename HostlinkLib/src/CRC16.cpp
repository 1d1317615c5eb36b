/*
 * Keeps a running 16-bit CRC over bytes, byte arrays and whole files. The constructor and the Add
 * overloads feed bytes one at a time through the same step and store the result in value_, so data
 * may be split over several calls and give the same value as one call. File content is read in
 * blocks that go through Add, and errors are thrown through DoThrow with the source position in
 * their text.
 */
#include "HostlinkLib/CRC16.h"

#include "HostlinkLib/FormatMessage.h"
#include "TarvoFramework/Exception.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Brinewright::Hostlink {

namespace {

// The plain bitwise step: the link's messages are short and a table buys nothing there.
inline uint16_t Step(uint16_t crc, uint8_t byte) {
  // Low bit first. From crc 0, the byte 0x01 gives 0xA001 after the first bit and 0xC0C1 after the
  // eighth.
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  return crc;
}

std::string ErrnoText(int error) {
  return "error=" + std::to_string(error) + " (" + TarvoFramework::GetErrorDescription(error) + ")";
}

// Closes the descriptor on every way out, including a throw. Copying is deleted because two owners
// would close it twice.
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
  value_ = Step(value_, byte);
  return *this;
}

CRC16 &CRC16::Add(const void *pData, uint32_t count) {
  // Tested before the pointer, so a null pointer with a zero count is accepted.
  if (count == 0)
    return *this;
  if (pData == nullptr)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "pData is NULL");
  const auto *bytes = static_cast<const uint8_t *>(pData);
  uint16_t crc = value_;
  for (uint32_t i = 0; i < count; ++i)
    crc = Step(crc, bytes[i]);
  value_ = crc;
  return *this;
}

CRC16 &CRC16::Add(const TarvoFramework::ByteArray &bytes) {
  uint16_t crc = value_;
  for (uint8_t byte : bytes)
    crc = Step(crc, byte);
  value_ = crc;
  return *this;
}

CRC16 &CRC16::AddFileContent(const std::string &path) {
  int fd;
  do
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved first, as building the message text could change errno.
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
    // If a later read fails, blocks already added remain in the value.
    Add(block, static_cast<uint32_t>(got));
  }
  return *this;
}

std::string CRC16::ToString() const {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value_));
  return text;
}

std::ostream &operator<<(std::ostream &os, const CRC16 &crc) {
  return os << crc.ToString();
}

} // namespace Brinewright::Hostlink
