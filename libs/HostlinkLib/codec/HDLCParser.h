#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Brinewright::Hostlink {

// The wire form of a frame of the board link: SOF, then the frame's bytes with SOF and ESC
// escaped; the frame's first two bytes are its total length (little-endian), so there is no
// closing flag.

// Assembles one byte-stuffed frame. Pure: bytes in, frame out.
class HDLCParser {
public:
  static constexpr uint8_t SOF = 0x7E;
  static constexpr uint8_t ESC = 0x7D;
  static constexpr uint8_t ESCMask = 0x20;

  // The target is the caller's; it receives the unescaped bytes of the frame.
  HDLCParser(TarvoFramework::ByteArray &target, uint32_t maxLength);
  HDLCParser(const HDLCParser &) = delete;
  HDLCParser &operator=(const HDLCParser &) = delete;
  virtual ~HDLCParser() = default;

  void Reset();
  // Consumes input from offset until a frame is complete or the input ends; returns the
  // number of bytes looked at, the byte that completed the frame included.
  uint32_t Feed(const TarvoFramework::ByteArray &input, uint32_t offset);
  // Consumes the bytes held from the last call, then input, until a frame is complete or
  // the bytes end; the bytes after a completed frame are held as the start of the next
  // call, so that a read bringing more than one frame loses none. Returns the number of
  // bytes looked at, held ones included.
  uint32_t FeedHolding(const TarvoFramework::ByteArray &input);
  // Whether bytes after the last frame wait for the next call.
  bool HoldsBytes() const { return !held_.empty(); }
  void DropHeldBytes() { held_.clear(); }
  bool IsComplete() const { return complete_; }
  // Whether a flag has started a frame that is not complete yet.
  bool InFrame() const { return started_ && !complete_; }
  // The bytes of the frames a flag abandoned since the last call: the frame in progress is
  // given up at every flag, as a frame's own flag bytes are escaped.
  std::size_t TakeAbandoned() { return std::exchange(abandoned_, 0); }

  // The little-endian length in the first two bytes.
  static uint16_t LengthFromBlock(const TarvoFramework::ByteArray &bytes);

private:
  void Append(uint8_t byte);

  TarvoFramework::ByteArray &target_;
  bool started_ = false;
  bool escapePending_ = false;
  bool complete_ = false;
  uint32_t expectedLength_ = 0;
  std::size_t abandoned_ = 0;
  const uint32_t maxLength_;
  TarvoFramework::ByteArray held_;
};

// Appends the wire form of an unescaped frame to out; the frame's embedded length must
// equal its size.
void StuffHDLCFrame(const TarvoFramework::ByteArray &frame, TarvoFramework::ByteArray &out);

} // namespace Brinewright::Hostlink
