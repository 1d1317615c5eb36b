#include "HostlinkLib/codec/HDLCParser.h"

#include "HostlinkLib/codec/FormatMessage.h"

#include <stdexcept>

namespace Brinewright::Hostlink {

HDLCParser::HDLCParser(TarvoFramework::ByteArray &target, uint32_t maxLength)
    : target_(target), maxLength_(maxLength) {
  target_.reserve(maxLength_);
}

void HDLCParser::Restart() {
  target_.clear();
  target_.reserve(maxLength_);
  started_ = false;
  escapePending_ = false;
  complete_ = false;
  expectedLength_ = 0;
}

void HDLCParser::Reset() {
  Restart();
  runBytes_ = 0;
  held_.clear();
}

uint16_t HDLCParser::LengthFromBlock(const TarvoFramework::ByteArray &bytes) {
  if (bytes.size() < 2)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "bytes length must be >= 2");
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void HDLCParser::Append(uint8_t byte) {
  if (target_.size() >= maxLength_) {
    Restart();
    return;
  }
  target_.push_back(byte);
  if (target_.size() == 2) {
    expectedLength_ = LengthFromBlock(target_);
    if (expectedLength_ < 2 || expectedLength_ > maxLength_) {
      Restart();
      return;
    }
  }
  if (target_.size() >= 2 && target_.size() == expectedLength_)
    complete_ = true;
}

std::size_t HDLCParser::Step(const TarvoFramework::ByteArray &input, std::size_t offset, Fed &fed) {
  if (complete_)
    Restart();
  const std::size_t longest = LongestWireForm(maxLength_);
  std::size_t index = offset;
  while (index < input.size() && !complete_) {
    const uint8_t byte = input[index++];
    if (byte == SOF) {
      // A frame's own flag bytes are escaped, so a flag always starts a new frame: one that
      // ends a short or bad frame is also the start of the next, never taken into the first.
      if (!started_)
        runBytes_ = 0;
      fed.abandoned += target_.size();
      Restart();
      started_ = true;
    } else if (!started_) {
      // Noise before the first flag.
      continue;
    } else if (escapePending_) {
      escapePending_ = false;
      if (byte == (ESC ^ ESCMask) || byte == (SOF ^ ESCMask))
        Append(static_cast<uint8_t>(byte ^ ESCMask));
      else
        Restart();
    } else if (byte == ESC) {
      escapePending_ = true;
    } else {
      Append(byte);
    }
    // A frame alone never runs this long; flags that keep cutting frames do.
    if (++runBytes_ > longest && !complete_) {
      Restart();
      runBytes_ = 0;
      fed.tooLong = true;
      break;
    }
  }
  return index - offset;
}

HDLCParser::Fed HDLCParser::Feed(const TarvoFramework::ByteArray &input) {
  Fed fed;
  if (held_.empty()) {
    const std::size_t used = Step(input, 0, fed);
    held_.assign(input.begin() + used, input.end());
  } else {
    held_.insert(held_.end(), input.begin(), input.end());
    const std::size_t used = Step(held_, 0, fed);
    held_.erase(held_.begin(), held_.begin() + used);
  }
  fed.complete = complete_;
  return fed;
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
