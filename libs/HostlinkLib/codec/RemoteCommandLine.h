#pragma once

#include <ostream>
#include <string>

namespace Brinewright::Hostlink {

// Commands from the vehicle's network service use the vehicle's quoting: single-quoted
// tokens, double-quoted tokens with C-style escapes, backslash escapes in plain tokens, and
// the N forms (N'...' and N"...") that pass a token through as it is. The payload programs
// read command lines with the framework's CmdLineParser, which wants double quotes only
// where a blank or a double quote needs them.

// Every character printable or white space; true for the empty text.
bool IsPrintableASCII(const std::string &text);
// A command as log lines show it: escaped, the middle of a long one left out, a binary one
// only by its length.
std::string MakeDebugCmdLine(const std::string &text);
// Appends one token: raw as it is; otherwise between double quotes when it holds a double
// quote or a blank (control characters then written as \xHH), else as it is.
void URPutToken(const std::string &token, bool raw, std::ostream &out);
// The vehicle's command text as a payload program's command line.
std::string ConvertRemoteCommandLine(const std::string &text);

} // namespace Brinewright::Hostlink
