#include "Vx9RemotingJson/StringToJson.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace Brinewright::Vx9RemotingLib {

Json::Value StringToJson(const std::string &text) {
  // Space, tab, line feed, vertical tab, form feed and carriage return at either end.
  std::string object = boost::algorithm::trim_copy_if(text, boost::is_any_of(" \t\n\v\f\r"));
  if (object.empty() || object.front() != '{' || object.back() != '}')
    object = "{" + object + "}";
  Json::Reader reader;
  Json::Value value;
  if (!reader.parse(object, value, false))
    throw JSONParsingError(reader.getFormattedErrorMessages());
  return value;
}

} // namespace Brinewright::Vx9RemotingLib
