// TideboxSimulator [link path [input file]]: the wave sensor's instrument on a
// pseudo-terminal, replaying the input file.
#include "SimulatorMain.h"
#include "TideboxSimulator.h"

#include <iostream>

namespace {

// The installation's usual link, in the start directory.
const char *const DefaultLinkPath = "ttyTIDEBOX";
const char *const DefaultInputFile = "file.txt";

} // namespace

int main(int argc, char **argv) {
  if (Brinewright::Simulators::AsksForUsage(
          argc, argv,
          std::string("Usage: TideboxSimulator [LINK [INPUT-FILE]]\n"
                      "TideboxSimulator poses as the wave sensor's instrument on a "
                      "pseudo-terminal whose name is the symbolic link LINK (default ") +
              DefaultLinkPath + "), sending a line of INPUT-FILE (default " + DefaultInputFile +
              ") every 60 ms.\n"))
    return 0;
  std::cout << "main calling Tidebox Simulator" << std::endl;
  try {
    Brinewright::Simulators::TideboxSimulator simulator(argc > 1 ? argv[1] : DefaultLinkPath,
                                                        argc > 2 ? argv[2] : DefaultInputFile);
    simulator.Run();
    return 0;
  } catch (const std::exception &e) {
    return Brinewright::Simulators::ReportFailure(e);
  }
}
