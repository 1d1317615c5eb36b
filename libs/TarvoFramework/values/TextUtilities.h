#pragma once

// Text and number helpers used across the system. This header also brings in the
// helper classes that belong with them, so that one include serves.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

// C-style converters: write the digits of value in base 2..62 and a NUL into buffer
// (room for a sign, 32 digits and the NUL) and return it; a base outside 2..62 writes
// nothing and returns null.
char *itoa(int value, char *buffer, int base);
char *ltoa(long value, char *buffer, int base);
char *utoa(unsigned int value, char *buffer, int base);
char *ultoa(unsigned long value, char *buffer, int base);

namespace Brinewright {
namespace TarvoFramework {

// Digits of value in base 2..62 (uppercase for hexadecimal), filled with zeros in front
// to zeroWidth and then with blanks to blankWidth (both counting the sign). A base outside
// 2..62 gives an empty text. Digits are never cut.
std::string itos(int value, int base = 10, unsigned zeroWidth = 0, unsigned blankWidth = 0);
std::string ltos(long value, int base = 10, unsigned zeroWidth = 0, unsigned blankWidth = 0);
std::string utos(unsigned int value, int base = 10, unsigned zeroWidth = 0,
                 unsigned blankWidth = 0);
std::string ultos(unsigned long value, int base = 10, unsigned zeroWidth = 0,
                  unsigned blankWidth = 0);

// The hexadecimal formatter of the code base: the digits of value, filled with zeros in front
// to zeroWidth, no "0x". HexText writes A-F, LowerHexText a-f.
std::string HexText(unsigned long value, unsigned zeroWidth = 0);
std::string LowerHexText(unsigned long value, unsigned zeroWidth = 0);

// Not empty and only '0' to '9': no sign, blank or point, so that a text that passes is read
// as the unsigned number it shows.
bool AllDigits(const std::string &text);

// "true" or "false".
const std::string &BooleanToString(bool value);
// Reads a boolean word (true, t, yes, y, on, 1, -1 / false, f, no, n, off, 0, in any case,
// blanks around allowed). Returns false and leaves value alone for anything else.
bool StringToBoolean(const std::string &text, bool &value);
// The same, throwing std::invalid_argument for a text that is not a boolean word.
bool StringToBoolean(const std::string &text);

// Makes arbitrary bytes readable in a log: \r, \n, \t and \xHH for other unprintables.
std::string EscapeStr(const std::string &text);

// Base64 of RFC 4648 with pad characters.
void base64_encode(const unsigned char *bytes, std::size_t count, std::ostream &out);
// Decodes up to the first pad or foreign character; the rest is ignored.
void base64_decode(const std::string &text, std::ostream &out);

// 8-bit Fletcher checksum: the first sum in the low byte, the second in the high byte.
unsigned short FletcherSum(std::vector<unsigned char>::const_iterator first,
                           std::vector<unsigned char>::const_iterator last);

// The NMEA 0183 checksum: the XOR of every character of the sentence body (the text
// between "$" and "*"); 0 for an empty body. Shared by every reader and writer of NMEA
// sentences.
unsigned char NMEAChecksum(std::string::const_iterator first, std::string::const_iterator last);
unsigned char NMEAChecksum(const std::string &body);
// The whole sentence for a body: "$", the body, "*", the checksum as two upper-case
// hexadecimal digits, CR LF.
std::string NMEASentence(const std::string &body);

} // namespace TarvoFramework
} // namespace Brinewright

#include "TarvoFramework/values/BooleanParser.h"
#include "TarvoFramework/values/ByteStreamable.h"
#include "TarvoFramework/values/LexicalCast.h"
#include "TarvoFramework/values/PrintfBuffer.h"
