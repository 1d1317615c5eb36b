#pragma once

#include "UmodemLib/UmodemPacket.h"

#include <boost/shared_ptr.hpp>

namespace Brinewright {
namespace UmodemLib {

// The packet being received: started by a cycle that announces it, filled frame by frame.
class PacketReceiveContext {
public:
  virtual ~PacketReceiveContext() = default;

  // Back to idle: no packet, no frames expected.
  void Clear();
  // Starts a packet of numFrames frames, dropping an unfinished one; 0 frames throws
  // std::invalid_argument and changes nothing.
  void InitCycle(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID, bool ackFlag,
                 unsigned numFrames);
  // True when the frame completes the packet; a frame the packet cannot take (none while
  // idle) throws std::invalid_argument.
  bool AddFrame(const boost::shared_ptr<UmodemFrame> &frame);

  const boost::shared_ptr<UmodemPacket> &GetPacket() const { return packet; }
  unsigned GetExpectedFrameCount() const { return expectedFrameCount; }

private:
  boost::shared_ptr<UmodemPacket> packet;
  unsigned expectedFrameCount = 0;
};

} // namespace UmodemLib
} // namespace Brinewright
