#pragma once

#include "TarvoFramework/values/ByteStream.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <string>

namespace Brinewright::Hostlink::FCCMessage {

// The board's 8.3 file name: 8 base bytes then 3 extension bytes, each space-padded on
// the right, no dot, no terminator.
struct _REPORTED_NAME_ {
  static constexpr unsigned baseSize = 8;
  static constexpr unsigned extensionSize = 3;
  static constexpr unsigned size = baseSize + extensionSize;
  char bytes[size] = {}; // zero bytes: no name at all
};

// The board's date-time, in wire order; year is the year - 2000. No time zone applies.
struct _DATE_TIME_ {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t year = 0;
};

// The 11 bytes as a string.
std::string Stringize(const _REPORTED_NAME_ &name);
// The first 11 characters; a shorter text is padded with spaces.
_REPORTED_NAME_ Unstringize(const std::string &text);

// Local file name (its last path component) to the board's name. Refuses with
// std::invalid_argument a base or extension holding ".", "/", a blank, a tab or a control
// character.
_REPORTED_NAME_ RealNameToReported(const std::string &realName);
std::string RealNameToReportedStr(const std::string &realName);
// The board's name to a local file name: always one path component, never empty, free of
// ".", "/", blanks, tabs and control characters (std::invalid_argument otherwise).
std::string ReportedToRealName(const _REPORTED_NAME_ &reportedName);
std::string ReportedStrToRealName(const std::string &reportedName);

// Never throw: an invalid date-time becomes 2000-01-01 00:00:00; a special time point
// becomes day 1 with every other byte 0; years before 2000 give year byte 0 and years
// after 2255 give 255.
void Convert(const _DATE_TIME_ &dateTime, boost::posix_time::ptime &time);
void Convert(const boost::posix_time::ptime &time, _DATE_TIME_ &dateTime);

TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const _REPORTED_NAME_ &r);
TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, _REPORTED_NAME_ &r);
TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const _DATE_TIME_ &r);
TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, _DATE_TIME_ &r);

} // namespace Brinewright::Hostlink::FCCMessage
