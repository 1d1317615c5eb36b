// Fakemodem LINK: a modem on a pseudo-terminal that answers "AT".
#include "Fakemodem.h"
#include "SimulatorMain.h"

int main(int argc, char **argv) {
  if (Brinewright::Simulators::AsksForUsage(
          argc, argv,
          "Usage: Fakemodem LINK\n"
          "Fakemodem poses as a modem on a pseudo-terminal whose name is the symbolic link LINK: "
          "it answers \"AT\" with \"OK\" and sends a time stamp every 10 s.\n"))
    return 0;
  try {
    Brinewright::Simulators::Fakemodem modem(std::vector<std::string>(argv + 1, argv + argc));
    modem.Run();
    return 0;
  } catch (const std::exception &e) {
    return Brinewright::Simulators::ReportFailure(e);
  }
}
