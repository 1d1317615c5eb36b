#include "TarvoFramework/values/ByteStream.h"

#include <algorithm>

namespace Brinewright {
namespace TarvoFramework {

ByteStream::ByteStream() : ByteStream(BitConvert::DefaultEndian) {}

ByteStream::ByteStream(BitConvert::Endianness order) : order(order) {}

ByteStream::ByteStream(const ByteArray &source, unsigned start, unsigned trailer)
    : ByteStream(BitConvert::DefaultEndian, source, start, trailer) {}

ByteStream::ByteStream(BitConvert::Endianness order, const ByteArray &source, unsigned start,
                       unsigned trailer)
    : order(order), source(&source), position(start), trailer(trailer) {}

ByteStream::~ByteStream() = default;

bool ByteStream::ReverseHostOrder() const {
  const bool leastSignificantFirst =
      order == BitConvert::DefaultEndian || order == BitConvert::LittleEndian;
  const unsigned short probe = 1;
  const bool hostLeastSignificantFirst = *reinterpret_cast<const unsigned char *>(&probe) == 1;
  return leastSignificantFirst != hostLeastSignificantFirst;
}

void ByteStream::Reverse(unsigned char *bytes, unsigned count) {
  std::reverse(bytes, bytes + count);
}

void ByteStream::Put(unsigned char byte) {
  if (source != nullptr)
    throw NotValidOnInputStream("Put operation is not valid on an input stream");
  output.push_back(byte);
}

void ByteStream::Put(const ByteArray &data) {
  if (source != nullptr)
    throw NotValidOnInputStream("Put operation is not valid on an input stream");
  output.insert(output.end(), data.begin(), data.end());
}

unsigned char ByteStream::Get() {
  if (source == nullptr)
    throw NotValidOnOutputStream("Get operation is not valid on an output stream");
  if (static_cast<std::size_t>(position) + trailer >= source->size())
    throw StreamUnderflow("No more bytes available in stream for Get");
  return (*source)[position++];
}

unsigned ByteStream::CountRemaining() const {
  if (source == nullptr)
    throw NotValidOnOutputStream("CountRemaining operation is not valid on an output stream");
  const std::size_t used = static_cast<std::size_t>(position) + trailer;
  return used >= source->size() ? 0 : static_cast<unsigned>(source->size() - used);
}

const ByteArray &ByteStream::GetRemaining(unsigned leaveCount) {
  if (source == nullptr)
    throw NotValidOnOutputStream("GetRemaining operation is not valid on an output stream");
  const std::size_t kept = static_cast<std::size_t>(position) + trailer + leaveCount;
  if (kept >= source->size())
    throw StreamUnderflow("Not enough bytes available in stream for GetRemaining");
  const std::size_t end = source->size() - trailer - leaveCount;
  remaining.assign(source->begin() + position, source->begin() + end);
  position = static_cast<unsigned>(end);
  return remaining;
}

void ByteStream::VerifyExhausted() const {
  if (source == nullptr)
    throw NotValidOnOutputStream("VerifyExhausted operation is not valid on an output stream");
  const unsigned left = CountRemaining();
  if (left != 0)
    throw CompleteWithBytesRemaining("Stream input completed with " + std::to_string(left) +
                                     " extra bytes remaining");
}

void ByteStream::VerifyExhausted(const std::string &typeName) const {
  if (source == nullptr)
    throw NotValidOnOutputStream("VerifyExhausted operation is not valid on an output stream");
  const unsigned left = CountRemaining();
  if (left != 0)
    throw CompleteWithBytesRemaining("Stream input completed for type " + typeName + " with " +
                                     std::to_string(left) + " extra bytes remaining");
}

const ByteArray &ByteStream::AsBytes() const {
  if (source == nullptr)
    return output;
  bytes = *source;
  return bytes;
}

ByteStream &operator<<(ByteStream &stream, const char &value) {
  stream.Put(static_cast<unsigned char>(value));
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const signed char &value) {
  stream.Put(static_cast<unsigned char>(value));
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const unsigned char &value) {
  stream.Put(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const short &value) {
  stream.PutInteger(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const unsigned short &value) {
  stream.PutInteger(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const int &value) {
  stream.PutInteger(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const unsigned int &value) {
  stream.PutInteger(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const long long &value) {
  stream.PutInteger(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const unsigned long long &value) {
  stream.PutInteger(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const float &value) {
  stream.PutImage(value);
  return stream;
}
ByteStream &operator<<(ByteStream &stream, const double &value) {
  stream.PutImage(value);
  return stream;
}

ByteStream &operator>>(ByteStream &stream, char &value) {
  value = static_cast<char>(stream.Get());
  return stream;
}
ByteStream &operator>>(ByteStream &stream, signed char &value) {
  value = static_cast<signed char>(stream.Get());
  return stream;
}
ByteStream &operator>>(ByteStream &stream, unsigned char &value) {
  value = stream.Get();
  return stream;
}
ByteStream &operator>>(ByteStream &stream, short &value) {
  stream.GetInteger(value);
  return stream;
}
ByteStream &operator>>(ByteStream &stream, unsigned short &value) {
  stream.GetInteger(value);
  return stream;
}
ByteStream &operator>>(ByteStream &stream, int &value) {
  stream.GetInteger(value);
  return stream;
}
ByteStream &operator>>(ByteStream &stream, unsigned int &value) {
  stream.GetInteger(value);
  return stream;
}
ByteStream &operator>>(ByteStream &stream, long long &value) {
  stream.GetInteger(value);
  return stream;
}
ByteStream &operator>>(ByteStream &stream, unsigned long long &value) {
  stream.GetInteger(value);
  return stream;
}
ByteStream &operator>>(ByteStream &stream, float &value) {
  stream.GetImage(value);
  return stream;
}
ByteStream &operator>>(ByteStream &stream, double &value) {
  stream.GetImage(value);
  return stream;
}

} // namespace TarvoFramework
} // namespace Brinewright
