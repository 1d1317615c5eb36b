#pragma once

// The total volume concentration and the mean particle size of one sample,
// from the sample and the four processing files of the instrument. Pure
// functions: every call reads the files anew and keeps nothing.

#include <istream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

// The area and volume coefficients of rings 1 to 32.
std::vector<double> ConstructAreaContVector();
std::vector<double> ConstructVolContVector();

// The 32 ring areas of a ring-area line; std::runtime_error "Ring Area File
// Error" for a line too short, the conversion's error for a bad field.
std::vector<double> ParseRingAreaLine(const std::string &line);
// The VCC value of the instrument data text (below).
double ParseVccValue(std::istream &text);

// The 32 ring areas of the ring-area file's first line: fixed fields of 14
// characters, each two characters after the last. std::runtime_error "Ring
// Area File Error" when the file cannot be opened or the line is too short.
std::vector<double> GetRingAreaValues(const std::string &path);
// The field before the last comma of the last line with two commas; 0
// without such a line. std::runtime_error "VCC File Error" when the file
// cannot be opened, "VCC File Error: bad lexical cast" for a field that is
// not a decimal number.
double GetVccValue(const std::string &path);

// Volume concentration (µl/l) and size (µm; -1 when the area concentration
// is not positive). The errors of the sample and the files pass on.
std::vector<double> ProcessSampleVolumeAndSize(const std::vector<std::string> &sample,
                                               const std::string &backgroundPath,
                                               const std::string &factoryPath,
                                               const std::string &instrumentDataPath,
                                               const std::string &ringAreaPath);
// "Volume=12.345ul/l Size=67.890um".
std::string SampleVolumeAndSizeToString(const std::vector<std::string> &sample,
                                        const std::string &backgroundPath,
                                        const std::string &factoryPath,
                                        const std::string &instrumentDataPath,
                                        const std::string &ringAreaPath);

} // namespace Laserdiff
} // namespace Brinewright
