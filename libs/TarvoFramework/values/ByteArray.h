#pragma once

#include "TarvoFramework/values/RunTimeTypeName.h"
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>

#include <cstddef>
#include <iosfwd>
#include <string>
#include <typeinfo>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Read-only view of a serialization text ("N:HEX") that fills a byte vector.
class ByteArrayFromSerialization {
public:
  explicit ByteArrayFromSerialization(const char *text);
  explicit ByteArrayFromSerialization(const std::string &text);

  // Replaces the contents of bytes; see ByteArray::FromSerialization for the failures.
  void GetData(std::vector<unsigned char> &bytes) const;

private:
  const char *cText = nullptr;
  const std::string *stdText = nullptr;
  std::size_t length = 0;
};

// The system's byte buffer, with the text forms in which bytes appear in logs, command
// output, events and settings.
class ByteArray {
public:
  using Vector = std::vector<unsigned char>;
  using value_type = Vector::value_type;
  using size_type = Vector::size_type;
  using reference = Vector::reference;
  using const_reference = Vector::const_reference;
  using iterator = Vector::iterator;
  using const_iterator = Vector::const_iterator;
  using reverse_iterator = Vector::reverse_iterator;
  using const_reverse_iterator = Vector::const_reverse_iterator;

  ByteArray() = default;
  ByteArray(const ByteArray &) = default;
  ByteArray(ByteArray &&) noexcept = default;
  ByteArray &operator=(const ByteArray &) = default;
  ByteArray &operator=(ByteArray &&) noexcept = default;
  virtual ~ByteArray() = default;

  ByteArray(const void *start, size_type count) { assign(start, count); }
  template <class InputIterator>
  ByteArray(InputIterator first, InputIterator last) : bytes(first, last) {}

  // The underlying vector, for callers that need it as such.
  Vector &GetBytes() { return bytes; }
  const Vector &GetBytes() const { return bytes; }

  // Ordinary vector operations.
  size_type size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
  void clear() { bytes.clear(); }
  void resize(size_type count) { bytes.resize(count); }
  void resize(size_type count, unsigned char value) { bytes.resize(count, value); }
  void reserve(size_type count) { bytes.reserve(count); }
  size_type capacity() const { return bytes.capacity(); }
  void push_back(unsigned char value) { bytes.push_back(value); }
  void pop_back() { bytes.pop_back(); }
  reference operator[](size_type index) { return bytes[index]; }
  const_reference operator[](size_type index) const { return bytes[index]; }
  reference front() { return bytes.front(); }
  const_reference front() const { return bytes.front(); }
  reference back() { return bytes.back(); }
  const_reference back() const { return bytes.back(); }
  unsigned char *data() { return bytes.data(); }
  const unsigned char *data() const { return bytes.data(); }
  iterator begin() { return bytes.begin(); }
  iterator end() { return bytes.end(); }
  const_iterator begin() const { return bytes.begin(); }
  const_iterator end() const { return bytes.end(); }
  const_iterator cbegin() const { return bytes.cbegin(); }
  const_iterator cend() const { return bytes.cend(); }
  reverse_iterator rbegin() { return bytes.rbegin(); }
  reverse_iterator rend() { return bytes.rend(); }
  const_reverse_iterator rbegin() const { return bytes.rbegin(); }
  const_reverse_iterator rend() const { return bytes.rend(); }
  iterator erase(const_iterator position) { return bytes.erase(position); }
  iterator erase(const_iterator first, const_iterator last) { return bytes.erase(first, last); }
  void swap(ByteArray &other) noexcept { bytes.swap(other.bytes); }
  bool operator==(const ByteArray &other) const { return bytes == other.bytes; }
  bool operator!=(const ByteArray &other) const { return bytes != other.bytes; }

  // Checked access; std::out_of_range at or beyond the size.
  reference at(size_type index) { return bytes.at(index); }
  const_reference at(size_type index) const { return bytes.at(index); }

  // The T whose bytes start at offset, in host byte order. Both forms hand out a modifiable
  // reference, as callers patch fields of packets they hold as const.
  template <class T> T &as(size_type offset) const {
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
      ThrowAsParametersOutOfRange(offset, TypeName<T>());
    return *reinterpret_cast<T *>(const_cast<unsigned char *>(bytes.data() + offset));
  }
  template <class T> T &as(size_type offset) {
    return static_cast<const ByteArray *>(this)->as<T>(offset);
  }

  // Replaces the contents with count bytes from start; a null start is allowed only with
  // a count of zero.
  void assign(const void *start, size_type count);
  template <class InputIterator> void assign(InputIterator first, InputIterator last) {
    bytes.assign(first, last);
  }

  void insert(iterator position, const void *start, size_type count);
  template <class InputIterator>
  void insert(iterator position, InputIterator first, InputIterator last) {
    bytes.insert(position, first, last);
  }

  // Inserts the first count bytes of the value's memory image (host order).
  template <class T>
  void InsertType(iterator position, const T &value, size_type count = sizeof(T)) {
    if (count > sizeof(T))
      InsertTypeTooManyBytes(count, TypeName<T>(), sizeof(T));
    const auto *image = reinterpret_cast<const unsigned char *>(&value);
    bytes.insert(position, image, image + count);
  }

  [[noreturn]] void ThrowAsParametersOutOfRange(size_type offset,
                                                const std::string &typeName) const;
  [[noreturn]] void InsertTypeTooManyBytes(size_type count, const std::string &typeName,
                                           size_type width) const;

  // "3 bytes { 41 00 7F }"
  std::string ToString() const;
  // "41007F"
  std::string ToHexString() const;
  // "3:41007F"
  std::string ToSerialization() const;
  // The bytes as characters, unchanged.
  std::string ToASCIIString() const;
  // Sixteen bytes per line with offsets and a character column.
  std::string ToStringSplitView() const;

  // Two hexadecimal digits per byte; std::invalid_argument on a bad text, leaving the
  // array empty.
  void FromHexString(const char *text);
  void FromHexString(const std::string &text);
  // The ToSerialization form.
  void FromSerialization(const char *text);
  void FromSerialization(const std::string &text);
  // The characters of the text, one byte each; an empty text throws std::out_of_range.
  void InitFromLiteralString(const std::string &text);

private:
  template <class T> static std::string TypeName() { return RunTimeTypeName(typeid(T)); }

  friend class boost::serialization::access;
  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    const std::string bytesString = ToSerialization();
    archive << boost::serialization::make_nvp("bytesString", bytesString);
  }
  template <class Archive> void load(Archive &archive, const unsigned int /*version*/) {
    std::string bytesString;
    archive >> boost::serialization::make_nvp("bytesString", bytesString);
    ByteArray loaded;
    loaded.FromSerialization(bytesString);
    swap(loaded);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  Vector bytes;
};

std::ostream &operator<<(std::ostream &stream, const ByteArray &array);

} // namespace TarvoFramework
} // namespace Brinewright
