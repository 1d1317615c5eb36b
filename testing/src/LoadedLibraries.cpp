#include "TarvoTesting/LoadedLibraries.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/TempDir.h"

#include <stdexcept>

namespace Brinewright::Testing {

std::string LoadedLibraries(const std::string &program) {
  TempDir dir;
  const std::string list = dir.File("libraries");
  ChildProcess loader({"/usr/bin/env", "LD_TRACE_LOADED_OBJECTS=1", program}, list);
  if (loader.WaitExitCode(30000) != 0)
    throw std::runtime_error("LoadedLibraries: the loader could not list " + program + ": " +
                             ReadFile(list));
  return ReadFile(list);
}

} // namespace Brinewright::Testing
