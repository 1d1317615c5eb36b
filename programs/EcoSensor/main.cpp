// The optical sensor program: the host of libOpticsLib's entry, which serves under the name
// from "OpticsSensor-config.xml" in the working directory. Every argument goes to the ORB.
#include "OpticsLib/EcoSensorProgram.h"

int main(int argc, char **argv) {
  return EcoSensorProgram(argc, argv);
}
