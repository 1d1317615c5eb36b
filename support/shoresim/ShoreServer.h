#pragma once

#include "ShoreFrames.h"

#include "TarvoFramework/values/ByteArray.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace ShoreSim {

// A shore management server on a free loopback port. For every connection it
// reads one packet of relay messages, keeps the level-2 messages it carried,
// and answers as told: a channel status echoing the relay status's CRC, then
// the level-3 messages queued for the vehicle. Served by one thread; stopped
// when the object goes away.
class ShoreServer {
public:
  enum class Mode {
    Acknowledge,    // answer, then close
    Silent,         // read and say nothing, until the vehicle hangs up
    WrongCRC,       // answer with a channel status that does not echo the CRC
    CloseMidAnswer, // send the status and half of the first message, then close
  };

  // Listens on the given loopback port; 0 takes a free one.
  explicit ShoreServer(int port = 0);
  ~ShoreServer();
  ShoreServer(const ShoreServer &) = delete;
  ShoreServer &operator=(const ShoreServer &) = delete;

  int Port() const { return port; }
  void SetMode(Mode mode);
  // The answer goes out in pieces of this size (0: whole).
  void SetChunkSize(std::size_t size);
  // Level-3 messages for the vehicle, sent with every answer.
  void QueueForVehicle(const TarvoFramework::ByteArray &level2);
  // Answers every board message a packet carries (all but the heartbeat) once, in the answer
  // to that packet: a command for the board whose data is "SHORE ANSWER: " and the text of
  // the message. The report hears of each message and answer, on the serving thread.
  void AnswerBoardMessages(std::function<void(const std::string &)> report);
  // Opens relay statuses that arrive in envelopes under these keys.
  void GoSecure(const SecureKeys &keys);
  // Stops listening: connections are refused until Listen.
  void Refuse();
  void Listen();

  // Every packet received, whole, oldest first.
  std::vector<TarvoFramework::ByteArray> Packets() const;
  // The level-2 messages the packets carried, in order.
  std::vector<TarvoFramework::ByteArray> Level2Received() const;
  std::size_t Connections() const { return connections; }

private:
  void Serve();
  void Handle(int connection);
  // Reads the whole packet; empty when the vehicle hung up or sent garbage.
  TarvoFramework::ByteArray ReadPacket(int connection);
  TarvoFramework::ByteArray Answer(unsigned short crc,
                                   const std::vector<TarvoFramework::ByteArray> &replies) const;
  // The replies to the board messages carried, when answering them.
  std::vector<TarvoFramework::ByteArray>
  Replies(const std::vector<TarvoFramework::ByteArray> &carried);
  void SendAnswer(int connection, const TarvoFramework::ByteArray &answer);

  int listenFd = -1;
  int reserveFd = -1; // holds the port while connections are refused
  int port = 0;
  int wakePipe[2] = {-1, -1};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> connections{0};
  mutable std::mutex mutex;
  Mode mode = Mode::Acknowledge;
  std::size_t chunkSize = 0;
  bool secure = false;
  SecureKeys keys;
  std::function<void(const std::string &)> answering; // empty: board messages go unanswered
  std::uint32_t answersSent = 0;
  std::vector<TarvoFramework::ByteArray> forVehicle;
  std::vector<TarvoFramework::ByteArray> packets;
  std::vector<TarvoFramework::ByteArray> level2s;
  std::thread thread;
};

} // namespace ShoreSim
} // namespace Brinewright
