// BoardSim: plays the command-and-control board on a pseudo-terminal for the demo. It
// publishes the link at the given path, asks the payload who it is until it answers, then
// polls it there as the board does, printing every message the payload hands out.
//
//   BoardSim LINK [INTERVAL_MS [ROUNDS]]    (ROUNDS 0 or absent: until SIGINT or SIGTERM)
#include "BoardSimulator.h"
#include "SimulatorMain.h"

#include "TarvoFramework/StdOutLogger.h"

#include <cstdlib>
#include <iostream>
#include <string>

using namespace Brinewright;

namespace {

unsigned long Number(const char *text, const char *what) {
  char *end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0')
    throw std::invalid_argument(std::string(what) + " is no number: " + text);
  return value;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: BoardSim LINK [INTERVAL_MS [ROUNDS]]" << std::endl;
    return 2;
  }
  try {
    const unsigned long intervalMs = argc > 2 ? Number(argv[2], "INTERVAL_MS") : 1000;
    const unsigned long rounds = argc > 3 ? Number(argv[3], "ROUNDS") : 0;

    // The interval is a wait for a stop signal, so a stop is never held up by it.
    const sigset_t stopSignals = Simulators::BlockStopSignals();

    TarvoFramework::StdOutLogger logger("BoardSim", 2, TarvoFramework::Logger::LT_WARNING);
    BoardSim::BoardSimulator board(argv[1], logger);
    std::cout << "BoardSim: polling the payload on " << board.LinkPath() << std::endl;
    const timespec wait{static_cast<time_t>(intervalMs / 1000),
                        static_cast<long>(intervalMs % 1000) * 1000000L};
    // The board learns who the payload is before it polls it.
    for (;;) {
      if (const auto identity = board.RequestID()) {
        std::cout << "BoardSim: payload identified: " << *identity << std::endl;
        break;
      }
      std::cout << "BoardSim: no answer to the ID request" << std::endl;
      if (sigtimedwait(&stopSignals, nullptr, &wait) > 0)
        return 0;
    }
    for (unsigned long round = 0; rounds == 0 || round < rounds; ++round) {
      auto answer = board.RequestStatus();
      std::cout << (answer ? "BoardSim: status request answered"
                           : "BoardSim: no answer to the status request")
                << std::endl;
      while (answer && BoardSim::BoardSimulator::MessagesWaiting(*answer)) {
        answer = board.RequestWaitingPacket();
        if (answer)
          std::cout << "BoardSim: waiting message " << *answer << std::endl;
      }
      if (sigtimedwait(&stopSignals, nullptr, &wait) > 0)
        break;
    }
    return 0;
  } catch (const std::exception &e) {
    std::cerr << "BoardSim: " << e.what() << std::endl;
    return 1;
  }
}
