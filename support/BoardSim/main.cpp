// BoardSim: plays the command-and-control board on a pseudo-terminal for the demo. It
// publishes the link at the given path, asks the payload who it is until it answers, then
// polls it there as the board does, printing every message the payload hands out.
//
//   BoardSim LINK [INTERVAL_MS [ROUNDS]] [--console FIFO]
//
// ROUNDS 0 or absent: until SIGINT or SIGTERM. With --console, the board's operator types
// console input into FIFO (made when absent), one "ADDRESS TEXT" line per command, such as
// "0x0120 hello": after each poll the board forwards what has come to the payload program at
// ADDRESS, and prints the program's answer when it fetches it.
#include "BoardSimulator.h"
#include "SimulatorMain.h"

#include "TarvoFramework/StdOutLogger.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using BoardSim::BoardSimulator;

namespace {

unsigned long Number(const char *text, const char *what, int base = 10) {
  char *end = nullptr;
  const unsigned long value = std::strtoul(text, &end, base);
  if (end == text || *end != '\0')
    throw std::invalid_argument(std::string(what) + " is no number: " + text);
  return value;
}

std::runtime_error SystemError(const std::string &operation, const std::string &path) {
  return std::runtime_error(operation + " " + path + ": " + std::strerror(errno));
}

// The operator's console lines, read from a named pipe without waiting. The pipe is held
// open for writing as well, so that a writer that closes it leaves no end of file behind.
class ConsoleInput {
public:
  explicit ConsoleInput(const std::string &path) {
    struct stat status {};
    // Whatever else lies there (a file a writer made before the pipe was there) gives way.
    if (::lstat(path.c_str(), &status) == 0 && !S_ISFIFO(status.st_mode))
      ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST)
      throw SystemError("making the console pipe", path);
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
      throw SystemError("opening the console pipe", path);
  }
  ~ConsoleInput() { ::close(fd_); }
  ConsoleInput(const ConsoleInput &) = delete;
  ConsoleInput &operator=(const ConsoleInput &) = delete;

  // The whole lines that have come since the last call.
  std::vector<std::string> Lines() {
    char buffer[512];
    for (ssize_t count; (count = ::read(fd_, buffer, sizeof buffer)) > 0;)
      partial_.append(buffer, static_cast<std::size_t>(count));
    std::vector<std::string> lines;
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    if (partial_.size() > MaxLine)
      partial_.clear(); // no line is that long: noise
    return lines;
  }

private:
  static constexpr std::size_t MaxLine = 4096;
  int fd_ = -1;
  std::string partial_;
};

// A console command waiting to be forwarded, and how often it has been tried.
struct ConsoleCommand {
  uint16_t target = 0;
  std::string text;
  unsigned tries = 0;
};

// A command refused (its program not registered yet, say) is sent again after the next
// polls, this often in all.
constexpr unsigned ConsoleTries = 3;

bool ParseConsoleLine(const std::string &line, ConsoleCommand &command) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos || space + 1 >= line.size())
    return false;
  try {
    const unsigned long address = Number(line.substr(0, space).c_str(), "ADDRESS", 0);
    if (address > 0xFFFF)
      return false;
    command.target = static_cast<uint16_t>(address);
  } catch (const std::invalid_argument &) {
    return false;
  }
  command.text = line.substr(space + 1);
  return true;
}

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}

// Forwards each waiting command once; the refused ones stay for the next round.
void ForwardConsole(BoardSimulator &board, std::deque<ConsoleCommand> &waiting,
                    uint32_t &packetID) {
  for (std::size_t count = waiting.size(); count > 0; --count) {
    ConsoleCommand command = waiting.front();
    waiting.pop_front();
    const auto answer = board.SendConsole(command.target, command.text, packetID++);
    const bool taken = answer && answer->GetMessageType() == Hostlink::PayloadMessage::BWT_ACK;
    std::cout << "BoardSim: console command for " << Hex4(command.target) << " \"" << command.text
              << "\" "
              << (taken    ? "forwarded"
                  : answer ? "refused"
                           : "not answered")
              << std::endl;
    // Unanswered after the exchange's own resends, it may have run: it is not sent again.
    if (!taken && answer && ++command.tries < ConsoleTries)
      waiting.push_back(command);
  }
}

void PrintFetched(const Hostlink::PayloadMessage &message) {
  BoardSimulator::ConsoleBlock block;
  if (!BoardSimulator::ReadConsoleBlock(message, block)) {
    std::cout << "BoardSim: waiting message " << message << std::endl;
    return;
  }
  std::string text = block.text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  std::cout << "BoardSim: console " << (block.failure ? "failure" : "answer") << " from "
            << Hex4(block.source) << ": " << text << std::endl;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<const char *> positional;
  const char *consolePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--console") == 0 && i + 1 < argc)
      consolePath = argv[++i];
    else
      positional.push_back(argv[i]);
  }
  if (positional.empty() || positional.size() > 3) {
    std::cerr << "usage: BoardSim LINK [INTERVAL_MS [ROUNDS]] [--console FIFO]" << std::endl;
    return 2;
  }
  try {
    const unsigned long intervalMs =
        positional.size() > 1 ? Number(positional[1], "INTERVAL_MS") : 1000;
    const unsigned long rounds = positional.size() > 2 ? Number(positional[2], "ROUNDS") : 0;

    // The interval is a wait for a stop signal, so a stop is never held up by it.
    const sigset_t stopSignals = Simulators::BlockStopSignals();

    TarvoFramework::StdOutLogger logger("BoardSim", 2, TarvoFramework::Logger::LT_WARNING);
    BoardSimulator board(positional[0], logger);
    std::unique_ptr<ConsoleInput> console;
    if (consolePath)
      console = std::make_unique<ConsoleInput>(consolePath);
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
    std::deque<ConsoleCommand> waitingConsole;
    uint32_t consolePacketID = 1;
    for (unsigned long round = 0; rounds == 0 || round < rounds; ++round) {
      auto answer = board.RequestStatus();
      std::cout << (answer ? "BoardSim: status request answered"
                           : "BoardSim: no answer to the status request")
                << std::endl;
      while (answer && BoardSimulator::MessagesWaiting(*answer)) {
        answer = board.RequestWaitingPacket();
        if (answer)
          PrintFetched(*answer);
      }
      if (console) {
        for (const std::string &line : console->Lines()) {
          ConsoleCommand command;
          if (ParseConsoleLine(line, command))
            waitingConsole.push_back(command);
          else
            std::cout << "BoardSim: console line is no \"ADDRESS TEXT\": " << line << std::endl;
        }
        ForwardConsole(board, waitingConsole, consolePacketID);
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
