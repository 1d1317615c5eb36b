// BoardSim: plays the command-and-control board on a pseudo-terminal for the demo. It
// publishes the link at the given path, asks the payload who it is until it answers, then
// polls it there as the board does, printing every message the payload hands out and the
// text of the level-2 message it carries.
//
//   BoardSim LINK [INTERVAL_MS [ROUNDS]] [--console FIFO] [--vehicle-id HEX]
//            [--board-message HEX TEXT]...
//
// ROUNDS 0 or absent: until SIGINT or SIGTERM. With --console, the board's operator types
// console input into FIFO (made when absent), one "ADDRESS TEXT" line per command, such as
// "0x0120 hello": after each poll the board forwards what has come to the payload program at
// ADDRESS, and prints the program's answer when it fetches it. --vehicle-id answers every
// request for the vehicle unique ID that a program sends the board. --board-message sends,
// once a minute, a board message (a level-2 message of type 19 holding the text) to the task
// at the address, as a requested packet; it may be given for several tasks.
#include "BoardSimulator.h"
#include "SimulatorMain.h"

#include "TarvoFramework/logging/StdOutLogger.h"

#include "HostlinkLib/codec/RelayFraming.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using BoardSim::BoardSimulator;
using Hostlink::PayloadMessage;
using TarvoFramework::ByteArray;

namespace {

// A board message a minute, to the task at the address.
struct BoardMessage {
  std::uint16_t to = 0;
  std::string text;
};

struct Options {
  const char *consolePath = nullptr;
  std::optional<std::uint32_t> vehicleID;
  std::vector<BoardMessage> boardMessages;
};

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

unsigned long HexNumber(const std::string &text, const char *what, unsigned long highest) {
  std::size_t end = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(text, &end, 16);
  } catch (const std::exception &) {
    end = 0;
  }
  if (end == 0 || end != text.size() || value > highest)
    throw std::invalid_argument(std::string(what) + " is no hexadecimal number in range: " + text);
  return value;
}

std::string Address(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", address);
  return text;
}

// A level-2 message (type, transaction, body length, body, CRC).
ByteArray Level2(unsigned char type, std::uint32_t transaction, const ByteArray &body) {
  ByteArray message;
  message.resize(7, 0);
  message[0] = type;
  Hostlink::PutLE16(message, 1, transaction & 0xFFFF);
  Hostlink::PutLE16(message, 3, transaction >> 16);
  Hostlink::PutLE16(message, 5, static_cast<unsigned>(body.size()));
  message.insert(message.end(), body.begin(), body.end());
  Hostlink::AppendLevel2CRC(message);
  return message;
}

// The level-2 message that a waiting message carries after the acknowledgement's two bytes
// and the bytes 0x01 0x00; empty when it carries none.
ByteArray CarriedLevel2(const PayloadMessage &waiting) {
  const ByteArray &data = waiting.GetData();
  if (waiting.GetMessageType() != PayloadMessage::BWT_ACK || data.size() < 4 + 9 ||
      data[2] != 0x01 || data[3] != 0x00)
    return ByteArray();
  return ByteArray(data.begin() + 4, data.end());
}

// A command (type 10, structure 0x10) with code 14.
bool AsksVehicleID(const ByteArray &level2) {
  return level2.size() >= 12 && level2[0] == 10 && level2[7] == 0x10 &&
         Hostlink::ReadLE16(level2, 8) == 14;
}

// The printable characters of the body, after a command's structure and code.
std::string Text(const ByteArray &level2) {
  std::string text;
  for (std::size_t at = level2[0] == 10 ? 10 : 7; at + 2 < level2.size(); ++at)
    if (level2[at] >= 0x20 && level2[at] < 0x7F)
      text += static_cast<char>(level2[at]);
  return text;
}

// A requested packet for one task: four bytes, then the level-2 message. The payload answers
// none, so none is waited for.
void SendRequestedPacket(BoardSim::BoardSimulator &board, std::uint16_t destination,
                         const ByteArray &level2) {
  ByteArray data;
  data.resize(4, 0);
  data.insert(data.end(), level2.begin(), level2.end());
  PayloadMessage packet = board.MakeRequest(PayloadMessage::ACK_REQUESTED_PACKET, data, true);
  packet.SetDestinationAddress(destination);
  board.Exchange(packet);
}

