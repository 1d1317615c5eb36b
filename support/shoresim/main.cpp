// shoresim: a shore management server on a loopback port for the demo. It
// acknowledges every packet; the port it listens on is printed first.
// Usage: shoresim [port] (a free port when none is given).
#include "ShoreServer.h"

#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  int port = 0;
  try {
    if (argc > 1)
      port = std::stoi(argv[1]);
  } catch (const std::exception &) {
    std::cerr << "shoresim: the port must be a number, not \"" << argv[1] << "\"" << std::endl;
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    Brinewright::ShoreSim::ShoreServer server(port);
    std::cout << server.Port() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception &e) {
    std::cerr << "shoresim: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
