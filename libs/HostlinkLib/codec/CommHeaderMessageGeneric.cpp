#include "HostlinkLib/codec/CommHeaderMessageGeneric.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/codec/FormatMessage.h"
#include "HostlinkLib/codec/PPSByteStream.h"

#include <algorithm>
#include <sstream>

namespace Brinewright::Hostlink::FCCMessage {

using TarvoFramework::ByteArray;

namespace {

uint32_t SimpleTypeSize(uint32_t recordSize, bool withCRC) {
  if (withCRC && recordSize < 2)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "a record size that includes a CRC cannot be below 2");
  return withCRC ? recordSize - 2 : recordSize;
}

uint16_t SizeField(std::size_t size) {
  if (size > 0xFFFF)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "level 2 body of " + std::to_string(size) +
                                       " bytes does not fit the size field");
  return static_cast<uint16_t>(size);
}

_COMM_HEADER_ ReadHeader(const uint8_t *pData) {
  const ByteArray bytes(pData, _COMM_HEADER_::wireSize);
  PPSByteStream in(bytes);
  _COMM_HEADER_ header;
  in >> header;
  return header;
}

} // namespace

CommHeaderMessageGeneric::CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC,
                                                   uint32_t extraSize)
    : simpleTypeSize_(SimpleTypeSize(recordSize, withCRC)), withCRC_(withCRC) {
  body_.resize(SizeField(static_cast<uint64_t>(simpleTypeSize_) + extraSize), 0);
}

CommHeaderMessageGeneric::CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC,
                                                   uint8_t packetType, uint32_t packetID,
                                                   const void *pData, uint32_t extraSize)
    : simpleTypeSize_(SimpleTypeSize(recordSize, withCRC)), withCRC_(withCRC) {
  if (pData == nullptr)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "_pData is NULL");
  header_.packetType = packetType;
  header_.packetID = packetID;
  header_.size = SizeField(static_cast<uint64_t>(simpleTypeSize_) + extraSize);
  body_.assign(pData, header_.size);
}

CommHeaderMessageGeneric::CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC,
                                                   uint8_t packetType, uint32_t packetID,
                                                   const CommHeaderConversionBase &contained)
    : simpleTypeSize_(SimpleTypeSize(recordSize, withCRC)), withCRC_(withCRC),
      contained_(contained.Duplicate()) {
  header_.packetType = packetType;
  header_.packetID = packetID;
  body_ = ContainedBytes();
  header_.size = SizeField(body_.size());
}

CommHeaderMessageGeneric::CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC,
                                                   const ByteArray &bytes, uint32_t offset)
    : simpleTypeSize_(SimpleTypeSize(recordSize, withCRC)), withCRC_(withCRC) {
  FromArray(bytes, offset);
}

CommHeaderMessageGeneric::CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC,
                                                   const uint8_t *pData, uint32_t length)
    : simpleTypeSize_(SimpleTypeSize(recordSize, withCRC)), withCRC_(withCRC) {
  FromArray(pData, length);
}

CommHeaderMessageGeneric::CommHeaderMessageGeneric(const CommHeaderMessageGeneric &other)
    : CommHeaderConversionBase(), simpleTypeSize_(other.simpleTypeSize_), withCRC_(other.withCRC_),
      header_(other.header_), body_(other.body_) {
  if (other.contained_) {
    contained_ = boost::shared_ptr<CommHeaderConversionBase>(other.contained_->Duplicate());
    body_ = ContainedBytes();
  }
}

CommHeaderMessageGeneric &
CommHeaderMessageGeneric::operator=(const CommHeaderMessageGeneric &other) {
  if (this != &other) {
    CommHeaderMessageGeneric copy(other);
    simpleTypeSize_ = copy.simpleTypeSize_;
    withCRC_ = copy.withCRC_;
    header_ = copy.header_;
    body_.swap(copy.body_);
    contained_.swap(copy.contained_);
  }
  return *this;
}

ByteArray CommHeaderMessageGeneric::ContainedBytes() const {
  ByteArray bytes;
  contained_->ToArray(bytes, true);
  return bytes;
}

void CommHeaderMessageGeneric::ZeroData() {
  std::fill(body_.begin(), body_.end(), 0);
}

std::unique_ptr<CommHeaderConversionBase> CommHeaderMessageGeneric::Duplicate() const {
  return std::make_unique<CommHeaderMessageGeneric>(*this);
}

