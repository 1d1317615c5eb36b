// The GPS wave program: with the first argument "TEST1", "ENCODER", "DECODEWAVES" or
// "DECODER" (any letter case) one of the bench and decoding modes, otherwise the server of
// ISensorWithEvents under the name from "Swellfix-config.xml" in the working directory.
#include "SwellfixModes.h"

#include <utility>

using namespace Brinewright::Swellfix;
namespace Bench = Brinewright::Inertial3DXGXXLib;

int main(int argc, char **argv) {
  return Bench::RunProgramModes(
      argc, argv,
      {{"TEST1",
        [](ArgumentList arguments) {
          Bench::TestCase1 run(std::move(arguments), BenchDefaults());
        }},
       {"ENCODER",
        [](ArgumentList arguments) { Bench::Encoder run(std::move(arguments), BenchDefaults()); }},
       {"DECODEWAVES", [](ArgumentList arguments) { DecodeWaves run(std::move(arguments)); }},
       {"DECODER", [](ArgumentList arguments) { Bench::Decoder run(std::move(arguments)); }}},
      [](const ArgumentList &arguments) { return CORBAServer(arguments).ExitStatus(); });
}
