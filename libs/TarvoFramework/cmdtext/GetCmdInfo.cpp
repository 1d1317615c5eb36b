#include "TarvoFramework/cmdtext/GetCmdInfo.h"

#include <fstream>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {
namespace GetCmdInfo {

std::string GetCmdName(const std::string &pid, bool throwOnError) {
  std::string result = "unknown";
  std::string error;
  const std::string fileName = "/proc/" + pid + "/comm";
  try {
    std::ifstream file(fileName);
    if (!file.is_open()) {
      error = "Failed to open " + fileName;
    } else if (!file.good()) {
      error = "I/O error with " + fileName;
    } else {
      std::string line;
      std::getline(file, line);
      if (line.empty())
        error = fileName + " is empty";
      else
        result = line;
    }
  } catch (const std::exception &) {
    if (throwOnError)
      throw;
  }
  if (throwOnError && !error.empty())
    throw std::runtime_error(error);
  return result;
}

std::string GetCmdName(const int &pid, bool throwOnError) {
  return GetCmdName(std::to_string(pid), throwOnError);
}

std::string GetCmdName(bool throwOnError) {
  return GetCmdName(std::string("self"), throwOnError);
}

} // namespace GetCmdInfo
} // namespace TarvoFramework
} // namespace Brinewright
