#pragma once

#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/ServingProcess.h"

#include "all.hh"

#include <string>

namespace Brinewright::Testing {

// The real Registrar, started in dir with its events going to the event manager stand-in
// and advertised in the given naming service as {"Registrar", ""}; ready once it answers
// DUMP with no payload registered.
class RegistrarProcess : public ServingProcess {
public:
  RegistrarProcess(const NamingService &naming, const std::string &dir);
  static const char *Name() { return "Registrar"; }
  static const char *Kind() { return ""; }

  // The registry's answer to DUMP ("<n> items ..."); empty while it does not answer.
  static std::string Dump(CORBA::Object_ptr registry);
};

} // namespace Brinewright::Testing
