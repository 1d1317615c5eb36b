#pragma once

#include "TarvoFramework/ByteArray.h"

#include <boost/serialization/nvp.hpp>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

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
  CRC16(const void *pData, uint32_t count, uint16_t initialValue = defaultInitialValue);

  uint16_t GetValue() const { return value_; }
  void SetValue(uint16_t value) { value_ = value; }

  CRC16 &Add(uint8_t byte);
  // A count of 0 changes nothing; a null pointer with a count is refused.
  CRC16 &Add(const void *pData, uint32_t count);
  CRC16 &Add(const TarvoFramework::ByteArray &bytes);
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
