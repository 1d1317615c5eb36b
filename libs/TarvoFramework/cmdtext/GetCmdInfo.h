#pragma once

#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The command name the kernel keeps for a process (/proc/<pid>/comm). Without throwOnError
// these never fail: a missing process or an unreadable file gives "unknown".
namespace GetCmdInfo {

std::string GetCmdName(const std::string &pid, bool throwOnError);
std::string GetCmdName(const int &pid, bool throwOnError);
// The calling process's own name.
std::string GetCmdName(bool throwOnError);

} // namespace GetCmdInfo

} // namespace TarvoFramework
} // namespace Brinewright
