/*
 * Keeps a uniquely named file in the temporary directory behind one descriptor, which is -1
 * whenever the file is not open. The constructor draws names until an exclusive create succeeds,
 * and writing, measuring and reading then go through that descriptor until Close resets it. The
 * name and the created flag outlive Close, so the file can be passed on by name and is still
 * removed by the destructor.
 */
#include "TarvoFramework/files/TempFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const char *const notOpenText = "Temp file is not open";

std::string TemporaryDirectory() {
  const char *fromEnvironment = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the drawn name would start with "/file", in the
  // root directory.
  if (fromEnvironment && *fromEnvironment)
    return fromEnvironment;
  return P_tmpdir;
}

// A fresh, unpredictable name in the temporary directory. Each thread draws from its own
// generator; the exclusive create decides whether the name is really free.
std::string DrawName() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive and sizeof counts the closing null: 63 - 2 = 61, the index of the
  // last of the 62 characters.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
  std::string name = TemporaryDirectory() + "/file";
  for (int i = 0; i < 12; ++i)
    name += alphabet[pick(generator)];
  return name;
}

} // namespace

TempFile::TempFile(unsigned int attempts) {
  for (unsigned int i = 0; i < attempts; ++i) {
    name = DrawName();
    // An interrupted open is repeated with the same name and does not use up an attempt.
    do {
      descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (descriptor == -1 && errno == EINTR);
    if (descriptor != -1) {
      // Set only after success, because name also keeps the last failed draw, which may be another
      // owner's file that the destructor must not remove.
      created = true;
      return;
    }
  }
}

TempFile::~TempFile() {
  Close();
  if (created)
    ::unlink(name.c_str());
}

void TempFile::Close() {
  if (descriptor == -1)
    return;
  ::close(descriptor);
  // Makes a second Close, such as the destructor's, do nothing instead of closing a number the
  // system may have given out again.
  descriptor = -1;
}

void TempFile::Write(const ByteArray &bytes) {
  if (!IsOpen())
    throw std::runtime_error(notOpenText);
  if (bytes.empty())
    return;
  ::lseek(descriptor, 0, SEEK_END);
  ssize_t written;
  do {
    written = ::write(descriptor, bytes.data(), bytes.size());
  } while (written == -1 && errno == EINTR);
  if (written != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("Temp file write failure");
}

off_t TempFile::GetSize(bool throwOnError) const {
  auto fail = [throwOnError](const char *text) -> off_t {
    if (throwOnError)
      throw std::runtime_error(text);
    return -1;
  };
  if (!IsOpen())
    return fail(notOpenText);
  // The size is found by moving the shared file offset to the end, so the old offset is saved here
  // and restored below.
  const off_t position = ::lseek(descriptor, 0, SEEK_CUR);
  if (position < 0)
    return fail("Temp file seek to current position failed");
  const off_t size = ::lseek(descriptor, 0, SEEK_END);
  if (size < 0)
    return fail("Temp file seek to end failed");
  if (::lseek(descriptor, position, SEEK_SET) != position && throwOnError)
    throw std::runtime_error("Temp file return to original position failed");
  return size;
}

void TempFile::GetContent(ByteArray &content) const {
  if (!IsOpen())
    throw std::runtime_error(notOpenText);
  const off_t size = ::lseek(descriptor, 0, SEEK_END);
  const off_t start = ::lseek(descriptor, 0, SEEK_SET);
  if (size < 0)
    throw std::runtime_error("Failed seek to temp file end");
  if (start != 0)
    throw std::runtime_error("Failed seek to temp file start");
  content.resize(static_cast<ByteArray::size_type>(size));
  if (size == 0)
    return;
  ssize_t count;
  do {
    count = ::read(descriptor, content.data(), content.size());
  } while (count == -1 && errno == EINTR);
  if (count != size)
    throw std::runtime_error("Failed to read temp file content");
}

} // namespace TarvoFramework
} // namespace Brinewright
