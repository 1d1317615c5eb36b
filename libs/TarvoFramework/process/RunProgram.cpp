/*
 * Hands the arguments to a ProcessRunner that follows the process's stop, and reduces its Result
 * to a bool.
 */
#include "TarvoFramework/process/RunProgram.h"

#include "TarvoFramework/process/ProcessRunner.h"

namespace Brinewright {
namespace TarvoFramework {

bool RunProgram(const std::vector<std::string> &arguments, std::chrono::milliseconds bound) {
  return ProcessRunner().Run(arguments, bound).Succeeded();
}

} // namespace TarvoFramework
} // namespace Brinewright
