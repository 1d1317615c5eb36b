// Fixreplay: plays a recorded NMEA file as a live GPS receiver on a pseudo-terminal, with
// every time field set to the current time, until it is stopped.
#include "PlaybackContext.h"
#include "SimulatorMain.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <boost/lexical_cast.hpp>

#include <ctime>
#include <iostream>
#include <stdexcept>
#include <typeinfo>

int main(int argc, char **argv) {
  if (Brinewright::Simulators::AsksForUsage(
          argc, argv,
          "Usage: Fixreplay PLAYBACK-FILE PORT-LINK [INTERVAL]\n"
          "Fixreplay plays the NMEA sentences of PLAYBACK-FILE as a live GPS receiver on a "
          "pseudo-terminal whose name is the symbolic link PORT-LINK, every time field set to "
          "the current time, INTERVAL whole seconds apart (by default as recorded), until it "
          "is stopped.\n"))
    return 0;
  if (argc != 3 && argc != 4) {
    std::cerr << "Unexpected argument count:  " << argv[0]
              << " <playback-file> <port-link> {interval}" << std::endl;
    return 1;
  }
  try {
    tzset();
    const bool intervalGiven = argc == 4;
    const int interval = intervalGiven ? boost::lexical_cast<int>(argv[3]) : 0;
    if (interval < 0)
      throw std::invalid_argument("The interval must not be negative");
    Brinewright::Fixreplay::Playback(argv[1], argv[2], intervalGiven, interval);
  } catch (const std::exception &e) {
    std::cerr << "Caught exception " << Brinewright::Tidings::RunTimeTypeName(typeid(e)) << " '"
              << e.what() << "'" << std::endl;
  }
  return 1;
}
