#pragma once

// The background scans of the particle-size instrument and the exponential
// number form of its processing files. Pure functions over texts and files:
// no instrument, no logging.

#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

// Values per background scan and per background file.
constexpr std::size_t backgroundValues = 40;
// Rings of the detector: the first values of a scan.
constexpr std::size_t ringCount = 32;

// The background file's text: each of the 40 values averaged over the first
// 20 scans, one exponential-form line each. std::length_error for fewer than
// 20 scans or a scan of fewer than 40 values; boost::bad_lexical_cast for a
// value that is not a decimal number.
std::string ProcessBackgroundSamples(const std::vector<std::vector<std::string>> &scans);
// 123.4567 gives "1.234560e+002": five decimals, a 0, and a three-digit
// exponent. std::runtime_error "DoubleToExponentialString error" for a
// value that is not finite.
std::string DoubleToExponentialString(double value);
// "1.234560e+002" gives 1.23456 × 10²: the digit before the "e" and
// anything after the exponent's three digits are not read.
// std::runtime_error "ExponentialStringToDouble error" for a text without
// "e" or a part that is not a number.
double ExponentialStringToDouble(const std::string &text);

// A processing file opened for reading; std::runtime_error with the text
// when it cannot be opened or is a directory (an unset file name).
std::ifstream OpenProcessingFile(const std::string &path, const char *openError);

// The first 40 lines of the text, each in the exponential form; a missing
// line fails as an empty one.
std::vector<double> ParseExponentialLines(std::istream &text);
// The first 40 lines of a background file; std::runtime_error "Background
// File Error" when it cannot be opened.
std::vector<double> GetZscatValues(const std::string &path);
// The same of the factory background file ("Factory File Error").
std::vector<double> GetFactoryZscatValues(const std::string &path);

// Compares a background ring by ring with the factory background: "num
// rings above thresh = N " and the laser-power verdict. Writes the check
// file beside the background; checkFileWritten tells whether it could.
std::string CheckCalculatedBackgroundScan(const std::string &backgroundPath,
                                          const std::string &factoryPath, bool &checkFileWritten);
// The rings whose background reaches twice the factory value, each followed
// by "," except ring 32: "3,17," or "1,32".
std::string FailedRingList(const std::vector<double> &background,
                           const std::vector<double> &factory);
// Beside the background: its path less the last four characters and
// "_info.txt"; empty for a path without ".".
std::string BackgroundCheckFileName(const std::string &backgroundPath);

} // namespace Laserdiff
} // namespace Brinewright
