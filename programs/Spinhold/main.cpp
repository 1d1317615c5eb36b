// Spinhold: "Spinhold" runs the server; "Spinhold on|off|kill" asks it.
#include "Program.h"

#include <boost/algorithm/string/predicate.hpp>
#include <iostream>

namespace {

const char *const usage =
    "Usage: Spinhold [on|off|kill]\n"
    "Spinhold alone runs the server, which keeps one thread spinning while it is switched on, "
    "in the foreground; on, off and kill ask the running server (kill ends it), starting it "
    "in the background when none answers.\n";

// The fault, then what the program takes.
int Refuse(const std::string &fault) {
  std::cout << fault << "\n" << usage << std::flush;
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 1)
    return Program().RunServer();
  if (argc > 2)
    return Refuse("Unexpected argument count");
  const std::string request = argv[1];
  if (request == "--help" || request == "-h") {
    std::cout << usage << std::flush;
    return 0;
  }
  for (const char *known : {"on", "off", "kill"})
    if (boost::iequals(request, known))
      return Program().CallServer(request);
  return Refuse("Unexpected argument: " + request);
}
