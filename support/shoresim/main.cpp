// shoresim: a shore management server on a loopback port for the demo. It
// acknowledges every packet; the port it listens on is printed first.
#include "ShoreServer.h"

#include <csignal>
#include <iostream>
#include <unistd.h>

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  Brinewright::ShoreSim::ShoreServer server;
  std::cout << server.Port() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