void CommHeaderMessageGeneric::HeaderBytes(ByteArray &out, uint16_t size) const {
  _COMM_HEADER_ header = header_;
  header.size = size;
  PPSByteStream stream;
  stream << header;
  const ByteArray &bytes = stream.AsBytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void CommHeaderMessageGeneric::ToArray(ByteArray &out, bool withCRC) const {
  out.clear();
  HeaderBytes(out, SizeField(body_.size()));
  out.insert(out.end(), body_.begin(), body_.end());
  if (withCRC) {
    const uint16_t crc = CRC16().Add(body_).GetValue();
    out.push_back(static_cast<uint8_t>(crc & 0xFF));
    out.push_back(static_cast<uint8_t>(crc >> 8));
  }
}

uint16_t CommHeaderMessageGeneric::ComputeCRC() const {
  ByteArray scratch;
  if (contained_) {
    scratch = ContainedBytes();
    HeaderBytes(scratch, SizeField(scratch.size()));
  } else {
    HeaderBytes(scratch, header_.size);
    scratch.insert(scratch.end(), body_.begin(), body_.end());
  }
  return CRC16().Add(scratch).GetValue();
}

void CommHeaderMessageGeneric::FromArray(const ByteArray &bytes, uint32_t offset) {
  if (offset >= bytes.size())
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "offset points past the end of the array");
  FromArray(bytes.data() + offset, static_cast<uint32_t>(bytes.size() - offset));
}

void CommHeaderMessageGeneric::FromArray(const uint8_t *pData, uint32_t length) {
  if (pData == nullptr)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "pData is NULL");
  const uint64_t headerSize = _COMM_HEADER_::wireSize;
  if (length < simpleTypeSize_ + headerSize + 2)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "byte array does not contain data to initialize type");
  // The parsed bytes replace whatever the message was built around.
  contained_.reset();
  header_ = ReadHeader(pData);
  const uint64_t size = header_.size;
  if (size + 2 < simpleTypeSize_)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "the header indicates a size to small for the type");
  if (length < headerSize + size + 2)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "the header indicates a size larger than the byte array");
  body_.assign(pData + headerSize, size);
  const uint8_t *crcBytes = pData + headerSize + size;
  const uint16_t received = static_cast<uint16_t>(crcBytes[0] | (crcBytes[1] << 8));
  const uint16_t computed = ComputeCRC();
  if (received != computed)
    DoThrow<BadCRC>(__FILE__, __LINE__,
                    "CRC in the message (0x" + TarvoFramework::HexText(received, 4) +
                        ") does not match computed CRC (0x" + TarvoFramework::HexText(computed, 4) +
                        ")");
}

std::ostream &CommHeaderMessageGeneric::ToStream(std::ostream &os) const {
  const ByteArray shown = contained_ ? ContainedBytes() : body_;
  return os << "header={ " << header_ << " }"
            << " data=" << shown.size() << " bytes { " << shown << " }"
            << " simpleTypeSize=" << simpleTypeSize_
            << " withCRC=" << (withCRC_ ? "true" : "false");
}

std::string CommHeaderMessageGeneric::ToString() const {
  std::ostringstream text;
  ToStream(text);
  return text.str();
}

std::ostream &operator<<(std::ostream &os, const CommHeaderMessageGeneric &message) {
  return message.ToStream(os);
}

_COMM_HEADER_ CommHeaderMessageGeneric::ContainedHeader(const uint8_t *pData, uint32_t length) {
  if (pData == nullptr)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "pData is NULL");
  if (length < _COMM_HEADER_::wireSize)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "byte array is too short to contain a header");
  return ReadHeader(pData);
}

uint8_t CommHeaderMessageGeneric::ContainedType(const uint8_t *pData, uint32_t length) {
  return ContainedHeader(pData, length).packetType;
}

_CMD_FMT_COMMON_ CommHeaderMessageGeneric::ContainedCmd(const uint8_t *pData, uint32_t length) {
  if (pData == nullptr)
    DoThrow<std::invalid_argument>(__FILE__, __LINE__, "pData is NULL");
  if (length < _COMM_HEADER_::wireSize + 3)
    DoThrow<NotACommand>(__FILE__, __LINE__, "byte array is too short to contain a command");
  if (pData[0] != PT_COMMAND)
    DoThrow<NotACommand>(__FILE__, __LINE__, "the packet type does not indicate a command");
  _CMD_FMT_COMMON_ command;
  command.structID = pData[7];
  command.command = static_cast<uint16_t>(pData[8] | (pData[9] << 8));
  return command;
}

} // namespace Brinewright::Hostlink::FCCMessage
