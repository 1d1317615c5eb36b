/*
 * Averages raw background scans into the text of a background file and judges such a file against
 * the factory one. ProcessBackgroundSamples writes numbers through DoubleToExponentialString, and
 * ExponentialStringToDouble reads them back when CheckCalculatedBackgroundScan loads both files.
 * These two conversions must change together, because the reader skips the digit that the writer
 * sets to 0 before the "e". Errors in reading or converting are thrown to the caller, while a
 * failure to write the check file comes back as a flag.
 */
#include "LaserdiffBackgroundScan.h"

#include "TarvoFramework/values/PrintfBuffer.h"

#include <boost/lexical_cast.hpp>

#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

namespace {

const std::size_t scansPerBackground = 20;
// The transmitted laser power, counted from 0.
const std::size_t laserPower = 32;

std::vector<double> ReadExponentialLines(const std::string &path, const char *openError) {
  std::ifstream file = OpenProcessingFile(path, openError);
  return ParseExponentialLines(file);
}

bool RingFailed(const std::vector<double> &background, const std::vector<double> &factory,
                std::size_t ring) {
  return background.at(ring) >= 2 * factory.at(ring);
}

} // namespace

std::string ProcessBackgroundSamples(const std::vector<std::vector<std::string>> &scans) {
  if (scans.size() < scansPerBackground)
    throw std::length_error("invalid number of background samples");
  std::vector<double> sums(backgroundValues, 0.0);
  // Scans after the twentieth are ignored, as are values after the fortieth in a scan.
  for (std::size_t scan = 0; scan < scansPerBackground; ++scan) {
    const std::vector<std::string> &values = scans[scan];
    if (values.size() < backgroundValues)
      throw std::length_error("background sample #" + std::to_string(scan + 1) + "is invalid");
    for (std::size_t j = 0; j < backgroundValues; ++j)
      sums[j] += boost::lexical_cast<double>(values[j]);
  }
  std::string text;
  for (double sum : sums)
    text += DoubleToExponentialString(sum / scansPerBackground) + "\n";
  return text;
}

std::string DoubleToExponentialString(double value) {
  const std::string s = TarvoFramework::PrintfBuffer("%1.06e", value).AsStr();
  const std::size_t e = s.find('e');
  // Not finite: "inf" or "nan" carry no exponent.
  if (e == std::string::npos || e < 2 || e + 2 >= s.size())
    throw std::runtime_error("DoubleToExponentialString error");
  try {
    // The last mantissa digit is cut, not rounded: 123.4569 prints as "1.234569e+02", "1.23456" is
    // kept, and the result is "1.234560e+002".
    const double mantissa = boost::lexical_cast<double>(s.substr(0, e - 1));
    const int exponent = boost::lexical_cast<int>(s.substr(e + 2));
    // The exponent was parsed without its sign, so the sign character is copied separately; "e-05"
    // becomes "e-005".
    return TarvoFramework::PrintfBuffer("%1.06fe%c%03d", mantissa, s[e + 1], exponent).AsStr();
  } catch (const boost::bad_lexical_cast &) {
    throw std::runtime_error("DoubleToExponentialString error");
  }
}

double ExponentialStringToDouble(const std::string &text) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos || e < 2 || e + 2 >= text.size())
    throw std::runtime_error("ExponentialStringToDouble error");
  try {
    const double mantissa = boost::lexical_cast<double>(text.substr(0, e - 1));
    // Three characters at most, so a carriage return left at the end of "1.234560e+002" does not
    // spoil the number.
    int exponent = boost::lexical_cast<int>(text.substr(e + 2, 3));
    if (text[e + 1] == '-')
      exponent = -exponent;
    return mantissa * std::pow(10.0, exponent);
  } catch (const boost::bad_lexical_cast &) {
    throw std::runtime_error("ExponentialStringToDouble error");
  }
}

std::vector<double> ParseExponentialLines(std::istream &text) {
  std::vector<double> values;
  values.reserve(backgroundValues);
  std::string line;
  for (std::size_t i = 0; i < backgroundValues; ++i) {
    // At the end of the stream getline can leave the previous line in place. Clearing it makes a
    // short file throw in the conversion instead of repeating its last value.
    if (!std::getline(text, line))
      line.clear();
    values.push_back(ExponentialStringToDouble(line));
  }
  return values;
}

std::ifstream OpenProcessingFile(const std::string &path, const char *openError) {
  std::error_code ignored;
  std::ifstream file;
  // Opening a directory for reading can succeed on some platforms, so it is ruled out first; the
  // error_code overload keeps the test itself from throwing.
  if (!std::filesystem::is_directory(path, ignored))
    file.open(path);
  if (!file.is_open())
    throw std::runtime_error(openError);
  return file;
}

std::vector<double> GetZscatValues(const std::string &path) {
  return ReadExponentialLines(path, "Background File Error");
}

std::vector<double> GetFactoryZscatValues(const std::string &path) {
  return ReadExponentialLines(path, "Factory File Error");
}

std::string FailedRingList(const std::vector<double> &background,
                           const std::vector<double> &factory) {
  std::string list;
  // Rings are numbered from 1 in the list, so index 31 is ring 32, the one without a comma.
  for (std::size_t ring = 0; ring < ringCount; ++ring)
    if (RingFailed(background, factory, ring))
      list += std::to_string(ring + 1) + (ring + 1 < ringCount ? "," : "");
  return list;
}

std::string BackgroundCheckFileName(const std::string &backgroundPath) {
  if (backgroundPath.find('.') == std::string::npos)
    return "";
  // The guard keeps the unsigned subtraction from wrapping on a path under four characters.
  // "/d/background_1.asc" has 19, keeps 15 and gives "/d/background_1_info.txt".
  const std::size_t keep = backgroundPath.size() < 4 ? 0 : backgroundPath.size() - 4;
  return backgroundPath.substr(0, keep) + "_info.txt";
}

std::string CheckCalculatedBackgroundScan(const std::string &backgroundPath,
                                          const std::string &factoryPath, bool &checkFileWritten) {
  // Both files are read before the check file is opened, so an unreadable one throws and leaves no
  // check file behind. Each vector holds exactly 40 values, which makes the index laserPower
  // valid.
  const std::vector<double> background = GetZscatValues(backgroundPath);
  const std::vector<double> factory = GetFactoryZscatValues(factoryPath);
  unsigned failed = 0;
  for (std::size_t ring = 0; ring < ringCount; ++ring)
    failed += RingFailed(background, factory, ring) ? 1 : 0;
  // Index 32 is the first value after the rings; a power equal to the factory value is OK.
  const std::string laserMessage = background[laserPower] < factory[laserPower]
                                       ? "WARNING: transmitted laser power LOWER than factory!"
                                       : "transmitted laser power OK";
  checkFileWritten = false;
  const std::string checkFile = BackgroundCheckFileName(backgroundPath);
  if (!checkFile.empty()) {
    std::ofstream file(checkFile, std::ios::trunc | std::ios::binary);
    file << backgroundPath << "\n"
         << "failedRingCount=" << failed << "\n"
         << FailedRingList(background, factory) << "\n"
         << laserMessage;
    // A failed open or write leaves the stream in a failed state, so this one test covers opening,
    // writing and flushing.
    checkFileWritten = static_cast<bool>(file.flush());
  }
  return "num rings above thresh = " + std::to_string(failed) + " " + laserMessage;
}

} // namespace Laserdiff
} // namespace Brinewright
