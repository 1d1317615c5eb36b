// Dialhost: the dial-up call-in program. Settings from "Dialhost-config.xml" in the
// working directory; the ORB takes
// its options; any other argument but --help is refused.
#include "DialhostProgram.h"

int main(int argc, char **argv) {
  return DialhostProgram::Main(argc, argv);
}
