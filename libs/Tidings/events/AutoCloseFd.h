#pragma once

#include <boost/noncopyable.hpp>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace Brinewright {
namespace Tidings {

// One file descriptor of a data-set copy, closed when the holder goes. The
// opens take advisory POSIX record locks without waiting, so a copy fails at
// once when another process holds a conflicting lock. Every error names the file.
class AutoCloseFd : private boost::noncopyable {
public:
  explicit AutoCloseFd(const std::string &fileName);
  ~AutoCloseFd();

  // Read-only with a shared lock over the whole file.
  void OpenForRead();
  // Write-only (created with mode 0600 when missing) with an exclusive lock
  // over the whole file; the old content is discarded once the lock is held.
  void OpenForWrite();
  // Up to count bytes; 0 at the end of the file.
  std::size_t Read(void *bytes, std::size_t count);
  // All bytes in one call; a short write throws.
  void Write(const void *bytes, std::size_t count);
  // Reports a failed close, which may mean lost data.
  void Close();

  bool IsOpen() const { return descriptor != -1; }
  int GetDescriptor() const { return descriptor; }
  const std::string &GetFileName() const { return fileName; }

  // std::runtime_error "<operation>(<file>): <message>".
  [[noreturn]] void ThrowStatusFailure(const std::string &operation,
                                       const std::string &message) const;
  // The same followed by " errno=<number> <system text>".
  [[noreturn]] void ThrowError(const std::string &operation, int error,
                               const std::string &message) const;

private:
  void Lock(short type, const char *message);

  int descriptor = -1;
  std::string fileName;
};

} // namespace Tidings
} // namespace Brinewright
