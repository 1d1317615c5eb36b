// Dialhost: the dial-up call-in program. Settings from "Dialhost-config.xml" in the
// working directory; every argument goes to the ORB.
#include "DialhostProgram.h"

int main(int argc, char **argv) {
  return DialhostProgram::Main(argc, argv);
}
