#include "TarvoTesting/ServingProcess.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <filesystem>
#include <stdexcept>

namespace Brinewright::Testing {

ServingProcess::ServingProcess(const std::string &what, const NamingService &naming,
                               const std::string &dir, const std::vector<std::string> &words,
                               const std::string &logName, const std::string &name,
                               const std::string &kind, const Serves &serves) {
  std::filesystem::create_directories(dir);
  log_ = dir + "/" + logName;
  process_ = std::make_unique<ChildProcess>(ServerCommand(words, naming), log_, dir);

  // Resolved in this naming service by its address: the process's ORB keeps the naming
  // service of the first test that made it. The name may briefly hold something else while
  // the program advertises itself.
  ArgV args(naming.OrbArgs());
  CORBA::ORB_var orb = CORBA::ORB_init(args.argc(), args.argv());
  const bool ready = WaitUntil([&] {
    if (!process_->Running())
      return true;
    try {
      CORBA::Object_var object = ResolveName(orb.in(), naming, name, kind);
      return serves(object.in());
    } catch (const CORBA::Exception &) {
      return false;
    }
  });
  if (!ready || !process_->Running())
    throw std::runtime_error(what + " did not start: " + ReadFile(log_));
}

ServingProcess::~ServingProcess() = default;

} // namespace Brinewright::Testing
