#include "TarvoFramework/cmdtext/CmdOutputFormatterBase.h"

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

namespace {

const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));

} // namespace

CmdOutputFormatterBase::TimestampValue::TimestampValue(bool localTime) : localTime(localTime) {}

CmdOutputFormatterBase::TimestampValue &
CmdOutputFormatterBase::TimestampValue::operator=(const TimestampValue &other) {
  if (this == &other)
    return *this;
  if (localTime != other.localTime)
    throw std::invalid_argument("Cannot reassign initialized value of local time");
  value = other.value;
  return *this;
}

void CmdOutputFormatterBase::TimestampValue::Get(timeval &tv) const {
  tv.tv_sec = 0;
  tv.tv_usec = 0;
  if (value.is_special() || value < epoch)
    return;
  boost::posix_time::ptime local = value;
  if (!localTime)
    local = boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(value);
  if (local < epoch)
    return;
  const long long micros = (local - epoch).total_microseconds();
  tv.tv_sec = static_cast<time_t>(micros / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1000000);
}

void CmdOutputFormatterBase::TimestampValue::Set(const timeval &tv) {
  value = epoch + boost::posix_time::seconds(static_cast<long>(tv.tv_sec)) +
          boost::posix_time::microseconds(tv.tv_usec);
}

void CmdOutputFormatterBase::TimestampValue::SetNow() {
  value = boost::posix_time::microsec_clock::local_time();
}

std::string CmdOutputFormatterBase::TimestampValue::ToString() const {
  if (value.is_not_a_date_time())
    return "not set";
  if (value.is_special())
    return boost::posix_time::to_simple_string(value);
  const boost::gregorian::date day = value.date();
  const boost::posix_time::time_duration time = value.time_of_day();
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%06lld",
                static_cast<int>(day.year()), static_cast<int>(day.month()),
                static_cast<int>(day.day()), static_cast<int>(time.hours()),
                static_cast<int>(time.minutes()), static_cast<int>(time.seconds()),
                static_cast<long long>(time.total_microseconds() % 1000000));
  return text;
}

} // namespace TarvoFramework
} // namespace Brinewright
