#pragma once

// The particle-size sample as numbers and as the text record of the data
// files, and the names that rolled data files get. Pure functions, shared by
// the data files and the volume computation.

#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

// The 40 values of a sample as numbers: the first 32 (the rings) divided by
// 10, the rest as they are. std::runtime_error "ProcessSample error" for a
// value that is no decimal number, or a sample of fewer than 40 values.
std::vector<double> ProcessSample(const std::vector<std::string> &sample);
// The processed values, each "%.1f" and a blank, then a line feed.
std::string ProcessSampleForLog(const std::vector<std::string> &sample);
// UTC now as YYYY-MM-DD-HH-MM-SS.
std::string GetCurrentTime();
// "data.txt" with stamp "_2024-03-05-14-07-09" gives "data_2024-03-05-14-07-09.txt";
// std::invalid_argument for a name without ".".
std::string StampedFileName(const std::string &name, const std::string &stamp);
// The stamped name cut after its first "." and followed by "tar.bzip2".
std::string ArchiveFileName(const std::string &stampedName);

} // namespace Laserdiff
} // namespace Brinewright
