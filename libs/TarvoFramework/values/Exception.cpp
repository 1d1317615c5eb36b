#include "TarvoFramework/values/Exception.h"

#include <cstring>
#include <sstream>

namespace Brinewright {
namespace TarvoFramework {

Exception::Exception() noexcept {
  message[0] = '\0';
}

Exception::Exception(const char *p1) : Exception() {
  Add(p1);
}

Exception::Exception(const char *p1, const char *p2) : Exception() {
  Add(p1);
  Add(p2);
}

Exception::Exception(const char *p1, const char *p2, const char *p3) : Exception() {
  Add(p1);
  Add(p2);
  Add(p3);
}

Exception::Exception(const char *p1, const char *p2, const char *p3, const char *p4) : Exception() {
  Add(p1);
  Add(p2);
  Add(p3);
  Add(p4);
}

Exception::Exception(const char *p1, const char *p2, const char *p3, const char *p4, const char *p5)
    : Exception() {
  Add(p1);
  Add(p2);
  Add(p3);
  Add(p4);
  Add(p5);
}

Exception::Exception(const char *p1, const char *p2, const char *p3, const char *p4, const char *p5,
                     const char *p6)
    : Exception() {
  Add(p1);
  Add(p2);
  Add(p3);
  Add(p4);
  Add(p5);
  Add(p6);
}

Exception::Exception(const Exception &other) noexcept : std::exception(other) {
  std::memcpy(message, other.message, sizeof message);
  message[MaxLength] = '\0';
}

Exception &Exception::operator=(const Exception &other) noexcept {
  if (this != &other) {
    std::memcpy(message, other.message, sizeof message);
    message[MaxLength] = '\0';
  }
  return *this;
}

Exception::~Exception() = default;

void Exception::Add(const char *piece) noexcept {
  if (piece == nullptr || *piece == '\0')
    return;
  const std::size_t length = std::strlen(message);
  if (length >= MaxLength)
    return;
  const std::size_t room = MaxLength - length;
  std::strncat(message, piece, room);
  message[MaxLength] = '\0';
}

const char *Exception::what() const noexcept {
  return message;
}

AlreadyConnected::AlreadyConnected() : Exception("Connection has already been established") {}

AlreadyInitialized::AlreadyInitialized() : Exception("This object has already been initialized") {}

NotConnected::NotConnected() : Exception("No connection has been established") {}

NotInitialized::NotInitialized() : Exception("This object has not been initialized") {}

OrbAlreadyInitialized::OrbAlreadyInitialized()
    : Exception("The ORB has already been initialized") {}

OrbNotInitialized::OrbNotInitialized() : Exception("The ORB has not been initialized") {}

WouldOverwrite::WouldOverwrite()
    : Exception("The operation would perform a disallowed overwrite") {}

WouldOverwrite::WouldOverwrite(const char *text) : Exception(text) {}

ItemNotFound::ItemNotFound() : Exception("No match was found for the given criteria") {}

ItemNotFound::ItemNotFound(const char *item, const char *criteria)
    : Exception(MakeMessage(item, criteria).c_str()) {}

std::string ItemNotFound::MakeMessage(const char *item, const char *criteria) {
  // A null piece ends the text where it stands.
  std::string text;
  if (item == nullptr)
    return text;
  text += item;
  text += " (criteria = ";
  if (criteria == nullptr)
    return text;
  text += criteria;
  text += " )";
  return text;
}

InterfaceNotFound::InterfaceNotFound(const char *text) : Exception(text) {}

InterfaceNotFound::InterfaceNotFound(const char *name, const char *type, const char *detail)
    : Exception("Interface for type ", type, " was not found as ", name) {
  if (detail != nullptr) {
    Add(": ");
    Add(detail);
  }
}

NoSuchInstance::NoSuchInstance(const char *name, const char *kind)
    : Exception(MakeMessage(name, kind).c_str()) {}

std::string NoSuchInstance::MakeMessage(const char *name, const char *kind) {
  try {
    std::ostringstream text;
    text << "No instance found for name=";
    if (name == nullptr)
      return text.str();
    text << '"' << name << '"';
    if (kind != nullptr && *kind != '\0')
      text << " kind=\"" << kind << '"';
    return text.str();
  } catch (const std::bad_alloc &) {
    return "No instance found for name";
  }
}

InvalidArgument::InvalidArgument(const char *argument, const char *detail)
    : Exception(MakeMessage(argument, detail).c_str()) {}

std::string InvalidArgument::MakeMessage(const char *argument, const char *detail) {
  std::string text = "Invalid argument ";
  if (argument == nullptr)
    return text;
  text += argument;
  if (detail != nullptr && *detail != '\0') {
    text += " (";
    text += detail;
    text += ")";
  }
  return text;
}

std::string GetErrorDescription(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r returns a pointer to the text, which may or may not be the buffer.
  const char *text = strerror_r(errorNumber, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

std::string LocationPrefix(const char *file, int line) {
  std::string text = file != nullptr ? file : "";
  text += '(';
  text += std::to_string(line);
  text += ") ";
  return text;
}

} // namespace TarvoFramework
} // namespace Brinewright
