#pragma once

#include <json/json.h>

#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Vx9RemotingLib {

// A text that is no JSON of the form asked for. The client of the vehicle's network service
// names it FerruleREST::JSONParsingError, as it names the registration records.
class JSONParsingError : public std::runtime_error {
public:
  explicit JSONParsingError(const std::string &message) : std::runtime_error(message) {}
};

// The JSON object read from a text; a text not already enclosed in braces
// is read as a member list. JSONParsingError on invalid text.
Json::Value StringToJson(const std::string &text);

} // namespace Vx9RemotingLib
} // namespace Brinewright
