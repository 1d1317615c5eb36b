#pragma once

#include "RelayFrames.h"

#include "TarvoFramework/values/ByteArray.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace ShoreSim {

// A shore server for the relay program on a free loopback port, in the relay program's
// framing. Each connection carries one packet of relay messages, the relay status first and
// then one board message each: the server reads it whole (framed by the relay headers),
// answers with the channel status for that relay status and, when told to answer, one
// command for the board per board message, then closes the connection. Served by one
// thread; stopped when the object goes away.
//
// Told to answer late, it answers each packet that long after it came, as a congested link
// does: an answer whose connection the vehicle closed before it was due goes out at the
// start of the next connection instead, and a connection carries one answer at most.
class RelayServer {
public:
  // Listens on the given loopback port; 0 takes a free one.
  explicit RelayServer(int port = 0);
  ~RelayServer();
  RelayServer(const RelayServer &) = delete;
  RelayServer &operator=(const RelayServer &) = delete;

  int Port() const { return port; }
  // Answers every board message once, in the answer to its packet: a command for the board
  // whose data is "SHORE ANSWER: " and the text of the message. The report hears of each
  // message and answer, and of every packet that breaks the framing, on the serving thread.
  void AnswerBoardMessages(std::function<void(const std::string &)> report);
  // Each packet's answer this long after the packet; 0, at once.
  void AnswerAfter(std::chrono::milliseconds delay);

  // The relay messages of every packet, oldest first.
  std::vector<Relay::Message> Received() const;
  std::size_t Connections() const { return connections; }

private:
  void Serve();
  void Handle(int connection);
  // The relay messages of one packet; empty when the vehicle hung up, stayed silent or sent
  // something that is no relay message.
  std::vector<Relay::Message> ReadPacket(int connection);
  std::vector<TarvoFramework::ByteArray> Replies(const std::vector<Relay::Message> &packet);
  void Report(const std::string &line) const;
  // Waits until the time or until the vehicle closes the connection (false) or the stop.
  bool OpenUntil(int connection, std::chrono::steady_clock::time_point due);

  int listenFd = -1;
  int port = 0;
  int wakePipe[2] = {-1, -1};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> connections{0};
  mutable std::mutex mutex;
  std::function<void(const std::string &)> report; // empty: board messages go unanswered
  std::uint32_t answersSent = 0;
  std::vector<Relay::Message> received;
  std::chrono::milliseconds answerDelay{0};
  // Answers whose connection closed before they were due, oldest first; the serving thread's.
  struct HeldAnswer {
    std::chrono::steady_clock::time_point due;
    TarvoFramework::ByteArray bytes;
  };
  std::deque<HeldAnswer> heldAnswers;
  std::thread thread;
};

} // namespace ShoreSim
} // namespace Brinewright
