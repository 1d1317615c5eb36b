#pragma once

#include "HostlinkLib/codec/CommHeader.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/ByteStream.h"

#include <cstdint>

namespace Brinewright::Hostlink::FCCMessage {

// A whole level-2 message: header, body and, when it carries one, a CRC-16 over the
// header bytes as sent followed by the body.
//   full form:  type(1) packetID(4) size(2) body [crc(2)]
//   short form: type(1) [size(2)] body [crc(2)]   (written only, never read)
class Level2Wrapper {
public:
  enum CRCInclusion { CRC_NOT_INCLUDED = 0, CRC_INCLUDED = 1 };

  // An empty message to read into.
  explicit Level2Wrapper(CRCInclusion crcInclusion);
  // Full form.
  Level2Wrapper(uint8_t packetType, uint32_t packetID, const TarvoFramework::ByteArray &body,
                CRCInclusion crcInclusion);
  // Short form, with or without the size after the type byte.
  Level2Wrapper(uint8_t packetType, const TarvoFramework::ByteArray &body,
                CRCInclusion crcInclusion, bool includeSize);

  const _COMM_HEADER_ &GetHeader() const { return header_; }
  const TarvoFramework::ByteArray &GetBody() const { return body_; }
  // The CRC computed at construction or read from the wire.
  uint16_t GetCRC() const { return crc_; }
  bool IsShortHeader() const { return shortHeader_; }
  bool GetIncludeSize() const { return includeSize_; }
  CRCInclusion GetCRCInclusion() const { return crcInclusion_; }

  // 0 without a CRC; otherwise the CRC over the header bytes of the form in use and the body.
  uint16_t CalculateCRC() const;

  // The checks of a received message: std::runtime_error when the CRC read differs from
  // the one calculated, or the size field from the body length.
  void VerifyReceived() const;

  friend TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s,
                                                const Level2Wrapper &r);
  friend TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, Level2Wrapper &r);

private:
  void WriteHeader(TarvoFramework::ByteStream &s) const;

  _COMM_HEADER_ header_;
  TarvoFramework::ByteArray body_;
  uint16_t crc_ = 0;
  bool shortHeader_ = false;
  bool includeSize_ = true;
  CRCInclusion crcInclusion_;
};

// Reads the 7-byte header, then the body: with a CRC every remaining byte but the last two
// (which are the CRC), without one every remaining byte. At least one body byte is needed.
// Nothing is checked here; see VerifyReceived.
TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, Level2Wrapper &r);
TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const Level2Wrapper &r);

} // namespace Brinewright::Hostlink::FCCMessage
