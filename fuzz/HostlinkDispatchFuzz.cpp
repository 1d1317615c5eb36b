// The board's requests through the payload end of the board link: the protocol loop with its
// repeat handling, the level-1 dispatch and the forwarded level-2 commands, with the default
// handlers. The input is a list of requests, each a header (type, source, destination and
// transaction ID, 16 bits little-endian each, the type's top bit being the no-ack flag), a
// data length byte and the data; each becomes a well-formed frame, so that the fuzzer spends
// its effort on the requests and not on the CRC. Beyond crashes and sanitizer reports, a
// finding is an answer that does not fit on the link.
#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/slave/PayloadPortSlave.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

using namespace Brinewright::Hostlink;
using Brinewright::TarvoFramework::ByteArray;

namespace {

class ScriptedPort : public IHDLCPort {
public:
  explicit ScriptedPort(std::deque<ByteArray> frames) : frames(std::move(frames)) {}

  bool Exhausted() const { return frames.empty(); }

  void FlushInput() override {}
  void Receive(ByteArray &frame) override {
    frame.clear();
    if (frames.empty())
      return;
    frame = frames.front();
    frames.pop_front();
  }
  void Send(const ByteArray &) override {}
  void SendRawBytes(const ByteArray &) override {}
  uint32_t GetIntercharacterTimeout() const override { return 0; }
  void SetIntercharacterTimeout(uint32_t) override {}
  uint32_t GetReceiveTimeout() const override { return 0; }
  void SetReceiveTimeout(uint32_t) override {}
  std::string ToString() const override { return "fuzz"; }

private:
  std::deque<ByteArray> frames;
};

class Slave : public PayloadPortSlave {
public:
  Slave(ScriptedPort &port, Brinewright::TarvoFramework::Logger &logger)
      : PayloadPortSlave(Brinewright::TarvoFramework::SerialPortSettings(), logger), port(port) {}
  // The loop stops once every request has been served.
  bool Running() override { return !port.Exhausted(); }
  void SendBytes(boost::shared_ptr<IHDLCPort>, const ByteArray &frame) override {
    if (frame.size() > MaxLength)
      std::abort();
  }

private:
  ScriptedPort &port;
};

uint16_t Word(const std::uint8_t *data) {
  return static_cast<uint16_t>(data[0] | data[1] << 8);
}

std::deque<ByteArray> Frames(const std::uint8_t *data, std::size_t size) {
  std::deque<ByteArray> frames;
  const std::size_t headerSize = 9;
  while (size >= headerSize) {
    const uint16_t type = Word(data);
    const std::size_t length = std::min<std::size_t>(data[8], size - headerSize);
    PayloadMessage message(type & ~PayloadMessage::flagMask, Word(data + 2), Word(data + 4),
                           Word(data + 6), data + headerSize, static_cast<uint16_t>(length));
    message.SetNoAckHaveMessagesFlag((type & PayloadMessage::flagMask) != 0);
    ByteArray frame;
    message.ToArray(frame);
    frames.push_back(frame);
    data += headerSize + length;
    size -= headerSize + length;
  }
  return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static Brinewright::TarvoFramework::DummyLogger logger;
  auto port = boost::make_shared<ScriptedPort>(Frames(data, size));
  Slave slave(*port, logger);
  slave.Run(port);
  return 0;
}
