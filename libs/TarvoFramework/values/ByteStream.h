#pragma once

#include "TarvoFramework/values/BitConvert.h"
#include "TarvoFramework/values/ByteArray.h"

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Typed writer or reader of bytes in a chosen byte order. An output stream collects what
// is written; an input stream reads a ByteArray that the caller keeps alive and unchanged.
class ByteStream {
public:
  class NotValidOnInputStream : public std::logic_error {
  public:
    explicit NotValidOnInputStream(const std::string &message) : std::logic_error(message) {}
  };
  class NotValidOnOutputStream : public std::logic_error {
  public:
    explicit NotValidOnOutputStream(const std::string &message) : std::logic_error(message) {}
  };
  class StreamUnderflow : public std::runtime_error {
  public:
    explicit StreamUnderflow(const std::string &message) : std::runtime_error(message) {}
  };
  class CompleteWithBytesRemaining : public std::runtime_error {
  public:
    explicit CompleteWithBytesRemaining(const std::string &message) : std::runtime_error(message) {}
  };
  class InvalidByteCountForStreamedType : public std::runtime_error {
  public:
    explicit InvalidByteCountForStreamedType(const std::string &message)
        : std::runtime_error(message) {}
  };

  // Output streams.
  ByteStream();
  explicit ByteStream(BitConvert::Endianness order);
  // Input streams over source, from position start; the last trailer bytes are never read.
  ByteStream(const ByteArray &source, unsigned start, unsigned trailer);
  ByteStream(BitConvert::Endianness order, const ByteArray &source, unsigned start,
             unsigned trailer);
  ByteStream(const ByteStream &) = delete;
  ByteStream &operator=(const ByteStream &) = delete;
  virtual ~ByteStream();

  BitConvert::Endianness GetEndianness() const { return order; }
  bool IsInput() const { return source != nullptr; }

  void Put(unsigned char byte);
  void Put(const ByteArray &bytes);
  unsigned char Get();

  // Readable bytes left.
  unsigned CountRemaining() const;
  // Takes the readable bytes except the last leaveCount ones; they can still be read after.
  // The reference stays valid until the next call or the stream's end.
  const ByteArray &GetRemaining(unsigned leaveCount);
  // Throws CompleteWithBytesRemaining when readable bytes are left.
  void VerifyExhausted() const;
  void VerifyExhausted(const std::string &typeName) const;
  // Output: everything written. Input: the whole source, read or not.
  const ByteArray &AsBytes() const;

  // Writes or reads an integer of sizeof(T) bytes in the stream's order.
  template <class T> void PutInteger(T value) {
    const auto *image = reinterpret_cast<const unsigned char *>(&value);
    unsigned char ordered[sizeof(T)];
    for (unsigned i = 0; i < sizeof(T); ++i)
      ordered[i] = image[i];
    if (ReverseHostOrder())
      Reverse(ordered, sizeof(T));
    for (unsigned i = 0; i < sizeof(T); ++i)
      Put(ordered[i]);
  }
  template <class T> void GetInteger(T &value) {
    auto *image = reinterpret_cast<unsigned char *>(&value);
    // A read that runs out part-way leaves the bytes read so far in the target.
    for (unsigned i = 0; i < sizeof(T); ++i)
      image[i] = Get();
    if (ReverseHostOrder())
      Reverse(image, sizeof(T));
  }
  // Floating-point values travel as their memory image whatever the stream's order.
  template <class T> void PutImage(const T &value) {
    const auto *image = reinterpret_cast<const unsigned char *>(&value);
    for (unsigned i = 0; i < sizeof(T); ++i)
      Put(image[i]);
  }
  template <class T> void GetImage(T &value) {
    auto *image = reinterpret_cast<unsigned char *>(&value);
    for (unsigned i = 0; i < sizeof(T); ++i)
      image[i] = Get();
  }

private:
  // Whether the stream's order differs from the host's.
  bool ReverseHostOrder() const;
  static void Reverse(unsigned char *bytes, unsigned count);

  BitConvert::Endianness order;
  const ByteArray *source = nullptr;
  unsigned position = 0;
  unsigned trailer = 0;
  ByteArray output;
  ByteArray remaining;
  mutable ByteArray bytes;
};

ByteStream &operator<<(ByteStream &stream, const char &value);
ByteStream &operator<<(ByteStream &stream, const signed char &value);
ByteStream &operator<<(ByteStream &stream, const unsigned char &value);
ByteStream &operator<<(ByteStream &stream, const short &value);
ByteStream &operator<<(ByteStream &stream, const unsigned short &value);
ByteStream &operator<<(ByteStream &stream, const int &value);
ByteStream &operator<<(ByteStream &stream, const unsigned int &value);
ByteStream &operator<<(ByteStream &stream, const long long &value);
ByteStream &operator<<(ByteStream &stream, const unsigned long long &value);
ByteStream &operator<<(ByteStream &stream, const float &value);
ByteStream &operator<<(ByteStream &stream, const double &value);

ByteStream &operator>>(ByteStream &stream, char &value);
ByteStream &operator>>(ByteStream &stream, signed char &value);
ByteStream &operator>>(ByteStream &stream, unsigned char &value);
ByteStream &operator>>(ByteStream &stream, short &value);
ByteStream &operator>>(ByteStream &stream, unsigned short &value);
ByteStream &operator>>(ByteStream &stream, int &value);
ByteStream &operator>>(ByteStream &stream, unsigned int &value);
ByteStream &operator>>(ByteStream &stream, long long &value);
ByteStream &operator>>(ByteStream &stream, unsigned long long &value);
ByteStream &operator>>(ByteStream &stream, float &value);
ByteStream &operator>>(ByteStream &stream, double &value);

} // namespace TarvoFramework
} // namespace Brinewright
