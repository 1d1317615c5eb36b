#pragma once

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Finds a data file kept beside a program's own executable. A bare file name that is not in
// the working directory is looked for in the directory where `which` finds the executable.
// A name with a directory part is returned unchanged. When the lookup fails, this throws
// std::runtime_error if asked to, and otherwise returns the file name unchanged.
std::string FindFileWithExecutable(const std::string &fileName, const std::string &executable,
                                   bool throwOnError);

} // namespace TarvoFramework
} // namespace Brinewright
