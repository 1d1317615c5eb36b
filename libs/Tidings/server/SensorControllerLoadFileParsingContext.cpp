#include "Tidings/server/SensorControllerLoadFileParsingContext.h"

#include <filesystem>
#include <stdexcept>

namespace Brinewright {
namespace Tidings {

std::string SensorControllerLoadFileParsingContext::AbsolutePath(const std::string &path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

void SensorControllerLoadFileParsingContext::PushFileName(const std::string &path) {
  const std::string absolute = AbsolutePath(path);
  if (!openFiles.insert(absolute).second)
    throw std::invalid_argument("Multiple references to file at '" + absolute + "'");
}

void SensorControllerLoadFileParsingContext::PopFileName(const std::string &path) {
  openFiles.erase(AbsolutePath(path));
}

bool SensorControllerLoadFileParsingContext::ContainsFileName(const std::string &path) const {
  return openFiles.count(AbsolutePath(path)) != 0;
}

} // namespace Tidings
} // namespace Brinewright
