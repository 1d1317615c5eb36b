// Feeds arbitrary bytes to a shore channel's message manager as the answer to
// its packet, in chunks whose sizes the input chooses, then through the
// secure channel: in secure mode every level-2 message is read as an
// envelope, and the board's key message and the shore's authenticate command
// are parsed from the input too. A finding is a crash, a sanitizer report or
// an exception out of a parser that must not throw.
#include "SLCryptoProcessor.h"
#include "SLMessageManager.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/logging/DummyLogger.h"

#include <cstddef>
#include <cstdint>

using namespace Brinewright::Shorecomm;
using Brinewright::TarvoFramework::ByteArray;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  static Brinewright::TarvoFramework::DummyLogger logger;
  SLMessageManagerSettings settings;
  SLMessageManager manager(settings, logger);
  ByteArray packet;
  manager.GetOutgoingPacket("shore", 4096, packet);
  const size_t chunk = data[0] % 64 + 1;
  const bool echoCRC = data[1] & 1;
  ByteArray input(data + 2, size - 2);
  // Let most inputs past the channel status check.
  if (echoCRC && input.size() >= 4) {
    input[2] = static_cast<unsigned char>(manager.GetLastRelayStatusCRC());
    input[3] = static_cast<unsigned char>(manager.GetLastRelayStatusCRC() >> 8);
  }
  for (size_t at = 0; at < input.size(); at += chunk)
    manager.ProcessIncomingPacket(
        ByteArray(input.begin() + at, input.begin() + std::min(input.size(), at + chunk)));

  SLCryptoProcessor crypto(logger);
  ByteArray board = input;
  crypto.ProcessSecureOnAck2(board);
  crypto.VerifySecureAuthenticate(input);
  crypto.DecryptPacket(input);
  crypto.IncomingLevel2Message(input);
  crypto.OutgoingLevel2Message(input);
  SLMessage::SplitLevel3Messages(input, 0);
  SLMessage::CheckChannelStatus(input, 0);
  ByteArray reply;
  manager.ProcessIridiumMessage(input, "300234010123450", reply);
  return 0;
}
