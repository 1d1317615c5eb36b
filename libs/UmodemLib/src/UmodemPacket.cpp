/*
 * Keeps a packet's frames keyed by frame number, cuts a payload into frames and joins it again,
 * and tracks which frames are acknowledged. Numbers start at 1; IsComplete demands an unbroken run
 * from there, and GetData gives bytes only for such a packet. Both rely on the container going
 * through the frames in rising order. SetAcked tells subscribers of a change, while ClearAcks
 * resets the flags silently.
 */
#include "UmodemLib/UmodemPacket.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace UmodemLib {

UmodemPacket::UmodemPacket(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID,
                           bool ackFlag)
    : cmdID(cmdID), srcID(srcID), destID(destID), rateID(rateID), ackFlag(ackFlag),
      signals(boost::make_shared<Signals>()) {}

UmodemPacket::UmodemPacket(unsigned cmdID, unsigned srcID, unsigned destID, bool ackFlag,
                           unsigned rateID, const TarvoFramework::ByteArray &data,
                           unsigned frameSize)
    : UmodemPacket(cmdID, srcID, destID, rateID, ackFlag) {
  // A zero size would never advance through the data.
  if (frameSize == 0)
    throw std::invalid_argument("UmodemPacket: frame size cannot be 0");
  unsigned frameNumber = 1;
  // 70 bytes with a frame size of 32 give frames 1, 2 and 3 of 32, 32 and 6 bytes. Empty data
  // gives no frames, and the packet then counts as incomplete.
  for (std::size_t offset = 0; offset < data.size(); offset += frameSize, ++frameNumber) {
    const std::size_t end = std::min<std::size_t>(offset + frameSize, data.size());
    auto bytes =
        boost::make_shared<TarvoFramework::ByteArray>(data.begin() + offset, data.begin() + end);
    frames[frameNumber] =
        boost::make_shared<UmodemFrame>(srcID, destID, frameNumber, ackFlag, bytes);
  }
}

void UmodemPacket::Add(const boost::shared_ptr<UmodemFrame> &frame) {
  if (!frame)
    throw std::invalid_argument("UmodemPacket::Add: frame cannot be empty");
  if (frame->frameNumber < 1)
    throw std::invalid_argument("UmodemPacket::Add: frame number cannot be less than 1");
  // A frame with a number already present replaces the old one, its acked flag included. Gaps are
  // accepted here and left for IsComplete to find.
  frames[frame->frameNumber] = frame;
}

bool UmodemPacket::AllAcked() const {
  // all_of is true for an empty range, hence the separate test: a packet without frames does not
  // count as acknowledged.
  return !frames.empty() && std::all_of(frames.begin(), frames.end(), [](const auto &entry) {
    return entry.second && entry.second->acked;
  });
}

void UmodemPacket::ClearAcks() {
  for (auto &entry : frames)
    if (entry.second)
      entry.second->acked = false;
}

bool UmodemPacket::IsComplete() const {
  if (frames.empty())
    return false;
  unsigned expected = 1;
  // Frames 1, 2 and 4 fail at 4, where 3 is expected.
  for (const auto &entry : frames)
    if (entry.first != expected++ || !entry.second)
      return false;
  return true;
}

bool UmodemPacket::AnyFramesRequestAck() const {
  return std::any_of(frames.begin(), frames.end(),
                     [](const auto &entry) { return entry.second && entry.second->ackRequested; });
}

boost::shared_ptr<TarvoFramework::ByteArray> UmodemPacket::GetData() const {
  // This also rules out null frames, so the loop need not test for them. A complete packet whose
  // frames carry no data gives an empty array, not null.
  if (!IsComplete())
    return {};
  auto data = boost::make_shared<TarvoFramework::ByteArray>();
  for (const auto &entry : frames)
    if (entry.second->data)
      data->insert(data->end(), entry.second->data->begin(), entry.second->data->end());
  return data;
}

std::string UmodemPacket::ToString(bool /*multiLine*/) const {
  std::ostringstream out;
  out << "cmdID=" << cmdID << " srcID=" << srcID << " destID=" << destID << " rateID=" << rateID
      << " ackFlag=" << ackFlag << " " << frames.size() << " frames";
  if (AllAcked())
    out << " acked";
  if (IsComplete())
    out << " complete";
  if (const auto data = GetData())
    out << " " << data->size() << " bytes";
  else
    out << " nil data";
  return out.str();
}

boost::shared_ptr<boost::signals2::scoped_connection>
UmodemPacket::SubscribeAckStatusUpdated(const AckStatusUpdatedSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(signals->AckStatusUpdated, slot);
}

bool UmodemPacket::SetAcked(unsigned frameNumber, bool acked) {
  const auto found = frames.find(frameNumber);
  if (found == frames.end() || !found->second)
    return false;
  found->second->acked = acked;
  // Taken before the signal fires, so a handler that changes acks does not alter the returned
  // value.
  const bool allAcked = AllAcked();
  signals->AckStatusUpdated(*this, frameNumber, acked);
  return allAcked;
}

} // namespace UmodemLib
} // namespace Brinewright
