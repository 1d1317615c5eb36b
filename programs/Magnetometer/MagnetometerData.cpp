/*
 * Cuts a fixed-column record into typed values and turns them back into texts for CSV output. The
 * parsing constructor sends its columns through Column and the numeric parsers, which throw, so a
 * record with an unreadable number yields no object. parseStamp reports failure by its return
 * value instead, which lets the constructor keep a record whose stamp is impossible. The getters
 * and getStringVector only read what the constructor stored.
 */
#include "MagnetometerData.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/lexical_cast.hpp>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

const std::string MagnetometerData::weakSignalStr = "W";
const std::string MagnetometerData::poorReadingStr = "P";
const std::string MagnetometerData::instrumentMistunedStr = "M";
const std::string MagnetometerData::gradientConditionsStr = "G";

using Brinewright::TarvoFramework::AllDigits;

namespace {

// The column at [offset, offset + length); one that runs past the end of the
// record throws, so a truncated record is never read as a shorter number.
std::string Column(const std::string &record, std::size_t offset, std::size_t length) {
  // substr itself throws only for an offset past the end and otherwise clips: with 36 characters,
  // offset 34 and length 3 would give two digits.
  if (offset + length > record.size())
    throw std::out_of_range("basic_string::substr");
  return record.substr(offset, length);
}

// Throws the type lexical_cast itself uses, so one handler covers both kinds of rejected number.
template <class T> [[noreturn]] void FailConversion() {
  throw boost::bad_lexical_cast(typeid(std::string), typeid(T));
}

// Digits only: boost alone would read "-1" as the largest unsigned value.
std::uint32_t ParseUnsigned(const std::string &column) {
  if (!AllDigits(column))
    FailConversion<std::uint32_t>();
  return boost::lexical_cast<std::uint32_t>(column);
}

double ParseDouble(const std::string &column) {
  const double value = boost::lexical_cast<double>(column);
  // lexical_cast accepts texts such as "nan" and "inf", which would spoil any mean they enter.
  if (!std::isfinite(value))
    FailConversion<double>();
  return value;
}

// Two digits at the position, or -1.
int TwoDigits(const std::string &text, std::size_t at) {
  // The length test keeps text[at + 1] inside the text; the -1 then fails the range checks in
  // parseStamp.
  if (at + 2 > text.size() || !AllDigits(text.substr(at, 2)))
    return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

std::string Number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The digits after the point of a plain decimal column; -1 for any other form (an exponent).
int Decimals(const std::string &column) {
  if (column.find_first_of("eE") != std::string::npos)
    return -1;
  const std::size_t point = column.find('.');
  // In "048123.456" the point is at 6, so 10 - 6 - 1 = 3 decimals.
  return point == std::string::npos ? 0 : static_cast<int>(column.size() - point - 1);
}

// With as many decimals as the instrument gave, so that the file keeps its resolution; a
// column in another form keeps every digit its width can hold.
std::string Resolved(double value, int decimals) {
  std::ostringstream text;
  if (decimals >= 0)
    text << std::fixed << std::setprecision(decimals) << value;
  else
    text << std::setprecision(10) << value;
  return text.str();
}

} // namespace

MagnetometerData::MagnetometerData() = default;

MagnetometerData::MagnetometerData(const std::string &record) : rawMessage(record) {
  rawDate = Column(record, 1, 6);
  rawTime = Column(record, 8, 10);
  // On failure time stays 0 until useReceptionTime supplies a substitute; validTime remains false
  // even then.
  validTime = parseStamp(rawDate, rawTime, time, microseconds);
  if (!validTime)
    time = microseconds = 0;
  const std::string fieldColumn = Column(record, 21, 10);
  magField = ParseDouble(fieldColumn);
  magFieldDecimals = Decimals(fieldColumn);
  signalStrength = ParseUnsigned(Column(record, 34, 3));
  depth = ParseDouble(Column(record, 40, 6));
  leak = ParseUnsigned(Column(record, 50, 1));
  measurementTime = ParseUnsigned(Column(record, 52, 4));
  signalQuality = Column(record, 61, 2);
  weakSignal = Column(record, 64, 1) == weakSignalStr;
  poorReading = Column(record, 65, 1) == poorReadingStr;
  instrumentMistuned = Column(record, 66, 1) == instrumentMistunedStr;
  // The last letter may be missing: a record of 67 characters has no gradient warning.
  gradientConditions = record.compare(67, 1, gradientConditionsStr) == 0;
  // The stamp plays no part here: a record with an impossible time can still be valid, so ask
  // hasValidTime as well.
  valid = !(weakSignal || poorReading || instrumentMistuned || gradientConditions);
  initialized = true;
}

// All checks come before the first write, so both outputs keep their old values on failure.
// Example: "24.060" with "01:00:00.5" is 19723 days to 2024-01-01 plus 59, hence 19782 * 86400 +
// 3600 = 1709168400 seconds and 500000 microseconds.
bool MagnetometerData::parseStamp(const std::string &date, const std::string &timeText,
                                  long &seconds, long &microseconds) {
  if (date.size() != 6 || date[2] != '.' || !AllDigits(date.substr(3, 3)))
    return false;
  const int year = TwoDigits(date, 0);
  // Cannot throw, as the three characters are known to be digits; "060" is read as decimal 60.
  const int day = std::stoi(date.substr(3, 3));
  if (timeText.size() < 8 || timeText[2] != ':' || timeText[5] != ':')
    return false;
  const std::string fraction = timeText.size() > 9 ? timeText.substr(9) : "";
  // A bare point after the seconds passes as no fraction; the inner size test keeps that empty
  // text away from AllDigits.
  if (timeText.size() > 8 && (timeText[8] != '.' || (timeText.size() > 9 && !AllDigits(fraction))))
    return false;
  const int hours = TwoDigits(timeText, 0);
  const int minutes = TwoDigits(timeText, 3);
  const int wholeSeconds = TwoDigits(timeText, 6);
  if (year < 0 || year >= 38 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 ||
      wholeSeconds < 0 || wholeSeconds > 59)
    return false;
  const int daysInYear =
      boost::gregorian::gregorian_calendar::is_leap_year(2000 + year) ? 366 : 365;
  if (day < 1 || day > daysInYear)
    return false;
  const boost::gregorian::date epoch(1970, 1, 1);
  const boost::gregorian::date firstOfYear(2000 + year, 1, 1);
  const long days = (firstOfYear - epoch).days() + day - 1;
  seconds = days * 86400L + hours * 3600L + minutes * 60L + wholeSeconds;
  microseconds = 0;
  // The first digit is worth 100000 and scale reaches 0 after six, so further digits are cut off,
  // not rounded: ".25" gives 200000 + 50000.
  long scale = 100000;
  for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10)
    microseconds += (fraction[i] - '0') * scale;
  return true;
}

