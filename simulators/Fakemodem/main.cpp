// Fakemodem LINK: a modem on a pseudo-terminal that answers "AT".
#include "Fakemodem.h"
#include "SimulatorMain.h"

int main(int argc, char **argv) {
  try {
    Brinewright::Simulators::Fakemodem modem(std::vector<std::string>(argv + 1, argv + argc));
    modem.Run();
    return 0;
  } catch (const std::exception &e) {
    return Brinewright::Simulators::ReportFailure(e);
  }
}