// A console answer is printed as text; a message for the board is answered when it asks
// for the vehicle unique ID, and printed otherwise.
void HandleWaiting(BoardSimulator &board, const PayloadMessage &waiting, const Options &options) {
  BoardSimulator::ConsoleBlock block;
  if (BoardSimulator::ReadConsoleBlock(waiting, block)) {
    std::string text = block.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    std::cout << "BoardSim: console " << (block.failure ? "failure" : "answer") << " from "
              << Hex4(block.source) << ": " << text << std::endl;
    return;
  }
  std::cout << "BoardSim: waiting message " << waiting << std::endl;
  const ByteArray level2 = CarriedLevel2(waiting);
  if (level2.empty())
    return;
  const std::string source = Address(waiting.GetSourceAddress());
  if (AsksVehicleID(level2) && options.vehicleID) {
    ByteArray id;
    id.resize(4, 0);
    Hostlink::PutLE16(id, 0, *options.vehicleID & 0xFFFF);
    Hostlink::PutLE16(id, 2, *options.vehicleID >> 16);
    SendRequestedPacket(board, waiting.GetSourceAddress(), Level2(30, 0, id));
    std::cout << "BoardSim: vehicle unique ID asked by " << source << ", answered" << std::endl;
    return;
  }
  std::cout << "BoardSim: message for the board from " << source << ": \"" << Text(level2) << "\""
            << std::endl;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> positional;
  Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      if (word == "--console" && i + 1 < argc)
        options.consolePath = argv[++i];
      else if (word == "--vehicle-id" && i + 1 < argc)
        options.vehicleID = HexNumber(argv[++i], "the vehicle ID", 0xFFFFFFFF);
      else if (word == "--board-message" && i + 2 < argc) {
        BoardMessage message;
        message.to =
            static_cast<std::uint16_t>(HexNumber(argv[++i], "the board message's address", 0xFFFF));
        message.text = argv[++i];
        options.boardMessages.push_back(message);
      } else
        positional.push_back(word);
    }
  } catch (const std::exception &e) {
    std::cerr << "BoardSim: " << e.what() << std::endl;
    return 2;
  }
  if (positional.empty() || positional.size() > 3 || positional[0].rfind("--", 0) == 0) {
    std::cerr << "usage: BoardSim LINK [INTERVAL_MS [ROUNDS]] [--console FIFO] [--vehicle-id HEX] "
                 "[--board-message HEX TEXT]..."
              << std::endl;
    return 2;
  }
  try {
    const unsigned long intervalMs =
        positional.size() > 1 ? Number(positional[1].c_str(), "INTERVAL_MS") : 1000;
    const unsigned long rounds =
        positional.size() > 2 ? Number(positional[2].c_str(), "ROUNDS") : 0;

    // The interval is a wait for a stop signal, so a stop is never held up by it.
    const sigset_t stopSignals = Simulators::BlockStopSignals();

    TarvoFramework::StdOutLogger logger("BoardSim", 2, TarvoFramework::Logger::LT_WARNING);
    BoardSimulator board(positional[0], logger);
    std::unique_ptr<ConsoleInput> console;
    if (options.consolePath)
      console = std::make_unique<ConsoleInput>(options.consolePath);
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
    std::uint32_t boardMessages = 0;
    // A board message a minute, however long the polls take.
    auto nextBoardMessage = std::chrono::steady_clock::now();
    for (unsigned long round = 0; rounds == 0 || round < rounds; ++round) {
      if (!options.boardMessages.empty() && std::chrono::steady_clock::now() >= nextBoardMessage) {
        nextBoardMessage += std::chrono::minutes(1);
        for (const BoardMessage &message : options.boardMessages) {
          SendRequestedPacket(board, message.to,
                              Level2(19, 0xB0A7D000u + ++boardMessages,
                                     ByteArray(message.text.data(), message.text.size())));
          std::cout << "BoardSim: board message to " << Address(message.to) << ": \""
                    << message.text << "\"" << std::endl;
        }
      }
      auto answer = board.RequestStatus();
      std::cout << (answer ? "BoardSim: status request answered"
                           : "BoardSim: no answer to the status request")
                << std::endl;
      while (answer && BoardSimulator::MessagesWaiting(*answer)) {
        answer = board.RequestWaitingPacket();
        if (answer)
          HandleWaiting(board, *answer, options);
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
