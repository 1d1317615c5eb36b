// The inertial program: with the first argument "TEST1", "ENCODER" or "DECODER" (any letter
// case) one of the bench modes, otherwise the server of ISensorWithEvents under the name
// from "Inertial-config.xml" in the working directory.
#include "InertialModes.h"

#include <utility>

using namespace Brinewright::Inertial;

int main(int argc, char **argv) {
  return Brinewright::Inertial3DXGXXLib::RunProgramModes(
      argc, argv,
      {{"TEST1", [](ArgumentList arguments) { TestCase1 run(std::move(arguments)); }},
       {"ENCODER", [](ArgumentList arguments) { Encoder run(std::move(arguments)); }},
       {"DECODER", [](ArgumentList arguments) { Decoder run(std::move(arguments)); }}},
      [](const ArgumentList &arguments) { return CORBAServer(arguments).ExitStatus(); });
}
