#include "HostlinkLib/codec/HDLCParser.h"

#include "HostlinkLib/codec/FormatMessage.h"

#include <stdexcept>

namespace Brinewright::Hostlink {

HDLCParser::HDLCParser(TarvoFramework::ByteArray &target, uint32_t maxLength)
    : target_(target), maxLength_(maxLength) {
  target_.reserve(maxLength_);
}

void HDLCParser::Reset() {
  target_.clear();
  target_.reserve(maxLength_);
  started_ = false;
  escapePending_ = false;
  complete_ = false;
  expectedLength_ = 0;
}

uint16_t HDLCParser::LengthFromBlock(const TarvoFramework::ByteArray &bytes) {
  if (bytes.size() < 2)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "bytes length must be >= 2");
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void HDLCParser::Append(uint8_t byte) {
  if (target_.size() >= maxLength_) {
    Reset();
    return;
  }
  target_.push_back(byte);
  if (target_.size() == 2) {
    expectedLength_ = LengthFromBlock(target_);
    if (expectedLength_ < 2 || expectedLength_ > maxLength_) {
      Reset();
      return;
    }
  }
  if (target_.size() >= 2 && target_.size() == expectedLength_)
    complete_ = true;
}

uint32_t HDLCParser::Feed(const TarvoFramework::ByteArray &input, uint32_t offset) {
  if (complete_)
    Reset();
  uint32_t index = offset;
  while (index < input.size() && !complete_) {
    const uint8_t byte = input[index++];
    if (byte == SOF) {
      // A flag inside a frame is skipped: assembly goes on.
      started_ = true;
      escapePending_ = false;
    } else if (!started_) {
      // Noise before the first flag.
    } else if (escapePending_) {
      escapePending_ = false;
      if (byte == (ESC ^ ESCMask) || byte == (SOF ^ ESCMask))
        Append(static_cast<uint8_t>(byte ^ ESCMask));
      else
        Reset();
    } else if (byte == ESC) {
      escapePending_ = true;
    } else {
      Append(byte);
    }
  }
  return index - offset;
}

} // namespace Brinewright::Hostlink
