#pragma once

#include "HostlinkLib/codec/CommHeader.h"
#include "HostlinkLib/codec/Level2Records.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink::FCCMessage {

// Base of level-2 message classes that convert to and from bytes.
class CommHeaderConversionBase {
public:
  virtual ~CommHeaderConversionBase() = default;
  // A new copy, owned by the caller.
  virtual std::unique_ptr<CommHeaderConversionBase> Duplicate() const = 0;
  virtual void FromArray(const TarvoFramework::ByteArray &bytes, uint32_t offset) = 0;
  virtual void FromArray(const uint8_t *pData, uint32_t length) = 0;
  virtual void ToArray(TarvoFramework::ByteArray &out, bool withCRC) const = 0;
  virtual std::string ToString() const = 0;
};

// A level-2 message whose body starts with a fixed-size record, optionally built around
// another message. Note the two CRC rules: ToArray appends the CRC of the body alone, while
// FromArray checks the CRC of header and body (ComputeCRC); peers rely on both, so a
// message written by ToArray does not pass its own FromArray.
class CommHeaderMessageGeneric : public CommHeaderConversionBase {
public:
  class BadCRC : public std::runtime_error {
  public:
    explicit BadCRC(const std::string &message) : std::runtime_error(message) {}
  };
  class NotACommand : public std::runtime_error {
  public:
    explicit NotACommand(const std::string &message) : std::runtime_error(message) {}
  };

  // recordSize includes a 2-byte CRC when withCRC is set. Header and body are zero; the
  // body holds the record and extraSize more bytes.
  CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC, uint32_t extraSize);
  // The record and extraSize more bytes copied from pData.
  CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC, uint8_t packetType, uint32_t packetID,
                           const void *pData, uint32_t extraSize);
  // Built around another message: the body is its ToArray output with CRC.
  CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC, uint8_t packetType, uint32_t packetID,
                           const CommHeaderConversionBase &contained);
  // Parse forms (FromArray).
  CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC,
                           const TarvoFramework::ByteArray &bytes, uint32_t offset);
  CommHeaderMessageGeneric(uint32_t recordSize, bool withCRC, const uint8_t *pData,
                           uint32_t length);
  CommHeaderMessageGeneric(const CommHeaderMessageGeneric &other);
  CommHeaderMessageGeneric &operator=(const CommHeaderMessageGeneric &other);

  uint32_t BaseSize(uint32_t extra) const { return simpleTypeSize_ + extra; }
  static uint32_t HeaderSize() { return _COMM_HEADER_::wireSize; }
  uint32_t GetSimpleTypeSize() const { return simpleTypeSize_; }
  bool GetWithCRC() const { return withCRC_; }
  const _COMM_HEADER_ &GetHeader() const { return header_; }
  _COMM_HEADER_ &GetHeader() { return header_; }
  const TarvoFramework::ByteArray &GetBody() const { return body_; }
  TarvoFramework::ByteArray &GetBody() { return body_; }

  void ZeroHeader() { header_ = _COMM_HEADER_(); }
  void ZeroData();
  void Zero() {
    ZeroHeader();
    ZeroData();
  }

  std::unique_ptr<CommHeaderConversionBase> Duplicate() const override;
  // Offset must lie inside the array; parses from there to the end.
  void FromArray(const TarvoFramework::ByteArray &bytes, uint32_t offset) override;
  // Header, size bytes of body, then a CRC of header and body that must match ComputeCRC.
  void FromArray(const uint8_t *pData, uint32_t length) override;
  // Header (size = body length), body, and with withCRC the CRC of the body alone.
  void ToArray(TarvoFramework::ByteArray &out, bool withCRC) const override;
  std::string ToString() const override;
  std::ostream &ToStream(std::ostream &os) const;

  uint16_t ComputeCRC() const;

  // Helpers on raw level-2 bytes.
  static _COMM_HEADER_ ContainedHeader(const uint8_t *pData, uint32_t length);
  static uint8_t ContainedType(const uint8_t *pData, uint32_t length);
  // The command prefix after the header; NotACommand when there is none.
  static _CMD_FMT_COMMON_ ContainedCmd(const uint8_t *pData, uint32_t length);

private:
  TarvoFramework::ByteArray ContainedBytes() const;
  void HeaderBytes(TarvoFramework::ByteArray &out, uint16_t size) const;

  uint32_t simpleTypeSize_;
  bool withCRC_;
  _COMM_HEADER_ header_;
  TarvoFramework::ByteArray body_;
  boost::shared_ptr<CommHeaderConversionBase> contained_;
};

std::ostream &operator<<(std::ostream &os, const CommHeaderMessageGeneric &message);

} // namespace Brinewright::Hostlink::FCCMessage
