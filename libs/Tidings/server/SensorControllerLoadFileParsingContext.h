#pragma once

#include <set>
#include <string>

namespace Brinewright {
namespace Tidings {

// The command files being read for one request, by absolute path, so that a
// file that runs itself (directly or through others) is refused instead of
// recursing without end.
class SensorControllerLoadFileParsingContext {
public:
  // std::invalid_argument "Multiple references to file at '<absolute path>'"
  // when the file is already being read.
  void PushFileName(const std::string &path);
  void PopFileName(const std::string &path);
  bool ContainsFileName(const std::string &path) const;

private:
  // Absolute against the working directory, with "." and ".." resolved, so
  // that two spellings of one path compare equal.
  static std::string AbsolutePath(const std::string &path);

  std::set<std::string> openFiles;
};

} // namespace Tidings
} // namespace Brinewright
