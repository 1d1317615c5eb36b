/*
 * Stores received frames by packet and frame number and joins them into one message, and counts
 * the failed frames of a sent one; both numberings start at 1.
 */
#include "UmodemLib/UmodemProtocol1Records.h"

#include <algorithm>

namespace Brinewright {
namespace UmodemLib {

void UmodemReceivedTransactionRecord::AddFrameToRecord(unsigned packetNumber, unsigned frameKey,
                                                       const TarvoFramework::ByteArray &data) {
  // A frame that comes twice under one key keeps its first data and adds nothing to
  // receivedByteCount, so the count matches the stored bytes.
  if (frames[packetNumber].emplace(frameKey, data).second)
    receivedByteCount += static_cast<unsigned>(data.size());
}

void UmodemReceivedTransactionRecord::AssembleMessageData(TarvoFramework::ByteArray &output) const {
  output.reserve(output.size() + receivedByteCount);
  const unsigned packets = static_cast<unsigned>(frames.size());
  for (unsigned i = 1; i <= packets; ++i) {
    const auto packet = frames.find(i);
    if (packet == frames.end())
      continue;
    const unsigned count = static_cast<unsigned>(packet->second.size());
    for (unsigned j = 1; j <= count; ++j) {
      const auto frame = packet->second.find(j);
      if (frame != packet->second.end())
        output.insert(output.end(), frame->second.begin(), frame->second.end());
    }
  }
}

unsigned UmodemSentTransactionRecord::GetNumFramesFailed() const {
  unsigned failed = 0;
  const unsigned packets = static_cast<unsigned>(frameAcks.size());
  for (unsigned i = 1; i <= packets; ++i) {
    const auto packet = frameAcks.find(i);
    // An entry of 0 stands for a failed frame: a packet with acks {1, 0, 0} adds 2.
    if (packet != frameAcks.end())
      failed += static_cast<unsigned>(std::count(packet->second.begin(), packet->second.end(), 0u));
  }
  return failed;
}

} // namespace UmodemLib
} // namespace Brinewright
