/*
 * Does the file system work behind SaveSettingsFile and LoadSettingsFile, putting the caller's
 * class name into the errors it raises itself.
 */
#include "TarvoFramework/settings/SettingsFile.h"

#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace Brinewright {
namespace TarvoFramework {
namespace SettingsFileDetail {

void Replace(const std::string &className, const std::string &path, const std::string &text) {
  // Only a failed open becomes std::invalid_argument here; failures in Write and Commit pass
  // through as std::runtime_error.
  ReplacementFile file(path);
  if (!file.IsOpen())
    throw std::invalid_argument(className + "::Save: could not open '" + path + "' for write");
  file.Write(text);
  file.Commit();
}

// LoadSettingsFile calls this first, and a result of 0 makes it save defaults before reading.
std::uintmax_t Size(const std::string &className, const std::string &path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // Copied at once, since building the message may change errno.
    const int error = errno;
    throw std::invalid_argument(className + "::Load: could not stat '" + path + "' (errno=" +
                                std::to_string(error) + " '" + GetErrorDescription(error) + "')");
  }
  return static_cast<std::uintmax_t>(status.st_size);
}

std::ifstream OpenForRead(const std::string &className, const std::string &path) {
  std::ifstream stream(path);
  if (!stream)
    throw std::invalid_argument(className + "::Load: could not open '" + path + "' for read");
  return stream;
}

} // namespace SettingsFileDetail
} // namespace TarvoFramework
} // namespace Brinewright
