#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include "all.hh"

#include <filesystem>
#include <stdexcept>

namespace Brinewright::Testing {

RegistryProcess::RegistryProcess(const NamingService &naming, const std::string &dir,
                                 unsigned defaultBoardID) {
  std::filesystem::create_directories(dir);
  log_ = dir + "/RegistrySim.log";
  process_ = std::make_unique<ChildProcess>(
      ServerCommand({BuiltProgram("RegistrySim"),
                     "--default-board-id=" + std::to_string(defaultBoardID)},
                    naming),
      log_, dir);

  // Ready once its name is bound to a registry that answers (in this naming service, whatever
  // the process's ORB was first made with).
  ArgV args(naming.OrbArgs());
  CORBA::ORB_var orb = CORBA::ORB_init(args.argc(), args.argv());
  const bool ready = WaitUntil([&] {
    if (!process_->Running())
      return true;
    try {
      CORBA::Object_var object = ResolveName(orb.in(), naming, Name(), Kind());
      Brinewright::Tarvo::IRegistrar_var registry =
          Brinewright::Tarvo::IRegistrar::_narrow(object.in());
      return !CORBA::is_nil(registry) && registry->defaultBoardID() == defaultBoardID;
    } catch (const CORBA::Exception &) {
      return false;
    }
  });
  if (!ready || !process_->Running())
    throw std::runtime_error("RegistryProcess: the stand-in did not start: " + ReadFile(log_));
}

RegistryProcess::~RegistryProcess() = default;

} // namespace Brinewright::Testing
