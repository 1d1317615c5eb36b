#pragma once

#include "GPSSample.h"

#include "InertialLib/Inertial3DMGXXProtocol.h"
#include "InertialLib/Inertial3DMGXXRecords.h"

#include <sys/time.h>

#include <string>
#include <vector>

// The texts of the GPS wave program's three data files: the date-and-time fields, the
// records and the header lines. Pure functions; the files themselves are SwellfixDataFiles'.

namespace Brinewright {
namespace Swellfix {
namespace Records {

// "YYYY/MM/DD,HH:MM:SS,uuuuuu" of the system clock now, local time.
std::string GetTimestamp();
// The same layout of a fix time, UTC.
std::string GetTimestamp(const timeval &time);
// The same layout of seconds since the epoch, UTC; the fraction gives the microseconds.
std::string GetTimestamp(double seconds);
// "YYYY/MM/DD,HH:MM:SS,mmmm" of the sensor's own UTC time field.
std::string GPSReportTimestamp(const Inertial3DXGXXLib::Inertial3DMGXXProtocol::GPSUTCTime &time);
// The sensor's UTC time field as seconds since the epoch, the milliseconds as fraction.
double GPSReportSeconds(const Inertial3DXGXXLib::Inertial3DMGXXProtocol::GPSUTCTime &time);

// The number in the general format with that many significant digits.
std::string Number(double value, int digits);

// "PACKET,<local time>,<hex of the framed packet>\n"; the hex is empty above 1000 bytes.
std::string PacketRecord(Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                         Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last);
// "SYSGPS,<UTC fix time>,<latitude>,<longitude>\n".
std::string SysGpsRecord(const GPSSample &sample);

// "PERIOD,<first UTC time>,<lat>,<lon>,<last UTC time>,<lat>,<lon>,<samples>,<rate>\n".
std::string PeriodRecord(double firstTime, double firstLatitude, double firstLongitude,
                         double lastTime, double lastLatitude, double lastLongitude,
                         unsigned long samples, double rate);
// "<tag>" and ",<value>" per element with 16 significant digits, then "\n".
std::string ArrayRecord(const std::string &tag, const std::vector<double> &values);

// The header lines a file gets when it is created.
std::string RawDataHeader();
std::string ProcessedDataHeader();
std::string SpectrumHeader();

} // namespace Records
} // namespace Swellfix
} // namespace Brinewright
