/*
 * Parses JSON text whose outer braces may be left out: "a": 1 is read as {"a": 1}, and empty text
 * as an empty object.
 */
#include "Vx9RemotingLib/FerruleREST.h"

#include "TextUtil.h"

namespace Brinewright::Vx9RemotingLib {

Json::Value StringToJson(const std::string &text) {
  std::string object = detail::Trim(text);
  if (object.empty() || object.front() != '{' || object.back() != '}')
    object = "{" + object + "}";
  Json::Reader reader;
  Json::Value value;
  // False keeps comments in the text out of the value.
  if (!reader.parse(object, value, false))
    throw FerruleREST::JSONParsingError(reader.getFormattedErrorMessages());
  return value;
}

} // namespace Brinewright::Vx9RemotingLib
