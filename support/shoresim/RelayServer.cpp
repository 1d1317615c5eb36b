/*
 * Accepts vehicle connections one at a time on its own thread and answers the packet each one
 * brings. Serve hands a connection to Handle, which lets ReadPacket collect the messages, records
 * them, builds the channel status and any board replies, and sends them at once or when due. An
 * answer that cannot go out on its own connection moves to a queue that only this thread touches.
 * The mutex guards the record, the delay and the report function, which other threads may use; the
 * stop flag and the connection count are atomic.
 */
#include "RelayServer.h"

#include "Loopback.h"
#include "ShoreFrames.h"

#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright {
namespace ShoreSim {

using TarvoFramework::ByteArray;

namespace {

// The vehicle writes its packet at once: a packet whose messages are whole and after which
// nothing comes for this long is complete. A partial message may take up to the deadline.
const int quietMs = 250;
// Limits one wait for more bytes; the wait starts afresh after each read.
const int readDeadlineMs = 5000;
const std::size_t largestPacket = 65536;

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

} // namespace

RelayServer::RelayServer(int port) : port(port) {
  if (pipe(wakePipe) != 0)
    throw std::runtime_error("RelayServer: pipe failed");
  // The member, not the parameter, is passed, so that Port() gives the number really taken. The
  // socket listens before the thread starts, so a client may connect as soon as the constructor
  // returns.
  listenFd = ListenOnLoopback(this->port);
  thread = std::thread([this] { Serve(); });
}

RelayServer::~RelayServer() {
  // The order matters: the flag is set before the wake-up byte, and the descriptors are closed
  // only after the join, since the thread polls them until then.
  stop = true;
  if (write(wakePipe[1], "x", 1) < 0) {
    // The thread also looks at the flag between polls.
  }
  thread.join();
  close(listenFd);
  close(wakePipe[0]);
  close(wakePipe[1]);
}

void RelayServer::AnswerBoardMessages(std::function<void(const std::string &)> value) {
  std::lock_guard<std::mutex> lock(mutex);
  // An empty member means that board messages go unanswered, so an empty argument is replaced by a
  // function that does nothing: answers are still sent, just not reported.
  report = value ? std::move(value) : [](const std::string &) {};
}

void RelayServer::AnswerAfter(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex);
  answerDelay = delay;
}

std::vector<Relay::Message> RelayServer::Received() const {
  std::lock_guard<std::mutex> lock(mutex);
  return received;
}

void RelayServer::Report(const std::string &line) const {
  std::function<void(const std::string &)> to;
  {
    // The function is copied under the lock and called outside it, so it may itself call
    // Received() or the setters without a deadlock.
    std::lock_guard<std::mutex> lock(mutex);
    to = report;
  }
  if (to)
    to(line);
}

void RelayServer::Serve() {
  while (!stop) {
    // The byte in the wake pipe is never read, so the pipe stays readable once the destructor has
    // written. The 100 ms limit gets the flag checked even if that write failed.
    pollfd p[2] = {{wakePipe[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
    if (poll(p, 2, 100) <= 0 || !(p[1].revents & POLLIN))
      continue;
    const int connection = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    ++connections;
    Handle(connection);
    close(connection);
  }
}

std::vector<Relay::Message> RelayServer::ReadPacket(int connection) {
  ByteArray bytes;
  std::vector<Relay::Message> messages;
  std::size_t at = 0;
  for (;;) {
    Relay::Message message;
    std::size_t used = 0;
    const Relay::Parse parse = Relay::ReadMessage(bytes, at, message, used);
    if (parse == Relay::Parse::Invalid) {
      Report("no relay message at byte " + std::to_string(at) + " of the packet: dropped");
      return {};
    }
    if (parse == Relay::Parse::Complete) {
      messages.push_back(message);
      at += used;
      continue;
    }
    // True when the bytes end exactly at a message boundary. The relay header does not say how
    // many messages a packet has, so only silence or a hang-up after such a point ends it.
    const bool whole = at == bytes.size() && !messages.empty();
    if (!Readable(connection, whole ? quietMs : readDeadlineMs))
      return whole ? messages : std::vector<Relay::Message>();
    unsigned char buffer[4096];
    const ssize_t got = read(connection, buffer, sizeof buffer);
    if (got <= 0)
      return whole ? messages : std::vector<Relay::Message>();
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (bytes.size() > largestPacket) {
      Report("a packet of more than " + std::to_string(largestPacket) + " bytes: dropped");
      return {};
    }
  }
}

bool RelayServer::OpenUntil(int connection, std::chrono::steady_clock::time_point due) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        due - std::chrono::steady_clock::now());
    // A stop also returns true, so the caller goes on as if the time had come and the thread can
    // finish.
    if (left.count() <= 0 || stop)
      return true;
    pollfd p[2] = {{wakePipe[0], POLLIN, 0}, {connection, POLLIN, 0}};
    if (poll(p, 2, static_cast<int>(std::min<long long>(left.count(), 100))) <= 0 ||
        !(p[1].revents & (POLLIN | POLLHUP | POLLERR)))
      continue;
    // Bytes that arrive while waiting are read and dropped; otherwise poll would keep returning at
    // once and a close behind them would go unseen.
    unsigned char ignored[512];
    if (read(connection, ignored, sizeof ignored) <= 0)
      return false;
  }
}

