/*
 * Builds, checks and takes apart sensor packets, whose bytes are two sync bytes, the set byte, the
 * payload length, the fields and a two-byte checksum. Received bytes are copied and must pass the
 * checks of the first constructor, which throws otherwise. Packets to be sent are joined from
 * fields by Build and framed by CompletePacket. Reading goes through FindField, which walks the
 * payload from its start, so counting and fetching agree on where a field begins and which fields
 * count.
 */
#include "InertialLib/IMPacket.h"

#include "TarvoFramework/values/ByteStream.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Inertial3DXGXXLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ByteStream;

namespace {

void Require(bool condition, const char *fault) {
  if (!condition)
    throw std::invalid_argument(std::string("IMPacket(const ByteArray&): ") + fault);
}

} // namespace

IMPacket::IMPacket(const ByteArray &received) : bytes(received) {
  // The order matters: the size test comes first because the tests after it index the first four
  // bytes, and the checksum comes last because it needs a complete packet.
  Require(bytes.size() >= MinSize, "must be at least 8 packet bytes");
  Require(bytes[0] == SyncByte1, "sentinel byte #1 is incorrect");
  Require(bytes[1] == SyncByte2, "sentinel byte #2 is incorrect");
  // Byte 3 counts the payload alone: 10 payload bytes make a packet of 16, with four bytes before
  // them and two after.
  Require(bytes[3] + Overhead == bytes.size(), "length does not match packet bytes");
  Require(ChecksumMatches(bytes.begin(), bytes.end()), "checksum does not match");
}

// A command without data still carries one field, its length byte and descriptor byte, and so
// makes a packet of 8 bytes.
IMPacket::IMPacket(const EDesc &code) : IMPacket(code, IMPayloadField(code)) {}

IMPacket::IMPacket(const EDesc &code, const ByteArray &data)
    : IMPacket(code, IMPayloadField(code, data)) {}

IMPacket::IMPacket(const EDesc &code, const IMPayloadField &f1) {
  Build(code, {&f1});
}

IMPacket::IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2) {
  Build(code, {&f1, &f2});
}

IMPacket::IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2,
                   const IMPayloadField &f3) {
  Build(code, {&f1, &f2, &f3});
}

IMPacket::IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2,
                   const IMPayloadField &f3, const IMPayloadField &f4) {
  Build(code, {&f1, &f2, &f3, &f4});
}

IMPacket::IMPacket(const EDesc &code, const IMPayloadField &f1, const IMPayloadField &f2,
                   const IMPayloadField &f3, const IMPayloadField &f4, const IMPayloadField &f5) {
  Build(code, {&f1, &f2, &f3, &f4, &f5});
}

void IMPacket::Build(const EDesc &code, std::initializer_list<const IMPayloadField *> fields) {
  unsigned payloadLength = 0;
  std::string counts;
  for (const IMPayloadField *field : fields) {
    payloadLength += field->GetAllData().size();
    counts += (counts.empty() ? "" : ",") + std::to_string(field->GetAllData().size());
  }
  // Must come before the cast below, which would silently cut a longer sum to its low eight bits.
  if (payloadLength > MaxBuiltPayload) {
    if (fields.size() == 1)
      throw std::invalid_argument("IMPacket: fields (" + counts + ") is too long to be valid");
    throw std::invalid_argument("IMPacket: combination of fields (" + counts +
                                ") is too long to be valid");
  }
  ByteStream body(TarvoFramework::BitConvert::BigEndian);
  body.Put(GetPacketDesc(code));
  body.Put(static_cast<unsigned char>(payloadLength));
  for (const IMPayloadField *field : fields)
    body.Put(field->GetAllData());
  CompletePacket(body);
}

void IMPacket::CompletePacket(const ByteStream &body) {
  ByteArray packet;
  packet.reserve(body.AsBytes().size() + 4);
  packet.push_back(SyncByte1);
  packet.push_back(SyncByte2);
  packet.insert(packet.end(), body.AsBytes().begin(), body.AsBytes().end());
  // The sum covers all bytes from the first sync byte to the end of the payload, so it is taken
  // before the checksum bytes are appended. The low byte goes first: a sum of 0x1234 is sent as
  // 0x34, 0x12. ChecksumMatches reads the same order.
  const unsigned short sum = TarvoFramework::FletcherSum(packet.begin(), packet.end());
  packet.push_back(static_cast<unsigned char>(sum & 0xFF));
  packet.push_back(static_cast<unsigned char>(sum >> 8));
  bytes.swap(packet);
}

bool IMPacket::ChecksumMatches(ByteArray::const_iterator first, ByteArray::const_iterator last) {
  // Without this guard, last - 2 would point before the range.
  if (last - first < 2)
    return false;
  const unsigned short sum = TarvoFramework::FletcherSum(first, last - 2);
  return *(last - 2) == (sum & 0xFF) && *(last - 1) == (sum >> 8);
}

unsigned char IMPacket::GetDescriptionByte() const {
  if (bytes.size() <= 2)
    throw std::runtime_error(
        "(IMPacket::GetDescriptionByte) data size too short for a description byte");
  return bytes[2];
}

// Each field starts with a length that counts the length byte and descriptor byte too. After the
// four header bytes, fields of 14 and 4 bytes therefore start at 4 and 18. The outputs are written
// only when the field is found.
bool IMPacket::FindField(const ByteArray &bytes, unsigned index, unsigned &offset,
                         unsigned &length) {
  unsigned position = 4;
  for (unsigned count = 0; position < bytes.size(); ++count) {
    const unsigned fieldLength = bytes[position];
    // A length of 0 would keep the walk in place forever, and the 2 added keeps a field clear of
    // the checksum. The walk also ends here after the last field, because a checksum byte taken as
    // a length fails one of these tests.
    if (fieldLength < 2 || position + fieldLength + 2 > bytes.size())
      return false;
    if (count == index) {
      offset = position;
      length = fieldLength;
      return true;
    }
    position += fieldLength;
  }
  return false;
}

// A field with a broken length ends the count, and those behind it are not counted.
unsigned IMPacket::GetFieldCount() const {
  unsigned offset = 0, length = 0, count = 0;
  while (FindField(bytes, count, offset, length))
    ++count;
  return count;
}

boost::shared_ptr<ByteArray> IMPacket::GetFieldBytes(unsigned index, bool throwIfMissing) const {
  unsigned offset = 0, length = 0;
  if (!FindField(bytes, index, offset, length)) {
    if (throwIfMissing)
      throw std::invalid_argument("IMPacket: field is not available");
    return {};
  }
  return boost::make_shared<ByteArray>(bytes.begin() + offset, bytes.begin() + offset + length);
}

boost::shared_ptr<IMPayloadField> IMPacket::GetField(unsigned index, bool throwIfMissing) const {
  const boost::shared_ptr<ByteArray> field = GetFieldBytes(index, throwIfMissing);
  if (!field)
    return {};
  // The length and descriptor bytes are dropped here because IMPayloadField writes its own.
  const ByteArray data(field->begin() + 2, field->end());
  return boost::make_shared<IMPayloadField>(GetIMDesc(bytes[2], (*field)[1]), data);
}

} // namespace Inertial3DXGXXLib
} // namespace Brinewright
