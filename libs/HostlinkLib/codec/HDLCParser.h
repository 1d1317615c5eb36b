#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>

namespace Brinewright::Hostlink {

// Assembles one byte-stuffed frame of the board link: SOF, then the frame's bytes with
// SOF and ESC escaped; the frame's first two bytes are its total length (little-endian),
// so there is no closing flag. Pure: bytes in, frame out.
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
  bool IsComplete() const { return complete_; }
  // Whether a flag has started a frame that is not complete yet.
  bool InFrame() const { return started_ && !complete_; }

  // The little-endian length in the first two bytes.
  static uint16_t LengthFromBlock(const TarvoFramework::ByteArray &bytes);

private:
  void Append(uint8_t byte);

  TarvoFramework::ByteArray &target_;
  bool started_ = false;
  bool escapePending_ = false;
  bool complete_ = false;
  uint32_t expectedLength_ = 0;
  const uint32_t maxLength_;
};

} // namespace Brinewright::Hostlink
