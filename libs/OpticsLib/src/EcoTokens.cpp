/*
 * Takes command text apart from the front: the token functions remove what they read from the
 * caller's string, so repeated calls walk through it. A missing or unreadable number yields the
 * caller's fallback instead of an exception.
 */
#include "OpticsLib/EcoTokens.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

namespace Brinewright {
namespace EcoSensorLib {

namespace {

const char *const Blanks = " \t";
const char *const WhiteSpace = " \t\n\r\f\a\v\b";

// The whole remaining text must be the number: "12" converts, but "12 5" and "12x" give the
// fallback. Only leading blanks are removed from text, not the number.
template <class T> T Parse(std::string &text, T fallback) {
  RemoveWS(text);
  T value;
  return boost::conversion::try_lexical_convert(text, value) ? value : fallback;
}

} // namespace

bool RemoveWS(std::string &text) {
  // For text made up of blanks the search gives npos, and the erase then empties it.
  text.erase(0, text.find_first_not_of(Blanks));
  return text.empty();
}

// True means that there is nothing but white space, and the text is then left as it was.
bool LTrim(std::string &text) {
  const std::size_t first = text.find_first_not_of(WhiteSpace);
  if (first == std::string::npos)
    return true;
  text.erase(0, first);
  return false;
}

bool RTrim(std::string &text) {
  const std::size_t last = text.find_last_not_of(WhiteSpace);
  if (last == std::string::npos)
    return true;
  text.erase(last + 1);
  return false;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
  return boost::algorithm::starts_with(text, prefix);
}

bool CaseInsensitiveStartsWith(const std::string &text, const std::string &prefix) {
  return boost::algorithm::istarts_with(text, prefix);
}

// Matches a prefix, not a whole word: the token "int" also takes the start of "Interval 5" and
// leaves "erval 5".
bool NextToken(std::string &text, const std::string &token) {
  RemoveWS(text);
  if (!CaseInsensitiveStartsWith(text, token))
    return false;
  text.erase(0, token.size());
  return true;
}

bool GetNextToken(std::string &text, std::string &token) {
  if (RemoveWS(text))
    return false;
  const std::size_t end = text.find_first_of(Blanks);
  token = text.substr(0, end);
  text.erase(0, end);
  return true;
}

bool AnyMoreToken(const std::string &text) {
  return text.find_first_not_of(Blanks) != std::string::npos;
}

int ParseInt(std::string &text, int fallback) {
  return Parse<int>(text, fallback);
}

long ParseLong(std::string &text, long fallback) {
  return Parse<long>(text, fallback);
}

double ParseDouble(std::string &text, double fallback) {
  return Parse<double>(text, fallback);
}

// Cuts one token out first, so "3 1" gives 3 and leaves " 1" for the next call.
int GetNextInt(std::string &text, int fallback) {
  std::string token;
  if (!GetNextToken(text, token))
    return fallback;
  return ParseInt(token, fallback);
}

} // namespace EcoSensorLib
} // namespace Brinewright
