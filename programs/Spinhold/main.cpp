// Spinhold: "Spinhold" runs the server; "Spinhold on|off|kill" asks it.
#include "Program.h"

#include <boost/algorithm/string/predicate.hpp>
#include <iostream>

int main(int argc, char **argv) {
  if (argc == 1)
    return Program().RunServer();
  if (argc > 2) {
    std::cout << "Unexpected argument count" << std::endl;
    return 1;
  }
  const std::string request = argv[1];
  for (const char *known : {"on", "off", "kill"})
    if (boost::iequals(request, known))
      return Program().CallServer(request);
  std::cout << "Unexpected argument: " << request << std::endl;
  return 1;
}
