#pragma once

// Number and field helpers shared by the modem's sources.

#include <string>
#include <vector>

namespace Brinewright {
namespace DialhostLib {
namespace SBDModemText {

// The text as it stands, digits only (no sign, no blanks); false when it is
// not an unsigned 32-bit number.
bool ParseUnsigned(const std::string &text, unsigned &value);
// An optional sign, then digits; false when it is not a signed 32-bit number.
bool ParseSigned(const std::string &text, int &value);
// Fields between the separators; with compress, separators in a row count as one.
std::vector<std::string> SplitFields(const std::string &text, const char *separators,
                                     bool compress);

} // namespace SBDModemText
} // namespace DialhostLib
} // namespace Brinewright
