/*
 * Serves vehicle connections one at a time on a background thread: Serve accepts, Handle reads a
 * packet, splits it into relay messages, records them, and sends an answer shaped by the current
 * mode. The caller's thread changes the settings and takes copies of the records, so both sit
 * behind one mutex. That mutex is not recursive. Replies, Answer and SendAnswer lock it
 * themselves, so Handle must call them with it released.
 */
#include "ShoreServer.h"

#include "Loopback.h"

#include "HostlinkLib/shore/SLMessage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Brinewright {
namespace ShoreSim {

using Shorecomm::SLMessage;
using TarvoFramework::ByteArray;

namespace {

// Bounds each wait for more bytes, not the whole packet: the time starts again after every read.
const int readDeadlineMs = 5000;
const unsigned char heartBeatType = 113;

// Reads exactly count bytes; false when the peer hangs up or stays silent.
bool ReadExactly(int fd, ByteArray &into, std::size_t count) {
  unsigned char buffer[4096];
  while (count > 0) {
    if (!Readable(fd, readDeadlineMs))
      return false;
    // Never asks for more than is still due, so bytes after the requested count stay in the
    // socket.
    const ssize_t got = read(fd, buffer, std::min(count, sizeof buffer));
    if (got <= 0)
      return false;
    into.insert(into.end(), buffer, buffer + got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

} // namespace

ShoreServer::ShoreServer(int port) : port(port) {
  if (pipe(wakePipe) != 0)
    throw std::runtime_error("ShoreServer: pipe failed");
  // The thread starts last because Serve uses the pipe and listenFd from its first pass.
  Listen();
  thread = std::thread([this] { Serve(); });
}

ShoreServer::~ShoreServer() {
  // The flag is set before the wake byte so that the woken thread sees it. The descriptors are
  // closed only after the join, since the thread may still be polling or reading them.
  stop = true;
  if (write(wakePipe[1], "x", 1) < 0) {
    // The thread also looks at the flag between polls.
  }
  thread.join();
  if (listenFd >= 0)
    close(listenFd);
  if (reserveFd >= 0)
    close(reserveFd);
  close(wakePipe[0]);
  close(wakePipe[1]);
}

void ShoreServer::Listen() {
  std::lock_guard<std::mutex> lock(mutex);
  if (listenFd >= 0)
    return;
  // The placeholder socket is bound to the same port and has to go before the listener can bind
  // there.
  if (reserveFd >= 0)
    close(reserveFd);
  reserveFd = -1;
  listenFd = ListenOnLoopback(port);
}

void ShoreServer::Refuse() {
  std::lock_guard<std::mutex> lock(mutex);
  if (listenFd < 0)
    return;
  // Shut down first: the serving thread's poll holds the socket open past close(), and a
  // connection queued meanwhile would be accepted by the kernel and then reset.
  shutdown(listenFd, SHUT_RDWR);
  close(listenFd);
  listenFd = -1;
  // The port stays bound without a listener: connections are refused, and no client of this
  // machine gets it as its own source port (a connection to itself would then "succeed").
  reserveFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (reserveFd >= 0 &&
      bind(reserveFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    // Back to -1, so that neither Listen nor the destructor closes this descriptor again.
    close(reserveFd);
    reserveFd = -1;
  }
}

void ShoreServer::SetMode(Mode value) {
  std::lock_guard<std::mutex> lock(mutex);
  mode = value;
}

void ShoreServer::SetChunkSize(std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  chunkSize = size;
}

void ShoreServer::QueueForVehicle(const ByteArray &level2) {
  std::lock_guard<std::mutex> lock(mutex);
  // Nothing takes messages off this list. Answer copies it, so a message queued once goes out
  // again with each later answer.
  forVehicle.push_back(level2);
}

void ShoreServer::AnswerBoardMessages(std::function<void(const std::string &)> report) {
  std::lock_guard<std::mutex> lock(mutex);
  // An empty function means "do not answer" to Replies, so a missing report becomes one that does
  // nothing and the answering still starts.
  answering = report ? std::move(report) : [](const std::string &) {};
}

void ShoreServer::GoSecure(const SecureKeys &secureKeys) {
  std::lock_guard<std::mutex> lock(mutex);
  // Keys and flag change under one lock, so the serving thread cannot see secure set with the old
  // keys.
  keys = secureKeys;
  secure = true;
}

std::vector<ByteArray> ShoreServer::Packets() const {
  std::lock_guard<std::mutex> lock(mutex);
  return packets;
}

std::vector<ByteArray> ShoreServer::Level2Received() const {
  std::lock_guard<std::mutex> lock(mutex);
  return level2s;
}

void ShoreServer::Serve() {
  while (!stop) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Copied so that the lock is not held during the poll, which would block the setters and
      // Refuse.
      fd = listenFd;
    }
    pollfd p[2] = {{wakePipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    // While refusing, fd is -1 and only the pipe is polled. The 100 ms limit lets the loop notice
    // a listener that Listen opened meanwhile.
    if (poll(p, fd >= 0 ? 2 : 1, 100) <= 0 || !(fd >= 0 && (p[1].revents & POLLIN)))
      continue;
    const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    ++connections;
    Handle(connection);
    close(connection);
  }
}

ByteArray ShoreServer::ReadPacket(int connection) {
  ByteArray packet;
  if (!ReadExactly(connection, packet, SLMessage::relayHeaderLength))
    return ByteArray();
  // The first header carries the size of the whole packet. A total below the bytes already read is
  // rejected, because the unsigned subtraction would wrap round to a huge count.
  const std::size_t total = SLMessage::ReadBE16(packet, 49);
  if (total < packet.size() || !ReadExactly(connection, packet, total - packet.size()))
    return ByteArray();
  return packet;
}

void ShoreServer::Handle(int connection) {
  const ByteArray packet = ReadPacket(connection);
  if (packet.empty())
    return;
  // The relay messages: the relay status first, then one level-2 message each.
  unsigned short crc = 0;
  std::vector<ByteArray> carried;
  for (std::size_t at = 0; at + SLMessage::relayHeaderLength <= packet.size();) {
    // The length field leaves out the first three bytes: a field of 100 means a message of 103.
    const std::size_t length = SLMessage::ReadBE16(packet, at + 1) + 3;
    // The lower bound also keeps the loop moving forward. Messages found before a bad one are
    // still kept and answered.
    if (length < SLMessage::relayHeaderLength || at + length > packet.size())
      break;
    ByteArray payload(packet.begin() + at + SLMessage::relayHeaderLength,
                      packet.begin() + at + length);
    std::lock_guard<std::mutex> lock(mutex);
    // Payloads with another first byte pass unchanged even when secure. An envelope that does not
    // verify becomes an empty payload.
    if (secure && !payload.empty() && payload[0] == 0xA6)
      payload = OpenEnvelope(keys, payload);
    // The first message is the relay status and never joins the carried ones. If it is too short,
    // crc stays 0 and 0 is echoed.
    if (at == 0 && payload.size() >= SLMessage::relayStatusLength)
      crc = static_cast<unsigned short>(SLMessage::ReadLE16(payload, 18));
    else if (at != 0)
      carried.push_back(payload);
    at += length;
  }
  Mode current;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded before the answer is sent, so a client that has its answer will find the packet
    // here.
    packets.push_back(packet);
    level2s.insert(level2s.end(), carried.begin(), carried.end());
    current = mode;
  }
  // Runs before the mode is looked at, so board messages are reported and numbered even in Silent
  // mode.
  const std::vector<ByteArray> replies = Replies(carried);
  switch (current) {
  case Mode::Silent: {
    // Until the vehicle hangs up.
    unsigned char ignored[256];
    while (!stop)
      if (Readable(connection, 100) && read(connection, ignored, sizeof ignored) <= 0)
        return;
    return;
  }
  case Mode::WrongCRC:
    // Flipping every bit guarantees a different value: 0x6F5A becomes 0x90A5.
    SendAnswer(connection, Answer(static_cast<unsigned short>(crc ^ 0xFFFF), replies));
    return;
  case Mode::CloseMidAnswer: {
    ByteArray answer = Answer(crc, replies);
    // The status stays whole and half of everything after it is kept: of 40 further bytes, 20 go
    // out.
    answer.resize(SLMessage::channelStatusLength +
                  (answer.size() - SLMessage::channelStatusLength) / 2);
    SendAnswer(connection, answer);
    return;
  }
  case Mode::Acknowledge:
    SendAnswer(connection, Answer(crc, replies));
    return;
  }
}

std::vector<ByteArray> ShoreServer::Replies(const std::vector<ByteArray> &carried) {
  std::function<void(const std::string &)> report;
  std::vector<std::string> texts;
  std::vector<ByteArray> replies;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!answering)
      return replies;
    report = answering;
    for (const ByteArray &level2 : carried) {
      if (level2.empty() || level2[0] == heartBeatType)
        continue;
      texts.push_back(Level2Text(level2));
      replies.push_back(BoardAnswer(texts.back(), ++answersSent));
    }
  }
  // Reports are made with the lock released, so the callback may call the server's own methods.
  for (const std::string &text : texts) {
    report("board message from the vehicle: \"" + text + "\"");
    report("answered with a command for the board: \"SHORE ANSWER: " + text + "\"");
  }
  return replies;
}

ByteArray ShoreServer::Answer(unsigned short crc, const std::vector<ByteArray> &replies) const {
  std::lock_guard<std::mutex> lock(mutex);
  ByteArray answer = ChannelStatus(crc);
  std::vector<ByteArray> all = forVehicle;
  all.insert(all.end(), replies.begin(), replies.end());
  for (const ByteArray &level2 : all) {
    // Each message gets its own envelope, inside the level-3 framing. Queued messages come before
    // the replies.
    const ByteArray message = Level3(secure ? Envelope(keys, level2) : level2);
    answer.insert(answer.end(), message.begin(), message.end());
  }
  return answer;
}

void ShoreServer::SendAnswer(int connection, const ByteArray &answer) {
  std::size_t chunk;
  {
    std::lock_guard<std::mutex> lock(mutex);
    chunk = chunkSize ? chunkSize : answer.size();
  }
  for (std::size_t at = 0; at < answer.size(); at += chunk) {
    const std::size_t count = std::min(chunk, answer.size() - at);
    // MSG_NOSIGNAL turns a hang-up by the peer into an error here, where SIGPIPE would by default
    // end the process.
    if (send(connection, answer.data() + at, count, MSG_NOSIGNAL) != static_cast<ssize_t>(count))
      return;
    // Small pieces go out as separate segments, as a slow link delivers them.
    if (chunk < answer.size())
      usleep(2000);
  }
}

} // namespace ShoreSim
} // namespace Brinewright
