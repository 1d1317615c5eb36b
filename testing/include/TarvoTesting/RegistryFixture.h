#pragma once

#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/ServingProcess.h"

#include <string>

namespace Brinewright::Testing {

// The payload registry stand-in (support/RegistrySim), started in dir and
// advertised in the given naming service as {"Registrar", ""}.
class RegistryProcess : public ServingProcess {
public:
  // 255: no default board ID configured.
  RegistryProcess(const NamingService &naming, const std::string &dir,
                  unsigned defaultBoardID = 255);
  static const char *Name() { return "Registrar"; }
  static const char *Kind() { return ""; }
};

} // namespace Brinewright::Testing
