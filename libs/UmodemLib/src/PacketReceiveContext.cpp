/*
 * Collects the frames of one incoming packet until the announced number has arrived. InitCycle
 * must come first: it sets the expected count and creates the empty packet that AddFrame fills,
 * and Clear discards both.
 */
#include "UmodemLib/PacketReceiveContext.h"

#include <boost/make_shared.hpp>

#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace UmodemLib {

void PacketReceiveContext::Clear() {
  // With a count of 0, AddFrame rejects every frame number, so it throws before it could touch the
  // missing packet.
  expectedFrameCount = 0;
  packet.reset();
}

void PacketReceiveContext::InitCycle(unsigned cmdID, unsigned srcID, unsigned destID,
                                     unsigned rateID, bool ackFlag, unsigned numFrames) {
  if (numFrames == 0)
    throw std::invalid_argument(
        "PacketReceiveContext::InitCycle: expected frame count cannot be less than 1");
  expectedFrameCount = numFrames;
  packet = boost::make_shared<UmodemPacket>(cmdID, srcID, destID, rateID, ackFlag);
}

bool PacketReceiveContext::AddFrame(const boost::shared_ptr<UmodemFrame> &frame) {
  const char *const fn = "PacketReceiveContext::AddFrame";
  if (!frame)
    throw std::invalid_argument(std::string(fn) + ": new frame cannot be nil");
  std::ostringstream why;
  if (frame->frameNumber < 1)
    why << fn << ": new frame number is " << frame->frameNumber << ", but it cannot be less than 1";
  else if (frame->frameNumber > expectedFrameCount)
    why << fn << ": new frame number is " << frame->frameNumber
        << ", but the expected frame count is " << expectedFrameCount
        << ", so the number must be 1.." << expectedFrameCount;
  if (!why.str().empty())
    throw std::invalid_argument(why.str());
  packet->Add(frame);
  // With three frames expected, the call that brings the packet to three returns true, provided
  // IsComplete agrees.
  return packet->GetFrames().size() == expectedFrameCount && packet->IsComplete();
}

} // namespace UmodemLib
} // namespace Brinewright
