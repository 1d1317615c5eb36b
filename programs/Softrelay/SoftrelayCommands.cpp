#include "SoftrelayCommands.h"

#include "HostlinkLib/codec/RelayFraming.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace Brinewright {
namespace Softrelay {

using TarvoFramework::ByteArray;

namespace {

ByteArray BoardCommand(unsigned short code, unsigned char firstData) {
  ByteArray level2;
  level2.resize(23, 0);
  level2[0] = 10;
  Hostlink::PutLE16(level2, 5, 18);
  level2[7] = 0x10;
  Hostlink::PutLE16(level2, 8, code);
  level2[10] = firstData;
  Hostlink::AppendLevel2CRC(level2);
  ByteArray command;
  command.push_back(0x01);
  command.push_back(0x00);
  command.insert(command.end(), level2.begin(), level2.end());
  return command;
}

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

// The token from at up to the next blank; at moves past it. False when no blank follows.
bool Token(const std::string &text, std::size_t &at, std::string &token, bool lastToken) {
  while (at < text.size() && Blank(text[at]))
    ++at;
  const std::size_t start = at;
  while (at < text.size() && !Blank(text[at]))
    ++at;
  token = text.substr(start, at - start);
  return lastToken || at < text.size();
}

} // namespace

ByteArray ReadVehicleUniqueIDCommand() {
  return BoardCommand(14, 0);
}

ByteArray SetDefaultCommsToIridiumCommand() {
  return BoardCommand(10, 1);
}

SoftrelayCommandText SplitCommandText(const std::string &original) {
  std::string text = original;
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SoftrelayCommandText command;
  std::size_t at = 0;
  if (!Token(text, at, command.word, false) || !Token(text, at, command.addressToken, false))
    return command;
  Token(text, at, command.valueToken, true);
  command.complete = true;
  return command;
}

long ReadCommandNumber(const std::string &token) {
  if (!token.empty()) {
    char *end = nullptr;
    const long decimal = std::strtol(token.c_str(), &end, 10);
    if (*end == '\0' && !std::isspace(static_cast<unsigned char>(token[0])))
      return decimal;
  }
  std::size_t at = token.compare(0, 2, "0X") == 0 || token.compare(0, 2, "0x") == 0 ? 2 : 0;
  unsigned long value = 0;
  for (; at < token.size() && std::isxdigit(static_cast<unsigned char>(token[at])); ++at) {
    value = value * 16 + static_cast<unsigned long>(
                             std::isdigit(static_cast<unsigned char>(token[at]))
                                 ? token[at] - '0'
                                 : std::toupper(static_cast<unsigned char>(token[at])) - 'A' + 10);
    if (value > 0xFFFFFFFFul)
      throw std::out_of_range("hexadecimal number too long: " + token);
  }
  return static_cast<long>(value);
}

} // namespace Softrelay
} // namespace Brinewright
