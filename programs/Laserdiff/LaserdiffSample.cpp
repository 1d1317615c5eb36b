#include "LaserdiffSample.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

namespace {

const std::size_t valuesPerSample = 40;
const std::size_t ringValues = 32;

// A whole decimal number; nan and inf(inity) in any case and with a sign too.
double DecimalValue(const std::string &text) {
  const bool plain = !text.empty() && text.find_first_of("xX( \t") == std::string::npos;
  char *end = nullptr;
  const double value = plain ? std::strtod(text.c_str(), &end) : 0.0;
  if (!plain || end != text.c_str() + text.size())
    throw std::runtime_error("ProcessSample error");
  return value;
}

} // namespace

std::vector<double> ProcessSample(const std::vector<std::string> &sample) {
  if (sample.size() < valuesPerSample)
    throw std::runtime_error("ProcessSample error");
  std::vector<double> values;
  values.reserve(valuesPerSample);
  for (std::size_t i = 0; i < valuesPerSample; ++i) {
    const double value = DecimalValue(sample[i]);
    values.push_back(i < ringValues ? value / 10 : value);
  }
  return values;
}

std::string ProcessSampleForLog(const std::vector<std::string> &sample) {
  std::string record;
  for (double value : ProcessSample(sample)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ", value);
    record += text;
  }
  return record + "\n";
}

std::string GetCurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (!gmtime_r(&now, &utc))
    throw std::runtime_error("could not convert calendar time to UTC time");
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &utc);
  return text;
}

std::string StampedFileName(const std::string &name, const std::string &stamp) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos)
    throw std::invalid_argument("file name '" + name + "' has no '.' to put the time stamp before");
  return name.substr(0, dot) + stamp + name.substr(dot);
}

std::string ArchiveFileName(const std::string &stampedName) {
  return stampedName.substr(0, stampedName.find('.') + 1) + "tar.bzip2";
}

} // namespace Laserdiff
} // namespace Brinewright
