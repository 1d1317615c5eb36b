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
      // A frame's own flag bytes are escaped, so a flag always starts a new frame: one that
      // ends a short or bad frame is also the start of the next, never taken into the first.
      abandoned_ += target_.size();
      Reset();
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

uint32_t HDLCParser::FeedHolding(const TarvoFramework::ByteArray &input) {
  if (held_.empty()) {
    const uint32_t consumed = Feed(input, 0);
    held_.assign(input.begin() + consumed, input.end());
    return consumed;
  }
  held_.insert(held_.end(), input.begin(), input.end());
  const uint32_t consumed = Feed(held_, 0);
  held_.erase(held_.begin(), held_.begin() + consumed);
  return consumed;
}

void StuffHDLCFrame(const TarvoFramework::ByteArray &frame, TarvoFramework::ByteArray &out) {
  if (HDLCParser::LengthFromBlock(frame) != frame.size())
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "data size does not match embedded block length");
  out.reserve(out.size() + 2 * frame.size() + 1);
  out.push_back(HDLCParser::SOF);
  for (uint8_t byte : frame) {
    if (byte == HDLCParser::SOF || byte == HDLCParser::ESC) {
      out.push_back(HDLCParser::ESC);
      out.push_back(static_cast<uint8_t>(byte ^ HDLCParser::ESCMask));
    } else {
      out.push_back(byte);
    }
  }
}

} // namespace Brinewright::Hostlink
