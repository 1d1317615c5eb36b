#include "HostlinkLib/codec/ReportedFileNames.h"

#include "HostlinkLib/codec/FormatMessage.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <stdexcept>

namespace Brinewright::Hostlink::FCCMessage {

namespace {

// Names travel on to the payload's file store, where a name is one path component:
// dots, slashes, blanks, tabs and control characters have no place in it.
bool HasInvalidCharacters(const std::string &text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '.' || c == '/' || c == ' ' || c == '\t' || u < 0x20 || u == 0x7F;
  });
}

std::string Fit(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// Names in error texts are escaped: a control character in a name must not reach a log raw.
std::string Shown(const std::string &text) {
  return TarvoFramework::EscapeStr(text);
}

std::string TrimRight(const std::string &text) {
  const std::size_t end = text.find_last_not_of(" \t\n\v\f\r");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

} // namespace

std::string Stringize(const _REPORTED_NAME_ &name) {
  return std::string(name.bytes, _REPORTED_NAME_::size);
}

_REPORTED_NAME_ Unstringize(const std::string &text) {
  _REPORTED_NAME_ name;
  const std::string fitted = Fit(text, _REPORTED_NAME_::size);
  std::copy(fitted.begin(), fitted.end(), name.bytes);
  return name;
}

_REPORTED_NAME_ RealNameToReported(const std::string &realName) {
  std::string base;
  std::string extension;
  if (realName != ".") {
    const std::size_t slash = realName.rfind('/');
    const std::string component =
        slash == std::string::npos ? realName : realName.substr(slash + 1);
    const std::size_t dot = component.rfind('.');
    if (dot == std::string::npos) {
      base = component;
    } else {
      base = component.substr(0, dot);
      extension = component.substr(dot + 1);
    }
  }
  if (HasInvalidCharacters(base) || HasInvalidCharacters(extension))
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "RealNameToReported: realName (" + Shown(realName) + ") base (" +
                                       Shown(base) + ") or extension (" + Shown(extension) +
                                       ") of reportedFileName has invalid characters");
  return Unstringize(Fit(base, _REPORTED_NAME_::baseSize) +
                     Fit(extension, _REPORTED_NAME_::extensionSize));
}

std::string RealNameToReportedStr(const std::string &realName) {
  return Stringize(RealNameToReported(realName));
}

std::string ReportedToRealName(const _REPORTED_NAME_ &reportedName) {
  const std::string bytes = Stringize(reportedName);
  const std::string base = TrimRight(bytes.substr(0, _REPORTED_NAME_::baseSize));
  const std::string extension = TrimRight(bytes.substr(_REPORTED_NAME_::baseSize));
  if (HasInvalidCharacters(base) || HasInvalidCharacters(extension))
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "ReportedToRealName: base (" + Shown(base) + ") or extension (" +
                                       Shown(extension) +
                                       ") of reportedFileName has invalid characters");
  const std::string realName = extension.empty() ? base : base + "." + extension;
  if (realName.empty())
    DoThrow<std::invalid_argument>(__FILE__, __LINE__,
                                   "ReportedToRealName: reportedFileName is empty");
  return realName;
}

std::string ReportedStrToRealName(const std::string &reportedName) {
  return ReportedToRealName(Unstringize(reportedName));
}

void Convert(const _DATE_TIME_ &dateTime, boost::posix_time::ptime &time) {
  using namespace boost::gregorian;
  using namespace boost::posix_time;
  const ptime fallback(date(2000, 1, 1));
  const unsigned year = 2000u + dateTime.year;
  if (dateTime.month < 1 || dateTime.month > 12 || dateTime.day < 1 || dateTime.hour > 23 ||
      dateTime.minute > 59 || dateTime.second > 59 ||
      dateTime.day > gregorian_calendar::end_of_month_day(year, dateTime.month)) {
    time = fallback;
    return;
  }
  time = ptime(date(year, dateTime.month, dateTime.day),
               hours(dateTime.hour) + minutes(dateTime.minute) + seconds(dateTime.second));
}

void Convert(const boost::posix_time::ptime &time, _DATE_TIME_ &dateTime) {
  dateTime = _DATE_TIME_();
  if (time.is_special()) {
    dateTime.day = 1;
    return;
  }
  const auto ymd = time.date().year_month_day();
  const auto clock = time.time_of_day();
  dateTime.hour = static_cast<uint8_t>(clock.hours());
  dateTime.minute = static_cast<uint8_t>(clock.minutes());
  dateTime.second = static_cast<uint8_t>(clock.seconds());
  dateTime.month = static_cast<uint8_t>(ymd.month);
  dateTime.day = static_cast<uint8_t>(ymd.day);
  const int year = ymd.year;
  dateTime.year = static_cast<uint8_t>(std::clamp(year - 2000, 0, 255));
}

TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const _REPORTED_NAME_ &r) {
  for (char c : r.bytes)
    s << c;
  return s;
}

TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, _REPORTED_NAME_ &r) {
  for (char &c : r.bytes)
    s >> c;
  return s;
}

TarvoFramework::ByteStream &operator<<(TarvoFramework::ByteStream &s, const _DATE_TIME_ &r) {
  return s << r.hour << r.minute << r.second << r.month << r.day << r.year;
}

TarvoFramework::ByteStream &operator>>(TarvoFramework::ByteStream &s, _DATE_TIME_ &r) {
  return s >> r.hour >> r.minute >> r.second >> r.month >> r.day >> r.year;
}

} // namespace Brinewright::Hostlink::FCCMessage
