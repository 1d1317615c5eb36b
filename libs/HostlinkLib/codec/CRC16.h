#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/serialization/nvp.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

namespace CRC16Detail {

// The reflected polynomial 0x8005, one entry per byte value.
constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned value = i;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1u) ? (value >> 1) ^ 0xA001u : value >> 1;
    table[i] = static_cast<uint16_t>(value);
  }
  return table;
}

inline constexpr std::array<uint16_t, 256> table = MakeTable();

// Inline, so that a frame of a few bytes costs its loop and no call: the board link's
// frames are short.
inline uint16_t Continue(uint16_t crc, const uint8_t *bytes, std::size_t count) {
  for (const uint8_t *end = bytes + count; bytes != end; ++bytes)
    crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ *bytes) & 0xFFu]);
  return crc;
}

[[noreturn]] void ThrowNullData(const char *file, int line);

} // namespace CRC16Detail

// CRC-16/ARC (polynomial 0x8005 bit-reflected, no final XOR) with a settable initial
// value. A running value: the register is the CRC of everything added so far and can be
// stored back into a CRC16 to continue.
class CRC16 {
public:
  static constexpr uint16_t defaultInitialValue = 0;

  class FileNotFound : public std::runtime_error {
  public:
    explicit FileNotFound(const std::string &message) : std::runtime_error(message) {}
  };
  class FileIOError : public std::runtime_error {
  public:
    explicit FileIOError(const std::string &message) : std::runtime_error(message) {}
  };

  CRC16() = default;
  explicit CRC16(uint16_t value) : value_(value) {}
  CRC16(const void *pData, uint32_t count, uint16_t initialValue = defaultInitialValue)
      : value_(initialValue) {
    Add(pData, count);
  }

  uint16_t GetValue() const { return value_; }
  void SetValue(uint16_t value) { value_ = value; }

  CRC16 &Add(uint8_t byte) {
    value_ = CRC16Detail::Continue(value_, &byte, 1);
    return *this;
  }
  // A count of 0 changes nothing; a null pointer with a count is refused.
  CRC16 &Add(const void *pData, uint32_t count) {
    if (count == 0)
      return *this;
    if (pData == nullptr)
      CRC16Detail::ThrowNullData(__FILE__, __LINE__);
    value_ = CRC16Detail::Continue(value_, static_cast<const uint8_t *>(pData), count);
    return *this;
  }
  CRC16 &Add(const TarvoFramework::ByteArray &bytes) {
    if (!bytes.empty())
      value_ = CRC16Detail::Continue(value_, &bytes[0], bytes.size());
    return *this;
  }
  // Feeds the whole content of a file; FileNotFound or FileIOError name the path and errno.
  CRC16 &AddFileContent(const std::string &path);

  // "0x" and four upper-case hexadecimal digits.
  std::string ToString() const;

  bool operator==(const CRC16 &other) const { return value_ == other.value_; }
  bool operator!=(const CRC16 &other) const { return value_ != other.value_; }

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &boost::serialization::make_nvp("crc", value_);
  }

  uint16_t value_ = defaultInitialValue;
};

std::ostream &operator<<(std::ostream &os, const CRC16 &crc);

} // namespace Brinewright::Hostlink
