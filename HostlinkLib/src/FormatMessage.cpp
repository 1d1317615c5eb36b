/*
 * Builds texts of the form "file(line) message", such as "a/b(12) x", taking a null file or
 * message as empty text.
 */
#include "HostlinkLib/FormatMessage.h"

namespace Brinewright::Hostlink {

std::string FormatMessage(const char *file, int line, const std::string &message) {
  std::string text(file ? file : "");
  text += '(';
  text += std::to_string(line);
  text += ") ";
  text += message;
  return text;
}

std::string FormatMessage(const char *file, int line, const char *message) {
  return FormatMessage(file, line, std::string(message ? message : ""));
}

} // namespace Brinewright::Hostlink
