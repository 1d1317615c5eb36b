// The payload registry stand-in: serves IRegistrarProcess in the naming
// service until it is stopped.
//   RegistrySim [--default-board-id=N] [--name=NAME] [--kind=KIND] ORB options...
// Defaults: board 255 (none configured), name "Registrar", empty kind.
#include "RegistrySim.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <iostream>
#include <stdexcept>
#include <string>

using namespace Brinewright;

namespace {

struct Options {
  unsigned char defaultBoardID = 255;
  std::string name = "Registrar";
  std::string kind;
};

// The option text includes its "=", so "--name=Test" yields "Test" and "--name=" matches with an
// empty value, while a bare "--name" matches nothing and ends up refused as unknown. On a mismatch
// value is left untouched.
bool TakeValue(const std::string &argument, const std::string &option, std::string &value) {
  if (argument.compare(0, option.size(), option) != 0)
    return false;
  value = argument.substr(option.size());
  return true;
}

// Reads what the ORB left of the command line.
Options ParseOptions(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string value;
    if (TakeValue(argument, "--default-board-id=", value)) {
      std::size_t used = 0;
      // stoul stops at the first character that is no digit, hence the check of used: "12x" gives
      // 12 with 2 of 3 characters used and is refused. "-1" wraps to a huge number and fails the
      // range check. Text with no number at all makes stoul itself throw, which main reports.
      const unsigned long id = std::stoul(value, &used);
      if (used != value.size() || id > 255)
        throw std::invalid_argument("--default-board-id must be 0 to 255, not '" + value + "'");
      options.defaultBoardID = static_cast<unsigned char>(id);
    } else if (TakeValue(argument, "--name=", value)) {
      options.name = value;
    } else if (TakeValue(argument, "--kind=", value)) {
      options.kind = value;
    } else {
      throw std::invalid_argument("unknown argument '" + argument + "'");
    }
  }
  return options;
}

} // namespace

int main(int argc, char **argv) {
  try {
    TarvoFramework::ObjectBroker broker(true);
    // Must come before ParseOptions, which throws on any argument it does not know, ORB options
    // included.
    broker.Initialize(argc, argv);
    const Options options = ParseOptions(argc, argv);
    Support::RegistrySim registry(options.defaultBoardID);
    // The tie forwards each call to registry by reference. Declared after it, the servant is
    // destroyed first and never outlives its target.
    POA_Brinewright::Tarvo::IRegistrarProcess_tie<Support::RegistrySim> servant(registry);
    broker.AdvertizeInstance(&servant, options.name.c_str(), options.kind.c_str());
    // The board ID is cast for printing because an unsigned char would come out as a character,
    // not a number.
    std::cout << "RegistrySim serving as " << options.name << "/" << options.kind
              << " with default board ID " << static_cast<unsigned>(options.defaultBoardID)
              << std::endl;
    broker.ListenForRequests();
  } catch (CORBA::Exception &e) {
    std::cerr << "Caught CORBA exception: " << TarvoFramework::DecodeCORBAException(e) << std::endl;
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "Caught " << TarvoFramework::RunTimeTypeName(typeid(e)) << ": " << e.what()
              << std::endl;
    return 1;
  }
  return 0;
}
