// shoresim: a shore management server on a loopback port for the demo. It acknowledges
// every packet; the port it listens on is printed first. With --answer it prints every
// board message the vehicle relays and answers each with a command for the board. It speaks
// the shore-communications program's framing, or with --relay the relay program's; with
// --late MS the relay framing's answers come that many milliseconds after each packet.
// Usage: shoresim [port] [--answer] [--relay [--late MS]] (a free port when none is given).
#include "RelayServer.h"
#include "ShoreServer.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace {

// Serves until SIGINT or SIGTERM.
template <class Server> void Serve(int port, bool answer, int lateMs, const sigset_t &signals) {
  Server server(port);
  if constexpr (std::is_same_v<Server, Brinewright::ShoreSim::RelayServer>)
    server.AnswerAfter(std::chrono::milliseconds(lateMs));
  std::cout << server.Port() << std::endl;
  if (answer)
    server.AnswerBoardMessages(
        [](const std::string &line) { std::cout << "shoresim: " << line << std::endl; });
  int received = 0;
  sigwait(&signals, &received);
}

} // namespace

int main(int argc, char **argv) {
  int port = 0;
  bool answer = false;
  bool relay = false;
  int lateMs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--late" && i + 1 < argc) {
      try {
        lateMs = std::stoi(argv[++i]);
      } catch (const std::exception &) {
        lateMs = -1;
      }
      if (lateMs < 0) {
        std::cerr << "shoresim: --late takes milliseconds, not \"" << argv[i] << "\"" << std::endl;
        return 2;
      }
      continue;
    }
    if (word == "--answer") {
      answer = true;
      continue;
    }
    if (word == "--relay") {
      relay = true;
      continue;
    }
    try {
      port = std::stoi(word);
    } catch (const std::exception &) {
      std::cerr << "shoresim: the port must be a number, not \"" << word << "\"" << std::endl;
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    if (relay)
      Serve<Brinewright::ShoreSim::RelayServer>(port, answer, lateMs, signals);
    else
      Serve<Brinewright::ShoreSim::ShoreServer>(port, answer, lateMs, signals);
  } catch (const std::exception &e) {
    std::cerr << "shoresim: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
