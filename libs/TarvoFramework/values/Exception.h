#pragma once

#include <exception>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Base of the framework's own exceptions. The text lives in a fixed buffer inside the
// object, so constructing, copying or throwing one never allocates (it stays usable
// when memory is exhausted). Longer texts are cut at MaxLength characters.
class Exception : public std::exception {
public:
  static constexpr std::size_t MaxLength = 249;

  explicit Exception(const char *p1);
  Exception(const char *p1, const char *p2);
  Exception(const char *p1, const char *p2, const char *p3);
  Exception(const char *p1, const char *p2, const char *p3, const char *p4);
  Exception(const char *p1, const char *p2, const char *p3, const char *p4, const char *p5);
  Exception(const char *p1, const char *p2, const char *p3, const char *p4, const char *p5,
            const char *p6);
  Exception(const Exception &other) noexcept;
  Exception &operator=(const Exception &other) noexcept;
  ~Exception() override;

  // Appends a piece; null and empty pieces append nothing.
  void Add(const char *piece) noexcept;

  const char *what() const noexcept override;

protected:
  Exception() noexcept;

private:
  char message[MaxLength + 1];
};

class AlreadyConnected : public Exception {
public:
  AlreadyConnected();
};

class AlreadyInitialized : public Exception {
public:
  AlreadyInitialized();
};

class NotConnected : public Exception {
public:
  NotConnected();
};

class NotInitialized : public Exception {
public:
  NotInitialized();
};

class OrbAlreadyInitialized : public Exception {
public:
  OrbAlreadyInitialized();
};

class OrbNotInitialized : public Exception {
public:
  OrbNotInitialized();
};

class WouldOverwrite : public Exception {
public:
  WouldOverwrite();
  explicit WouldOverwrite(const char *text);
};

class ItemNotFound : public Exception {
public:
  ItemNotFound();
  ItemNotFound(const char *item, const char *criteria);
  static std::string MakeMessage(const char *item, const char *criteria);
};

class InterfaceNotFound : public Exception {
public:
  explicit InterfaceNotFound(const char *text);
  InterfaceNotFound(const char *name, const char *type, const char *detail);
};

class NoSuchInstance : public Exception {
public:
  NoSuchInstance(const char *name, const char *kind);
  static std::string MakeMessage(const char *name, const char *kind);
};

class InvalidArgument : public Exception {
public:
  InvalidArgument(const char *argument, const char *detail);
  static std::string MakeMessage(const char *argument, const char *detail);
};

// The system's text for a C library error number; never throws.
std::string GetErrorDescription(int errorNumber);

// "path(line) ", the location prefix of messages that name where they were raised. The build
// maps __FILE__ to a path relative to the source root, so texts do not depend on where the
// tree was built (nor grow past what an Exception keeps).
std::string LocationPrefix(const char *file, int line);

} // namespace TarvoFramework
} // namespace Brinewright

// Where a framework message was thrown from: "path(line) ".
#define TARVO_LOCATION_PREFIX ::Brinewright::TarvoFramework::LocationPrefix(__FILE__, __LINE__)
