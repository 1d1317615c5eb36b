#pragma once

#include "InertialLib/EDesc.h"
#include "InertialLib/IMPayloadField.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <initializer_list>
#include <string>

namespace Brinewright {
namespace TarvoFramework {
class ByteStream;
}
namespace Inertial3DXGXXLib {

// One whole sensor packet: 0x75 0x65, descriptor set, payload length N, N bytes of fields,
// then the two bytes of the 8-bit Fletcher sum over everything before them.
class IMPacket {
public:
  static constexpr unsigned char SyncByte1 = 0x75;
  static constexpr unsigned char SyncByte2 = 0x65;
  // Header and check bytes around the payload.
  static constexpr unsigned Overhead = 6;
  // The smallest packet: one empty field.
  static constexpr unsigned MinSize = 8;
  // The builders refuse longer payloads.
  static constexpr unsigned MaxBuiltPayload = 250;

  // Received bytes, checked (std::invalid_argument naming the first fault); the fields are
  // not examined.
  explicit IMPacket(const TarvoFramework::ByteArray &bytes);
  // Builders. A payload of more than MaxBuiltPayload bytes throws std::invalid_argument.
  explicit IMPacket(const EDesc &code);
  IMPacket(const EDesc &code, const TarvoFramework::ByteArray &data);
  IMPacket(const EDesc &code, const IMPayloadField &f1);
  IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2);
  IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2,
           const IMPayloadField &f3);
  IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2,
           const IMPayloadField &f3, const IMPayloadField &f4);
  IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2,
           const IMPayloadField &f3, const IMPayloadField &f4, const IMPayloadField &f5);
  IMPacket(const IMPacket &) = default;
  IMPacket &operator=(const IMPacket &) = default;
  virtual ~IMPacket() = default;

  const TarvoFramework::ByteArray &AsArray() const { return bytes; }
  // The descriptor set; std::runtime_error when there is none.
  unsigned char GetDescriptionByte() const;
  unsigned GetFieldCount() const;
  // Field number index (from 0), header bytes included. A missing field throws
  // std::invalid_argument when throwIfMissing is set, else gives a null pointer.
  boost::shared_ptr<TarvoFramework::ByteArray> GetFieldBytes(unsigned index,
                                                             bool throwIfMissing) const;
  boost::shared_ptr<IMPayloadField> GetField(unsigned index, bool throwIfMissing) const;

  // One line for diagnostics: each field with its name and, for the common data fields,
  // its values; or why the bytes are no valid packet.
  virtual std::string ToString() const;

  // Whether the last two bytes are the Fletcher sum of those before them (low byte first).
  static bool ChecksumMatches(TarvoFramework::ByteArray::const_iterator first,
                              TarvoFramework::ByteArray::const_iterator last);

  // The field walk: the offset and length of field number index inside bytes, or false when
  // the fields end before it. A field counts when its length is at least 2 and it leaves
  // room for the check bytes.
  static bool FindField(const TarvoFramework::ByteArray &bytes, unsigned index, unsigned &offset,
                        unsigned &length);

private:
  void Build(const EDesc &code, std::initializer_list<const IMPayloadField *> fields);
  // Sync bytes, the body (set, length, fields) and the check bytes become the packet.
  void CompletePacket(const TarvoFramework::ByteStream &body);

  TarvoFramework::ByteArray bytes;
};

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
