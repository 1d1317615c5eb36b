// Feeds arbitrary bytes to the relay's parsers: a relay message manager takes them as the
// server's answer to its packet (channel status, then units, deciphered in secure mode when
// the input asks for it), as a board message (a Secure On Ack 2 among them), and the secure
// channel reads them as a Secure Authenticate command and as an enciphered message. The answer
// fed in reads whose size the input chooses must reach the board as the whole answer does. A
// finding is a crash, a sanitizer report or an exception out of a parser that must not throw.
#include "SoftrelayMessage.h"
#include "SoftrelayMessageManager.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Brinewright::Softrelay;
using Brinewright::TarvoFramework::ByteArray;

namespace {

// What reaches the board from the answer, fed in reads of the given size.
std::vector<ByteArray> Delivered(const ByteArray &answer, bool statusAwaited, std::size_t read) {
  static Brinewright::TarvoFramework::DummyLogger logger;
  static const SoftrelayMessageManagerSettings settings;
  SoftrelayMessageManager manager(settings, logger);
  std::vector<ByteArray> delivered;
  const auto connection = manager.SubscribeToIncomingMessages(
      [&](const SoftrelayMessageManager &, const ByteArray &m) { delivered.push_back(m); });
  ByteArray packet;
  if (statusAwaited)
    manager.GetOutgoingPacket(4000, packet);
  for (std::size_t at = 0; at < answer.size(); at += read)
    manager.ProcessIncomingPacket(
        ByteArray(answer.begin() + at, answer.begin() + std::min(answer.size(), at + read)));
  manager.EndOfAnswer();
  return delivered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  static Brinewright::TarvoFramework::DummyLogger logger;
  static const SoftrelayMessageManagerSettings settings; // no backup file
  SoftrelayMessageManager manager(settings, logger);
  const bool statusAwaited = data[0] & 1;
  const ByteArray input(data + 1, data + size);
  ByteArray packet;
  if (statusAwaited)
    manager.GetOutgoingPacket(4000, packet);
  manager.ProcessIncomingPacket(input);

  // A board message; a type-161 input is a Secure On Ack 2 with lengths A, B and C.
  ByteArray board = input;
  if (data[0] & 2 && !board.empty())
    board[0] = 0xA1;
  manager.HandleOutgoingMessage(board);

  SoftrelayCryptoProcessor crypto(logger);
  ByteArray ack = input;
  crypto.ProcessSecureOnAck2(ack);
  crypto.VerifySecureAuthenticate(input);
  crypto.DecryptPacket(input);
  crypto.IncomingLevel2Message(input);
  SoftrelayMessage::SplitIncomingPacket(input, statusAwaited);

  const std::size_t read = (data[0] >> 2) % 32 + 1;
  if (Delivered(input, statusAwaited, input.size() + 1) != Delivered(input, statusAwaited, read))
    __builtin_trap();
  return 0;
}
