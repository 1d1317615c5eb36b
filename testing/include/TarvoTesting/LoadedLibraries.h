#pragma once

#include <string>

namespace Brinewright::Testing {

// The shared libraries the dynamic loader maps for a program, as it lists them (one
// "name => path" line each) without running the program.
std::string LoadedLibraries(const std::string &program);

} // namespace Brinewright::Testing
