/*
 * Starts RegistrySim with a chosen default board ID, and counts it as ready once the object under
 * its name narrows to IRegistrar and reports that same ID; a nil or differing object keeps the
 * wait going.
 */
#include "TarvoTesting/RegistryFixture.h"

#include "all.hh"

namespace Brinewright::Testing {

RegistryProcess::RegistryProcess(const NamingService &naming, const std::string &dir,
                                 unsigned defaultBoardID)
    : ServingProcess(
          "RegistryProcess: the stand-in", naming, dir,
          {BuiltProgram("RegistrySim"), "--default-board-id=" + std::to_string(defaultBoardID)},
          "RegistrySim.log", Name(), Kind(), [defaultBoardID](CORBA::Object_ptr object) {
            Brinewright::Tarvo::IRegistrar_var registry =
                Brinewright::Tarvo::IRegistrar::_narrow(object);
            return !CORBA::is_nil(registry) && registry->defaultBoardID() == defaultBoardID;
          }) {}

} // namespace Brinewright::Testing
