#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <cstddef>
#include <cstdint>

namespace Brinewright::Hostlink {

// The wire form of a frame of the board link: SOF, then the frame's bytes with SOF and ESC
// escaped; the frame's first two bytes are its total length (little-endian), so there is no
// closing flag.

// Assembles byte-stuffed frames from the reads of a line. Pure: bytes in, frames out; the
// bytes a read brings after a frame are held for the next one.
class HDLCParser {
public:
  static constexpr uint8_t SOF = 0x7E;
  static constexpr uint8_t ESC = 0x7D;
  static constexpr uint8_t ESCMask = 0x20;

  // What one Feed came to.
  struct Fed {
    // The target holds a whole frame; the bytes after it are held.
    bool complete = false;
    // The bytes of frames a flag cut short: the frame in progress is given up at every flag,
    // as a frame's own flag bytes are escaped.
    std::size_t abandoned = 0;
    // Flags and cut frames ran past the longest wire form of a frame without one completing:
    // they are dropped, so that a line that only ever starts frames still ends a read.
    bool tooLong = false;
  };

  // The target is the caller's; it receives the unescaped bytes of the frame.
  HDLCParser(TarvoFramework::ByteArray &target, uint32_t maxLength);
  HDLCParser(const HDLCParser &) = delete;
  HDLCParser &operator=(const HDLCParser &) = delete;
  virtual ~HDLCParser() = default;

  // Forgets everything: the frame in progress and the held bytes.
  void Reset();
  // Looks at the held bytes, then input, until a frame is complete, the run of frames is too
  // long or the bytes end; what follows is held for the next call, so that a read bringing
  // more than one frame loses none. A complete frame stays in the target until the next call.
  Fed Feed(const TarvoFramework::ByteArray &input);
  // How many bytes wait for the next call.
  std::size_t HeldBytes() const { return held_.size(); }
  bool IsComplete() const { return complete_; }
  // Whether a flag has started a frame that is not complete yet.
  bool InFrame() const { return started_ && !complete_; }

  // The little-endian length in the first two bytes.
  static uint16_t LengthFromBlock(const TarvoFramework::ByteArray &bytes);
  // The most wire bytes a frame of maxLength takes: its flag and every byte escaped.
  static std::size_t LongestWireForm(uint32_t maxLength) { return 2 * std::size_t(maxLength) + 1; }

private:
  // The frame state alone; held bytes stay.
  void Restart();
  void Append(uint8_t byte);
  // Feeds input from offset; returns the number of bytes looked at.
  std::size_t Step(const TarvoFramework::ByteArray &input, std::size_t offset, Fed &fed);

  TarvoFramework::ByteArray &target_;
  bool started_ = false;
  bool escapePending_ = false;
  bool complete_ = false;
  uint32_t expectedLength_ = 0;
  const uint32_t maxLength_;
  // The wire bytes looked at since the parser was last idle or complete.
  std::size_t runBytes_ = 0;
  TarvoFramework::ByteArray held_;
};

// Appends the wire form of an unescaped frame to out; the frame's embedded length must
// equal its size.
void StuffHDLCFrame(const TarvoFramework::ByteArray &frame, TarvoFramework::ByteArray &out);

} // namespace Brinewright::Hostlink
