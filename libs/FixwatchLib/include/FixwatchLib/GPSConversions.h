#pragma once

#include <string>
#include <sys/time.h>

namespace Brinewright {
namespace FixwatchLib {

// Conversions of NMEA fields. Each failure throws std::runtime_error "Failed to convert <what>
// value "<text>" to <d|i|j> in <sentence type>" (DoCast only when throwOnError is set).
template <class T>
bool DoCast(const std::string &text, T &result, const std::string &what,
            const std::string &sentenceType, bool throwOnError);
// Seconds since the epoch and microseconds from a UTC date and packed time hhmmss.ss. A field
// out of its range (year 1980 to 2099, a day the month has, hour 0 to 23, minute and second
// 0 to 59) throws std::runtime_error "Out of range <what> value "<text>" in <sentence
// type> (<low> to <high>)".
void ConvertTime(const std::string &year, const std::string &month, const std::string &day,
                 const std::string &packedTime, timeval &result, const std::string &sentenceType);
// The same from a packed date ddmmyy (the year is 2000 + yy).
void ConvertTime(const std::string &packedDate, const std::string &packedTime, timeval &result,
                 const std::string &sentenceType);
double RMS(double a, double b, double c);

} // namespace FixwatchLib
} // namespace Brinewright