void RelayServer::Handle(int connection) {
  const std::vector<Relay::Message> packet = ReadPacket(connection);
  if (packet.empty())
    return;
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(mutex);
    delay = answerDelay;
    received.insert(received.end(), packet.begin(), packet.end());
  }
  // The delay counts from the end of reading, which includes the quiet time that closed the
  // packet.
  const auto due = std::chrono::steady_clock::now() + delay;
  // The channel status tells the vehicle what arrived of its relay status: its size and the
  // CRC of its bytes, which the vehicle compares with the CRC it sent.
  const ByteArray &first = packet.front().payload;
  Relay::Status status;
  if (!Relay::ReadStatus(first, status))
    Report("the packet opens with no relay status (" + std::to_string(first.size()) + " bytes)");
  else if (!status.crcMatches)
    Report("relay status CRC " + Hex(status.crc, 4) + " is not the CRC of its bytes");
  // Built even when the payload is no relay status or its CRC is wrong: both are only reported,
  // and the vehicle sees the difference in the size or CRC it gets back.
  HeldAnswer answer{due, Relay::ChannelStatus(static_cast<unsigned short>(first.size()),
                                              Relay::Crc16(first, 0, Relay::statusLength - 2))};
  for (const ByteArray &reply : Replies(packet)) {
    const ByteArray unit = Relay::Unit(reply, packet.front().revision);
    answer.bytes.insert(answer.bytes.end(), unit.begin(), unit.end());
  }
  if (delay.count() == 0) {
    send(connection, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
    return;
  }
  // An earlier answer still held goes first, and alone: this one then waits for the next
  // connection. The connection stays until this one is due, or the vehicle closes it.
  const bool own = heldAnswers.empty();
  if (!own) {
    // With a delay of 2000 ms, say packet A is read at 0 and its connection closes at 500: A's
    // answer is held. If packet B is read at 3000, A's answer is overdue and goes out at once,
    // while B's, due at 5000, joins the queue.
    if (!OpenUntil(connection, heldAnswers.front().due)) {
      heldAnswers.push_back(std::move(answer));
      return;
    }
    send(connection, heldAnswers.front().bytes.data(), heldAnswers.front().bytes.size(),
         MSG_NOSIGNAL);
    heldAnswers.pop_front();
  }
  // The wait stands before the test of own, so the connection stays open until the due time even
  // when this answer is to be held anyway.
  if (OpenUntil(connection, answer.due) && own)
    send(connection, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
  else
    heldAnswers.push_back(std::move(answer));
}

std::vector<ByteArray> RelayServer::Replies(const std::vector<Relay::Message> &packet) {
  std::vector<std::string> lines;
  std::vector<ByteArray> replies;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!report)
      return replies;
    // Starts at 1 because message 0 is the relay status.
    for (std::size_t i = 1; i < packet.size(); ++i) {
      const std::string text = Level2Text(packet[i].payload);
      replies.push_back(BoardAnswer(text, ++answersSent));
      lines.push_back("board message from the vehicle: \"" + text + "\" (vehicle " +
                      Hex(packet[i].vehicleID, 8) + ", session " + Hex(packet[i].sessionID, 8) +
                      ")");
      lines.push_back("answered with a command for the board: \"SHORE ANSWER: " + text + "\"");
    }
  }
  // Reported only after the block above has released the mutex: Report takes the same mutex, which
  // is not recursive.
  for (const std::string &line : lines)
    Report(line);
  return replies;
}

} // namespace ShoreSim
} // namespace Brinewright
