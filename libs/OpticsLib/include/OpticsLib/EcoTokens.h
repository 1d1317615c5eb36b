#pragma once

#include <string>

// The small token functions that take the optical sensor's command lines apart. Each works
// on the text in place and may shorten it.
namespace Brinewright {
namespace EcoSensorLib {

// Removes leading blanks and tabs; true when nothing is left.
bool RemoveWS(std::string &text);
// Remove leading (trailing) white space of the set blank, tab, LF, CR, FF, BEL, VT, BS; a
// text made only of them stays as it is. True when the text is empty or only white space.
bool LTrim(std::string &text);
bool RTrim(std::string &text);
bool StartsWith(const std::string &text, const std::string &prefix);
bool CaseInsensitiveStartsWith(const std::string &text, const std::string &prefix);
// After RemoveWS: when the text begins with the token in any case, removes it; true then.
bool NextToken(std::string &text, const std::string &token);
// After RemoveWS: moves the characters up to the next blank or tab into token; false when
// nothing is left.
bool GetNextToken(std::string &text, std::string &token);
// Whether the text holds anything but blanks and tabs.
bool AnyMoreToken(const std::string &text);
// After RemoveWS: the whole remaining text as a number; the default when it is empty or is
// not entirely a number of that type.
int ParseInt(std::string &text, int fallback);
long ParseLong(std::string &text, long fallback);
double ParseDouble(std::string &text, double fallback);
// The next token as ParseInt reads it; the default when there is none.
int GetNextInt(std::string &text, int fallback);

} // namespace EcoSensorLib
} // namespace Brinewright
