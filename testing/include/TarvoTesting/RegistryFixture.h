#pragma once

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/NamingService.h"

#include <memory>
#include <string>

namespace Brinewright::Testing {

// The payload registry stand-in (support/RegistrySim), started in dir and
// advertised in the given naming service as {"Registrar", ""}.
class RegistryProcess {
public:
  // 255: no default board ID configured.
  RegistryProcess(const NamingService &naming, const std::string &dir,
                  unsigned defaultBoardID = 255);
  ~RegistryProcess();
  static const char *Name() { return "Registrar"; }
  static const char *Kind() { return ""; }
  const std::string &LogFile() const { return log_; }
  ChildProcess &Process() { return *process_; }

private:
  std::string log_;
  std::unique_ptr<ChildProcess> process_;
};

} // namespace Brinewright::Testing
