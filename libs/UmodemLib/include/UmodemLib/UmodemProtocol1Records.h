#pragma once
// What packet protocol 1 keeps per transaction: plain values, filled and read by the protocol
// under its own locks.

#include "TarvoFramework/values/ByteArray.h"

#include <list>
#include <map>
#include <vector>

namespace Brinewright {
namespace UmodemLib {

// One received packet's link figures, from the modem's receive statistics.
struct ReceivedPacketStatistics {
  unsigned numFramesBadCRC = 0;
  unsigned packetRate = 0;
  double meanSquaredError = 0;
  double rss = 0;
  double snrIn = 0;
  double snrOut = 0;
  double dataQualityFactor = 0;
};

// The frames of one transaction being received, by packet number and frame key.
struct UmodemReceivedTransactionRecord {
  using FrameMap = std::map<unsigned, TarvoFramework::ByteArray>;

  // Stores the frame unless that packet already holds its key: a repeat is not counted.
  void AddFrameToRecord(unsigned packetNumber, unsigned frameKey,
                        const TarvoFramework::ByteArray &data);
  // Appends packets 1..(packets held), each with frames 1..(frames held); gaps are skipped.
  void AssembleMessageData(TarvoFramework::ByteArray &output) const;

  unsigned transactionID = 0;
  std::map<unsigned, FrameMap> frames;
  unsigned receivedByteCount = 0;
  unsigned expectedByteCount = 0; // 0 until the first frame tells
  std::list<ReceivedPacketStatistics> statistics;
};

// How one sent transaction's frames were acknowledged.
struct UmodemSentTransactionRecord {
  // Frames whose acknowledgement entry is 0.
  unsigned GetNumFramesFailed() const;

  unsigned transactionID = 0;
  unsigned rateID = 0;
  // Per packet number, one entry per frame: 0 unacknowledged, else the acknowledged number.
  std::map<unsigned, std::vector<unsigned>> frameAcks;
  unsigned retries = 0;
  unsigned frameCount = 0;
};

} // namespace UmodemLib
} // namespace Brinewright
