/*
 * Turns sensor text into values and program text into sentences ready to send, keeping no state
 * between calls. ParseMOTLine checks the length, splits the line with Tokens and hands the pieces
 * in order to Store, which picks the field and its check from the position alone; the first
 * refusal ends the parse. ReadConfigurationReport works by character offset instead.
 */
#include "NereonCodec.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Brinewright {
namespace Nereon {

namespace {

const std::size_t motLineLength = 66;
const char *const separators = " ,*$";

// A run of separators counts as one, so the leading '$' yields no token and "$PDTWL,MOT" gives
// "PDTWL" and "MOT".
std::vector<std::string> Tokens(const std::string &line) {
  std::vector<std::string> tokens;
  std::size_t start = line.find_first_not_of(separators);
  while (start != std::string::npos) {
    const std::size_t end = line.find_first_of(separators, start);
    // For a token that ends the line, end is npos; substr cuts the oversized count at the end of
    // the text, and the next search from npos finds nothing and ends the loop.
    tokens.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(separators, end);
  }
  return tokens;
}

// Leading digits only, as the sensor's firmware writes them; no digits read as 0.
int LeadingInteger(const std::string &token) {
  return static_cast<int>(std::strtol(token.c_str(), nullptr, 10));
}

float LeadingReal(const std::string &token) {
  return static_cast<float>(std::strtod(token.c_str(), nullptr));
}

bool InRange(int value, int low, int high) {
  return value >= low && value <= high;
}

bool InRange(float value, double low, double high) {
  // Compared as double: 999.99 read into a float is about 999.98999, so the limit itself still
  // passes. A NaN fails the comparison and is refused.
  return static_cast<double>(value) >= low && static_cast<double>(value) <= high;
}

// Validates and stores token number index (0-based); false rejects the line.
bool Store(std::size_t index, const std::string &token, NereonSample &sample) {
  const double displacementLimit = 999.99;
  switch (index) {
  case 0:
    sample.SetHeader(token);
    return token == "PDTWL";
  case 1:
    sample.SetMsgType(token);
    return token == "MOT";
  case 2:
    sample.SetHighlow(token);
    return token == "HF";
  case 3:
    sample.SetYear(LeadingInteger(token));
    return InRange(sample.year, 0, 99);
  case 4:
    sample.SetMonth(LeadingInteger(token));
    return InRange(sample.month, 1, 12);
  case 5:
    sample.SetDay(LeadingInteger(token));
    return InRange(sample.day, 1, 31);
  case 6:
    // The sensor writes hour 24 at midnight.
    sample.SetHour(LeadingInteger(token));
    return InRange(sample.hour, 0, 24);
  case 7:
    sample.SetMin(LeadingInteger(token));
    return InRange(sample.min, 0, 59);
  case 8:
    sample.SetSecond(LeadingReal(token));
    return InRange(sample.second, 0.0, 61.0);
  case 9:
    sample.SetVertical(LeadingReal(token));
    return InRange(sample.vertical, -displacementLimit, displacementLimit);
  case 10:
    sample.SetNorth(LeadingReal(token));
    return InRange(sample.north, -displacementLimit, displacementLimit);
  case 11:
    sample.SetWest(LeadingReal(token));
    return InRange(sample.west, -displacementLimit, displacementLimit);
  case 12:
    sample.SetFlag(LeadingInteger(token));
    return sample.flag == 0;
  default:
    return true; // the checksum and anything after it
  }
}

} // namespace

std::string FrameSentence(const std::string &textToStar) {
  if (textToStar.size() < 2 || textToStar.front() != '$' || textToStar.back() != '*')
    throw std::invalid_argument("Framing a sentence: '" + textToStar +
                                "' does not run from '$' to '*'");
  // "$PDTWL,VER*" has 11 characters; dropping the first and last leaves the 9 of "PDTWL,VER".
  const std::string body = textToStar.substr(1, textToStar.size() - 2);
  return TarvoFramework::NMEASentence(body);
}

bool ParseMOTLine(const std::string &line, NereonSample &sample) {
  if (line.size() != motLineLength)
    return false;
  const std::vector<std::string> tokens = Tokens(line);
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (!Store(i, tokens[i], sample))
      return false;
  return true;
}

NereonConfiguration ReadConfigurationReport(const std::string &text) {
  const std::size_t start = text.find("CFG,");
  if (start == std::string::npos)
    throw std::invalid_argument("Reading the configuration report: no 'CFG,' in '" + text + "'");
  auto digit = [&](std::size_t offset) {
    const std::size_t at = start + offset;
    // The bound is tested before the character is read, so a report that ends early raises instead
    // of reading past the text.
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
      throw std::invalid_argument("Reading the configuration report: no digit at position " +
                                  std::to_string(offset) + " of '" + text.substr(start) + "'");
    return text[at] - '0';
  };
  NereonConfiguration values;
  // Offsets count from the 'C': in "CFG,1,2,3,0" the 1 stands at 4, the 2 at 6, the 3 at 8 and the
  // 0 at 10.
  values.lfsp = digit(4);
  values.lflp = digit(6);
  values.hflp = digit(8);
  values.saresist = digit(10);
  return values;
}

} // namespace Nereon
} // namespace Brinewright
