#pragma once

#include "TarvoFramework/values/ByteStream.h"

namespace Brinewright {
namespace TarvoFramework {

class IByteStreamableOut {
public:
  virtual ~IByteStreamableOut() = default;
  virtual void StreamOut(ByteStream &stream) const = 0;
};

class IByteStreamableIn {
public:
  virtual ~IByteStreamableIn() = default;
  virtual void StreamIn(ByteStream &stream) = 0;
};

// Writes every element of a container in order, with nothing around them.
template <class T> class ContainerOut : public IByteStreamableOut {
public:
  explicit ContainerOut(T &container) : container(&container) {}

  void StreamOut(ByteStream &stream) const override {
    for (const auto &element : *container)
      stream << element;
  }

private:
  T *container;
};

// Fills a container with a fixed count of elements, or with all readable bytes left.
template <class T> class ContainerIn : public IByteStreamableIn {
public:
  explicit ContainerIn(T &container) : container(&container) {}
  ContainerIn(T &container, unsigned count)
      : container(&container), fixedCount(true), count(count) {}

  void StreamIn(ByteStream &stream) override {
    const unsigned n = fixedCount ? count : stream.CountRemaining();
    container->resize(n);
    for (auto &element : *container)
      stream >> element;
  }

private:
  T *container;
  bool fixedCount = false;
  unsigned count = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
