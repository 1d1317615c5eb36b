#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <map>
#include <string>

namespace Brinewright {
namespace UmodemLib {

// One frame of an acoustic packet. Frames are shared between a packet and its copies.
struct UmodemFrame {
  UmodemFrame() = default;
  UmodemFrame(unsigned srcID, unsigned destID, unsigned frameNumber, bool ackRequested,
              boost::shared_ptr<TarvoFramework::ByteArray> data)
      : srcID(srcID), destID(destID), frameNumber(frameNumber), ackRequested(ackRequested),
        data(std::move(data)) {}

  unsigned srcID = 0;
  unsigned destID = 0;
  // From 1.
  unsigned frameNumber = 0;
  bool ackRequested = false;
  bool acked = false;
  boost::shared_ptr<TarvoFramework::ByteArray> data;
};

// What one communication cycle of the modem carries: frames keyed by their number, from 1.
// Copies share the frames and the signal block, so a subscriber of a packet hears
// acknowledgements made through any copy of it.
class UmodemPacket {
public:
  using FrameMap = std::map<unsigned, boost::shared_ptr<UmodemFrame>>;
  using AckStatusUpdatedSignal = boost::signals2::signal<void(UmodemPacket &, unsigned, bool)>;
  struct Signals {
    AckStatusUpdatedSignal AckStatusUpdated;
  };

  // Without frames.
  UmodemPacket(unsigned cmdID, unsigned srcID, unsigned destID, unsigned rateID, bool ackFlag);
  // The data cut into frames of frameSize bytes, the last one holding the rest; a frame size
  // of 0 throws std::invalid_argument.
  UmodemPacket(unsigned cmdID, unsigned srcID, unsigned destID, bool ackFlag, unsigned rateID,
               const TarvoFramework::ByteArray &data, unsigned frameSize);
  UmodemPacket(const UmodemPacket &) = default;

  // Stores the frame under its number, replacing one there; a frame number of 0 or an empty
  // pointer throws std::invalid_argument and changes nothing.
  void Add(const boost::shared_ptr<UmodemFrame> &frame);
  FrameMap &GetFrames() { return frames; }
  const FrameMap &GetFrames() const { return frames; }
  bool AllAcked() const;
  void ClearAcks();
  // Frames 1..n, n at least 1, none missing.
  bool IsComplete() const;
  bool AnyFramesRequestAck() const;
  // The frames' data joined in order; empty unless the packet is complete.
  boost::shared_ptr<TarvoFramework::ByteArray> GetData() const;
  std::string ToString(bool multiLine = false) const;

  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeAckStatusUpdated(const AckStatusUpdatedSignal::slot_type &slot);
  // False, and no signal, when there is no such frame; otherwise sets it, fires
  // AckStatusUpdated and returns whether every frame is now acknowledged.
  bool SetAcked(unsigned frameNumber, bool acked);

  FrameMap frames;
  unsigned cmdID;
  unsigned srcID;
  unsigned destID;
  unsigned rateID;
  bool ackFlag;
  boost::shared_ptr<Signals> signals;
};

} // namespace UmodemLib
} // namespace Brinewright