// The 0 cannot be mistaken for a real stamp, since the earliest one accepted lies in the year
// 2000.
long MagnetometerData::getTime(const std::string &date, const std::string &timeText) {
  long seconds = 0, microseconds = 0;
  return parseStamp(date, timeText, seconds, microseconds) ? seconds : 0;
}

std::uint8_t MagnetometerData::getRawSignalQuality() const {
  for (const char c : signalQuality)
    if (c != ' ')
      return static_cast<std::uint8_t>(c);
  return 0;
}

std::string MagnetometerData::getRawWeakSignal() const {
  return weakSignal ? weakSignalStr : " ";
}

std::string MagnetometerData::getRawPoorReading() const {
  return poorReading ? poorReadingStr : " ";
}

std::string MagnetometerData::getRawInstrumentMistuned() const {
  return instrumentMistuned ? instrumentMistunedStr : " ";
}

std::string MagnetometerData::getRawGradientConditions() const {
  return gradientConditions ? gradientConditionsStr : " ";
}

void MagnetometerData::getStringVector(std::vector<std::string> &fields) const {
  fields.clear();
  fields.push_back(rawDate);
  fields.push_back(rawTime);
  // Stream defaults keep six significant digits and would turn 48123.456 into 48123.5.
  fields.push_back(Resolved(magField, magFieldDecimals));
  fields.push_back(std::to_string(signalStrength));
  // Six significant digits suffice here, because the depth column is only six characters wide.
  fields.push_back(Number(depth));
  fields.push_back(std::to_string(leak));
  fields.push_back(std::to_string(measurementTime));
  fields.push_back(signalQuality);
  for (const bool flag : {weakSignal, poorReading, instrumentMistuned, gradientConditions})
    fields.push_back(flag ? "1" : "");
}
