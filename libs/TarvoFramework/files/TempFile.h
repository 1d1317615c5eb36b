#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/noncopyable.hpp>

#include <string>
#include <sys/types.h>

namespace Brinewright {
namespace TarvoFramework {

// A new file, created exclusively (mode 0600) in the system's temporary directory ($TMPDIR,
// else /tmp), that its owner fills, closes, hands by name to a command or library, reads
// back, and that is removed when the object goes away. A failed creation is not reported:
// callers test IsOpen.
class TempFile : private boost::noncopyable {
public:
  // Tries up to `attempts` fresh names; 0 attempts creates nothing.
  explicit TempFile(unsigned int attempts);
  // Closes the file if open and removes it if this object created it.
  ~TempFile();

  // The file stays on disk under its name; does nothing when not open.
  void Close();
  // Empty before the first attempt; afterwards the name of the last attempt.
  const std::string &GetName() const { return name; }
  bool IsOpen() const { return descriptor != -1; }

  // Appends the bytes at the end of the file (std::runtime_error when not open or when the
  // write falls short).
  void Write(const ByteArray &bytes);
  // The size in bytes, leaving the file position alone; -1 on failure unless throwOnError.
  off_t GetSize(bool throwOnError) const;
  // Replaces the array's content with the whole file; the position is left at the end.
  void GetContent(ByteArray &content) const;

private:
  int descriptor = -1;
  std::string name;
  bool created = false; // only a file this object created is ever removed
};

} // namespace TarvoFramework
} // namespace Brinewright
