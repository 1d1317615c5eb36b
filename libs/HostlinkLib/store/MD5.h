#pragma once

#include "TarvoFramework/values/ByteArray.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

namespace Brinewright::Hostlink {

// MD5 digests (RFC 1321) of memory and of files. Feed with Append or AppendFileContent, then
// take the digest with Final; Final on an object never fed gives the digest of nothing.
class MD5 {
public:
  static constexpr unsigned digestSize = 16;

  class FileNotFound : public std::runtime_error {
  public:
    explicit FileNotFound(const std::string &message) : std::runtime_error(message) {}
  };
  class FileIOError : public std::runtime_error {
  public:
    explicit FileIOError(const std::string &message) : std::runtime_error(message) {}
  };

  // A digest: exactly 16 bytes, all zero by default.
  class Entity {
  public:
    Entity();
    explicit Entity(const unsigned char *bytes);
    // InvalidArgument when data is not 16 bytes long.
    explicit Entity(const TarvoFramework::ByteArray &data);
    virtual ~Entity() = default;
    Entity(const Entity &) = default;
    Entity &operator=(const Entity &) = default;

    bool operator==(const Entity &other) const { return bytes == other.bytes; }
    bool operator!=(const Entity &other) const { return !(*this == other); }

    const TarvoFramework::ByteArray &GetBytes() const { return bytes; }
    // InvalidArgument, and the old value kept, when the array is not 16 bytes long.
    void SetBytes(const TarvoFramework::ByteArray &newSValue);

    // Returns when the array holds 16 bytes, else throws InvalidArgument naming the method,
    // the parameter and the size.
    static void CheckArrayParam(const char *parameterName, const char *methodName,
                                const TarvoFramework::ByteArray &data);

  private:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
      archive &boost::serialization::make_nvp("bytes", bytes);
    }

    TarvoFramework::ByteArray bytes;
  };

  MD5();
  virtual ~MD5();
  MD5(const MD5 &) = delete;
  MD5 &operator=(const MD5 &) = delete;

  // Starts a new digest.
  void Reset();
  void Append(const void *data, int length);
  // Appends the file's whole content to what was fed before; FileNotFound when it cannot be
  // opened, FileIOError when a read fails (what was read until then stays fed).
  void AppendFileContent(const std::string &path);
  // The digest of everything fed. The object then starts a new digest whether or not reset
  // is asked for: a finished digest cannot be fed further.
  Entity Final(bool reset);

private:
  struct Context;
  void EnsureContext();

  std::unique_ptr<Context> context;
};

// 32 upper-case hexadecimal digits.
std::ostream &operator<<(std::ostream &stream, const MD5::Entity &entity);

} // namespace Brinewright::Hostlink
