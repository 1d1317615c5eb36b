#pragma once

#include "TarvoFramework/values/ByteStream.h"

namespace Brinewright::Hostlink {

// The board link's byte stream: every record is packed and little-endian.
class PPSByteStream : public TarvoFramework::ByteStream {
public:
  // An empty output stream.
  PPSByteStream() : ByteStream(TarvoFramework::BitConvert::LittleEndian) {}
  // An input stream over source (kept alive by the caller), from start, never reading the
  // last trailer bytes.
  explicit PPSByteStream(const TarvoFramework::ByteArray &source, unsigned start = 0,
                         unsigned trailer = 0)
      : ByteStream(TarvoFramework::BitConvert::LittleEndian, source, start, trailer) {}
};

} // namespace Brinewright::Hostlink
