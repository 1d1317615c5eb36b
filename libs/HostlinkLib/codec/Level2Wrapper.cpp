/*
 * Frames a level-2 message body with a header and an optional CRC, and takes such a message apart
 * again. For sending, a constructor fills in size and CRC and the stream operator writes them as
 * stored. For receiving, an empty wrapper is read from a stream, and VerifyReceived must then be
 * called, because reading alone accepts mismatches. Both directions share CalculateCRC.
 */
#include "HostlinkLib/codec/Level2Wrapper.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/codec/FormatMessage.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include <stdexcept>

namespace Brinewright::Hostlink::FCCMessage {

using TarvoFramework::ByteArray;

namespace {

// Throws for a body over 65535 bytes, so the constructors never store a size that was cut to 16
// bits.
uint16_t BodySize(const ByteArray &body) {
  if (body.size() > 0xFFFF)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "level 2 body of " + std::to_string(body.size()) +
                                       " bytes does not fit the size field");
  return static_cast<uint16_t>(body.size());
}

} // namespace

Level2Wrapper::Level2Wrapper(CRCInclusion crcInclusion) : crcInclusion_(crcInclusion) {}

Level2Wrapper::Level2Wrapper(uint8_t packetType, uint32_t packetID, const ByteArray &body,
                             CRCInclusion crcInclusion)
    : body_(body), crcInclusion_(crcInclusion) {
  header_.packetType = packetType;
  header_.packetID = packetID;
  header_.size = BodySize(body_);
  // Has to come last, since the CRC covers the header fields set above as well as the body.
  crc_ = CalculateCRC();
}

Level2Wrapper::Level2Wrapper(uint8_t packetType, const ByteArray &body, CRCInclusion crcInclusion,
                             bool includeSize)
    : body_(body), shortHeader_(true), includeSize_(includeSize), crcInclusion_(crcInclusion) {
  header_.packetType = packetType;
  // The size is stored even when it will not be sent, so GetHeader() still reports it. The packet
  // ID keeps its default and is never written in this form.
  header_.size = BodySize(body_);
  crc_ = CalculateCRC();
}

// Used for both sending and the CRC, so the CRC covers exactly the header bytes of the chosen
// form: 7 in full, 3 with type and size, 1 with the type alone.
void Level2Wrapper::WriteHeader(TarvoFramework::ByteStream &s) const {
  if (!shortHeader_) {
    s << header_;
    return;
  }
  s << header_.packetType;
  if (includeSize_)
    s << header_.size;
}

uint16_t Level2Wrapper::CalculateCRC() const {
  if (crcInclusion_ != CRC_INCLUDED)
    return 0;
  // The scratch stream is little-endian, so the message must also be written to a little-endian
  // stream for its header bytes to match the CRC.
  PPSByteStream header;
  WriteHeader(header);
  return CRC16().Add(header.AsBytes()).Add(body_).GetValue();
}

void Level2Wrapper::VerifyReceived() const {
  // The CRC is tested first, so a message failing both checks is reported as a CRC error.
  const uint16_t calculated = CalculateCRC();
  if (crcInclusion_ == CRC_INCLUDED && calculated != crc_)
    throw std::runtime_error("CRC in level 2 message body (0x" + TarvoFramework::HexText(crc_, 4) +
                             ") does not match calculated value (0x" +
                             TarvoFramework::HexText(calculated, 4) + ")");
  if (header_.size != body_.size())
    throw std::runtime_error("Level 2 message size field (" + std::to_string(header_.size) +
                             ") does not match the size of the level 1 payload (" +
                             std::to_string(body_.size()) + ")");
}

TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const Level2Wrapper &r) {
  r.WriteHeader(s);
  s.Put(r.body_);
  // Sends the stored CRC without recalculating it, so a received message goes out again with the
  // CRC it arrived with.
  if (r.crcInclusion_ == Level2Wrapper::CRC_INCLUDED)
    s << r.crc_;
  return s;
}

TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, Level2Wrapper &r) {
  const bool withCRC = r.crcInclusion_ == Level2Wrapper::CRC_INCLUDED;
  // Only the full form is read; a flag left from a short message would make CalculateCRC cover the
  // wrong header bytes.
  r.shortHeader_ = false;
  s >> r.header_;
  // The body's length comes from the stream, not from the size field, which gives VerifyReceived
  // something to compare. Of 20 bytes with a CRC, 7 are header, 11 body and 2 CRC.
  r.body_ = s.GetRemaining(withCRC ? 2 : 0);
  if (withCRC)
    s >> r.crc_;
  return s;
}

} // namespace Brinewright::Hostlink::FCCMessage
