/*
 * Turns times, fixes and arrays into comma-separated text lines, with no state kept between calls.
 * The record functions are composed from the small ones: the timestamps supply the date, time and
 * fraction fields, and Number formats the values. Each record and header ends with a newline, so
 * the results can be appended to a file as they are. The headers are plain text and must be
 * changed by hand together with the records they describe.
 */
#include "SwellfixRecords.h"

#include "InertialLib/InertialPacketLine.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace Brinewright {
namespace Swellfix {
namespace Records {

namespace {

// Shared by the two UTC timestamps. The format must consume exactly one long; the comma before the
// fraction is already part of the date text.
std::string UtcText(time_t seconds, long fraction, const char *fractionFormat) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[48];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d,%02d:%02d:%02d,", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  char rest[24];
  std::snprintf(rest, sizeof rest, fractionFormat, fraction);
  return std::string(date) + rest;
}

} // namespace

std::string GetTimestamp() {
  return Inertial3DXGXXLib::GetPacketTimestamp();
}

std::string GetTimestamp(const timeval &time) {
  return UtcText(time.tv_sec, static_cast<long>(time.tv_usec), "%06ld");
}

// The fraction is cut, not rounded, to microseconds: 1000.25 gives "1970/01/01,00:16:40,250000".
std::string GetTimestamp(double seconds) {
  const double whole = std::floor(seconds);
  return UtcText(static_cast<time_t>(seconds), static_cast<long>((seconds - whole) * 1000000.0),
                 "%06ld");
}

// Prints the sensor's fields unconverted; 250 milliseconds appear as 0250.
std::string GPSReportTimestamp(const Inertial3DXGXXLib::Inertial3DMGXXProtocol::GPSUTCTime &time) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u,%02u:%02u:%02u,%04u", time.year, time.month,
                time.day, time.hour, time.minute, time.second, time.milliseconds);
  return text;
}

// The reverse step, for arithmetic: 1970/01/01 00:16:40 with 250 ms gives 1000.25. The C library
// counts years from 1900 and months from 0, and timegm reads the fields as UTC whatever the local
// time zone.
double GPSReportSeconds(const Inertial3DXGXXLib::Inertial3DMGXXProtocol::GPSUTCTime &time) {
  std::tm utc{};
  utc.tm_year = time.year - 1900;
  utc.tm_mon = time.month - 1;
  utc.tm_mday = time.day;
  utc.tm_hour = time.hour;
  utc.tm_min = time.minute;
  utc.tm_sec = time.second;
  return static_cast<double>(timegm(&utc)) + time.milliseconds / 1000.0;
}

// Trailing zeros are dropped and large values switch to an exponent: 0.5 stays "0.5" with 16
// digits, while 1234567 with 4 digits becomes "1.235e+06".
std::string Number(double value, int digits) {
  std::ostringstream text;
  text.precision(digits);
  text << value;
  return text.str();
}

std::string PacketRecord(Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                         Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last) {
  // Built in one piece: a record is made for every packet.
  std::string record = Inertial3DXGXXLib::PacketLine("PACKET", first, last);
  record += '\n';
  return record;
}

std::string SysGpsRecord(const GPSSample &sample) {
  return "SYSGPS," + GetTimestamp(sample.GetGPSTime()) + "," + Number(sample.GetLatitude(), 16) +
         "," + Number(sample.GetLongitude(), 16) + "\n";
}

// Each timestamp holds two commas and so fills three columns, which makes 13 columns in all. The
// rate gets 7 digits, for example 4.000834.
std::string PeriodRecord(double firstTime, double firstLatitude, double firstLongitude,
                         double lastTime, double lastLatitude, double lastLongitude,
                         unsigned long samples, double rate) {
  return "PERIOD," + GetTimestamp(firstTime) + "," + Number(firstLatitude, 16) + "," +
         Number(firstLongitude, 16) + "," + GetTimestamp(lastTime) + "," +
         Number(lastLatitude, 16) + "," + Number(lastLongitude, 16) + "," +
         std::to_string(samples) + "," + Number(rate, 7) + "\n";
}

// The values 1 and 0.5 under A1 give "A1,1,0.5"; an empty array gives the tag alone.
std::string ArrayRecord(const std::string &tag, const std::vector<double> &values) {
  std::string record = tag;
  for (double value : values)
    record += "," + Number(value, 16);
  return record + "\n";
}

// The data files mix several kinds of record, so a header has one line for each kind, led by the
// tag that starts such a record.
std::string RawDataHeader() {
  return "PACKET,Date,Time,MilliSec,HexString\n"
         "SYSGPS, SampleDate, SampleTime, SampleMilliSec, SampleLatitude, SampleLongitude\n";
}

std::string ProcessedDataHeader() {
  return "PERIOD, FirstSampleDate, Time, FirstSampleMilliSec, FirstSampleLatitude, "
         "FirstSampleLongitude"
         ", LastSampleDate, Time, LastSampleMilliSec, LastSampleLatitude, LastSampleLongitude"
         ", NumSamples, SamplingFrequency(Hz)\n"
         "ERROR, description\n"
         "SYSGPSSAMPLE, SampleTime, SampleLatitude, SampleLongitude\n"
         "GPSSAMPLE, SampleRcvTime, SampleDate, Time, SampleMilliSec, SampleLatitude, "
         "SampleLongitude, East(m/s), North(m/s)\n"
         "AHRSSAMPLE, SampleRcvTime, SampleBeaconedTimestamp(nanoSeconds), AccelZ(g), "
         "Pitch (rad), Roll (rad)\n"
         "SWELLFIX, Hs(m), Ta(s), Tp(s), Dp\n";
}

// The lines from ENERGYSPECTRA to CHECK follow the order in which ProcessSwellfix writes the
// arrays.
std::string SpectrumHeader() {
  return "PERIOD, FirstSampleDate, Time, FirstSampleMilliSec, FirstSampleLatitude, "
         "FirstSampleLongitude"
         ", LastSampleDate, Time, LastSampleMilliSec, LastSampleLatitude, LastSampleLongitude, "
         "SamplingFrequency(Hz)\n"
         "ERROR, description\n"
         "ENERGYSPECTRA, data,..\n"
         "FREQUENCY, data,..\n"
         "DIR, data,..\n"
         "SPREAD, data,..\n"
         "A1, data,..\n"
         "B1, data,..\n"
         "A2, data,..\n"
         "B2, data,..\n"
         "CHECK, data,..\n";
}

} // namespace Records
} // namespace Swellfix
} // namespace Brinewright
