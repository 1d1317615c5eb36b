#include "ChlorosenseCodec.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdio>

#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace Chlorosense {
namespace DataLine {

const char *const prompt = "L:";

std::string MonthYearText(std::time_t utcSeconds) {
  std::tm utc{};
  gmtime_r(&utcSeconds, &utc);
  char text[8];
  std::snprintf(text, sizeof text, "%02d-%02d", (utc.tm_mon + 1) % 100, (utc.tm_year + 1900) % 100);
  return text;
}

bool HasSampleLayout(const std::string &line) {
  if (line.size() <= 40)
    return false;
  for (std::size_t position : {8, 20, 26, 32, 38})
    if (line[position] != ',')
      return false;
  return true;
}

std::string WithoutPrompt(const std::string &line) {
  if (line.find(prompt) == std::string::npos)
    return line;
  return line.size() > 3 ? line.substr(3) : std::string();
}

namespace {

// The text before the first comma, removed with its comma from the rest.
std::string TakeField(std::string &rest, int number) {
  const std::size_t comma = rest.find(',');
  if (rest.empty() || comma == std::string::npos)
    throw std::invalid_argument("data line has no field " + std::to_string(number));
  std::string field = rest.substr(0, comma);
  rest.erase(0, comma + 1);
  return field;
}

double NumberField(std::string &rest, int number) {
  const std::string field = boost::algorithm::trim_copy(TakeField(rest, number));
  try {
    return boost::lexical_cast<double>(field);
  } catch (const boost::bad_lexical_cast &) {
    throw std::invalid_argument("data line field " + std::to_string(number) + " '" + field +
                                "' is not a number");
  }
}

} // namespace

Readings Parse(const std::string &line) {
  std::string rest = line + ",";
  TakeField(rest, 1); // the instrument's date
  TakeField(rest, 2); // and time
  Readings readings;
  readings.rawTemperature = NumberField(rest, 3);
  readings.reference = NumberField(rest, 4);
  readings.signal = NumberField(rest, 5);
  return readings;
}

double Concentration(const Readings &readings, const std::vector<double> &signalParams) {
  return readings.signal / readings.reference * signalParams.at(1) + signalParams.at(2);
}

double Temperature(const Readings &readings, const std::vector<double> &temperatureParams) {
  const double raw = readings.rawTemperature;
  return raw * raw * temperatureParams.at(0) + temperatureParams.at(1) * raw +
         temperatureParams.at(2);
}

std::string PositionColumns(double latitude, double longitude) {
  std::ostringstream text;
  text.precision(9);
  text << latitude << ",";
  text.precision(10);
  text << longitude << ",";
  return text.str();
}

std::string ExportRecord(const std::string &receivedLine, const Readings &readings,
                         double concentration, double temperature) {
  std::ostringstream text;
  text << receivedLine << "," << readings.signal << "," << readings.reference << ","
       << readings.rawTemperature << "," << concentration << "," << temperature;
  return text.str();
}

} // namespace DataLine
} // namespace Chlorosense
} // namespace Brinewright
