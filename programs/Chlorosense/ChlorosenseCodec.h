#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace Brinewright {
namespace Chlorosense {

// The fluorometer's data lines, without any I/O: recognition, parsing,
// conversion and the file records. A data line reads
// "DD-MM-YY,HH:MM:SS.ss,TTTTT,RRRRR,SSSSS,CCC" (date, time, raw temperature,
// reference, signal, checksum), possibly behind the prompt "L: ".
namespace DataLine {

// The instrument's prompt, which may stand in front of a data line.
extern const char *const prompt; // "L:"

// "MM-YY" of the UTC time (December 2026: "12-26"); data lines carry it.
std::string MonthYearText(std::time_t utcSeconds);

// Longer than 40 characters, with commas at positions 8, 20, 26, 32 and 38.
bool HasSampleLayout(const std::string &line);

// The line as the raw file keeps it: without its first three characters when
// it holds the prompt.
std::string WithoutPrompt(const std::string &line);

// The three readings of a data line; std::invalid_argument naming the field
// when the line has too few fields or one is not a number.
struct Readings {
  double rawTemperature = 0.0;
  double reference = 0.0;
  double signal = 0.0;
};
Readings Parse(const std::string &line);

// concentration = signal / reference * s[1] + s[2]. std::out_of_range when
// the list is too short.
double Concentration(const Readings &readings, const std::vector<double> &signalParams);
// degrees Celsius = t[0] * raw^2 + t[1] * raw + t[2]. std::out_of_range when
// the list is too short.
double Temperature(const Readings &readings, const std::vector<double> &temperatureParams);

// "<latitude>,<longitude>," as both files start their records (9 and 10
// significant digits).
std::string PositionColumns(double latitude, double longitude);

// The export record after the position: the received line, then signal,
// reference, raw temperature, concentration and temperature (6 significant digits).
std::string ExportRecord(const std::string &receivedLine, const Readings &readings,
                         double concentration, double temperature);

} // namespace DataLine
} // namespace Chlorosense
} // namespace Brinewright
