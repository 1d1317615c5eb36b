// The SBD queue program: a server of ISensorWithEvents under the name from
// "Burstqueue-config.xml" in the working directory or, with the first argument
// "test" or "listen" (any letter case), a modem test or the session engine
// alone on the serial device that follows.
#include "BRZRunModes.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <boost/algorithm/string/predicate.hpp>

#include <ctime>
#include <iostream>
#include <typeinfo>

using namespace Brinewright::Burstqueue;

int main(int argc, char **argv) {
  tzset();
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (boost::algorithm::iequals(mode, "test"))
      return Test(argc - 2, argv + 2).Run();
    if (boost::algorithm::iequals(mode, "listen")) {
      ListenToMessages(argc - 2, argv + 2).Run();
      return 0;
    }
    return CORBAServer(argc, argv).Run();
  } catch (const std::exception &e) {
    std::cerr << argv[0] << ": caught " << Brinewright::TarvoFramework::RunTimeTypeName(typeid(e))
              << " '" << e.what() << "'" << std::endl;
    return 1;
  }
}
