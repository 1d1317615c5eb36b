// The optical sensor program: the host of libOpticsLib's entry, which serves under the name
// from "OpticsSensor-config.xml" in the working directory. The ORB takes its options; any other
// argument but --help is refused.
#include "OpticsLib/EcoSensorProgram.h"

int main(int argc, char **argv) {
  return EcoSensorProgram(argc, argv);
}
