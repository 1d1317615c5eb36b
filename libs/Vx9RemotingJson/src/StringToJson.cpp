#include "Vx9RemotingJson/StringToJson.h"

namespace Brinewright::Vx9RemotingLib {

namespace {

// Strips space, tab, line feed, vertical tab, form feed and carriage return from both ends.
std::string Trim(const std::string &text) {
  static const char *const blanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

Json::Value StringToJson(const std::string &text) {
  std::string object = Trim(text);
  if (object.empty() || object.front() != '{' || object.back() != '}')
    object = "{" + object + "}";
  Json::Reader reader;
  Json::Value value;
  if (!reader.parse(object, value, false))
    throw JSONParsingError(reader.getFormattedErrorMessages());
  return value;
}

} // namespace Brinewright::Vx9RemotingLib
