/*
 * Turns one sample into a volume concentration and a mean size: ring readings are corrected for
 * transmission and background, weighted by two coefficient tables, summed and divided by a
 * rescaled VCC value. The path-taking call parses the sample first, then asks the shared cache for
 * the file values. The cache keeps one entry for each of the four files and checks it against a
 * new stat, reading again on a difference, under one lock. It hands out copies, so the arithmetic
 * runs without that lock.
 */
#include "LaserdiffVolumeAndSize.h"

#include "LaserdiffBackgroundScan.h"
#include "LaserdiffSample.h"

#include "TarvoFramework/values/PrintfBuffer.h"

#include <boost/lexical_cast.hpp>

#include <ctime>
#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

namespace {

// With 32 rings the fields start at columns 2, 18, 34 and so on to 498, and the last one ends the
// 512 characters a line must have.
const std::size_t ringAreaFieldWidth = 14;
const std::size_t ringAreaFieldPitch = 16;
const std::size_t ringAreaFirstField = 2;
// Concentrations outside 0 to this are reported as 0.
const double largestConcentration = 1000000;

// Counted from 0: the transmitted laser power and the normalising value.
const std::size_t laserPower = 32;
const std::size_t normaliser = 35;

// An infinite quotient also becomes 0, while exactly 1000000 is kept.
double Bounded(double concentration) {
  return concentration > largestConcentration || concentration < 0 ? 0 : concentration;
}

// Coarser than any file system's time stamps (one second at worst): a file modified within
// this of its read may change again with the same stamp.
const std::time_t settleSeconds = 2;

bool Same(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

ProcessingFileCache &ProcessingFileCache::Shared() {
  static ProcessingFileCache cache;
  return cache;
}

// Returns a reference into the entry, good only while the caller holds the lock; Get copies it at
// once.
template <class T, class Read>
const T &ProcessingFileCache::Fresh(Entry<T> &entry, const std::string &path, Read read) {
  struct stat info {};
  // The stamp is taken before the read, so a file changed during the read is kept with its older
  // stamp and differs at the next call.
  const bool stamped = ::stat(path.c_str(), &info) == 0;
  Stamp stamp;
  if (stamped)
    stamp = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  if (entry.valid && stamped && entry.path == path && entry.stamp.device == stamp.device &&
      entry.stamp.inode == stamp.inode && entry.stamp.size == stamp.size &&
      Same(entry.stamp.modified, stamp.modified) && Same(entry.stamp.changed, stamp.changed))
    return entry.value;
  // Cleared first, so that a read that throws leaves an entry the next call will not use.
  entry.valid = false;
  // Taken before the read, which makes the age test below the stricter one: a file modified at
  // second 100 is kept when now is 103 or later, while at 102 its value is used once and read
  // again next time.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ++reads;
  entry.value = read(path);
  entry.path = path;
  entry.stamp = stamp;
  // The change time is compared only: setting a modification time back changes it.
  entry.valid = stamped && stamp.modified.tv_sec + settleSeconds < now.tv_sec;
  return entry.value;
}

ProcessingFileCache::Values ProcessingFileCache::Get(const std::string &backgroundPath,
                                                     const std::string &factoryPath,
                                                     const std::string &instrumentDataPath,
                                                     const std::string &ringAreaPath) {
  std::lock_guard<std::mutex> guard(mutex);
  Values values;
  values.background = Fresh(background, backgroundPath, GetZscatValues);
  values.factory = Fresh(factory, factoryPath, GetFactoryZscatValues);
  values.ringAreas = Fresh(ringAreas, ringAreaPath, GetRingAreaValues);
  values.vcc = Fresh(vcc, instrumentDataPath, GetVccValue);
  return values;
}

std::uint64_t ProcessingFileCache::Reads() const {
  std::lock_guard<std::mutex> guard(mutex);
  return reads;
}

std::vector<double> ConstructAreaContVector() {
  return {0.941, 0.757,  0.584, 0.441, 0.34,  0.281, 0.248, 0.218, 0.173, 0.109, 0.037,
          -0.02, -0.028, 0.047, 0.225, 0.509, 0.87,  1.257, 1.61,  1.887, 2.069, 2.166,
          2.196, 2.185,  2.163, 2.167, 2.228, 2.361, 2.566, 2.824, 3.118, 3.428};
}

// Rings 5 to 7 weigh negative here, as rings 12 and 13 do in the area table, so positive readings
// can still give a negative sum, which Bounded turns into 0. Both tables need ringCount entries,
// because VolumeAndSize indexes them by ring.
std::vector<double> ConstructVolContVector() {
  return {1522.969, 997.116, 518.186, 154.224, -44.349, -80.95, -18.638, 59.655,
          102.53,   100.189, 69.842,  38.648,  21.998,  19.363, 21.716,  22.07,
          19.413,   16.096,  13.496,  11.189,  9.473,   8.05,   6.888,   6.344,
          5.459,    4.152,   3.295,   3.206,   3.392,   2.467,  0.764,   4.849};
}

std::vector<double> ParseRingAreaLine(const std::string &line) {
  const std::size_t needed =
      ringAreaFirstField + ringAreaFieldPitch * (ringCount - 1) + ringAreaFieldWidth;
  if (line.size() < needed)
    throw std::runtime_error("Ring Area File Error: first line has " + std::to_string(line.size()) +
                             " characters, " + std::to_string(needed) + " needed");
  std::vector<double> areas;
  areas.reserve(ringCount);
  for (std::size_t ring = 0; ring < ringCount; ++ring)
    areas.push_back(ExponentialStringToDouble(
        line.substr(ringAreaFirstField + ringAreaFieldPitch * ring, ringAreaFieldWidth)));
  return areas;
}

std::vector<double> GetRingAreaValues(const std::string &path) {
  std::ifstream file = OpenProcessingFile(path, "Ring Area File Error");
  std::string line;
  // An empty file leaves the line empty, which the parser refuses as 0 characters long.
  std::getline(file, line);
  return ParseRingAreaLine(line);
}

double ParseVccValue(std::istream &text) {
  double value = 0;
  std::string line;
  while (std::getline(text, line)) {
    const std::size_t last = line.rfind(',');
    // A comma at position 0 has no field before it, and last - 1 would wrap around to npos, making
    // the search below find the same comma again.
    if (last == std::string::npos || last == 0)
      continue;
    const std::size_t before = line.rfind(',', last - 1);
    if (before == std::string::npos)
      continue;
    try {
      // For "a,b,12.5,x" this takes "12.5". Each line with two commas is converted, so a bad or
      // empty field throws even when a later line would be good.
      value = boost::lexical_cast<double>(line.substr(before + 1, last - before - 1));
    } catch (const boost::bad_lexical_cast &) {
      throw std::runtime_error("VCC File Error: bad lexical cast");
    }
  }
  return value;
}

double GetVccValue(const std::string &path) {
  std::ifstream file = OpenProcessingFile(path, "VCC File Error");
  return ParseVccValue(file);
}

namespace {

std::vector<double> VolumeAndSize(const std::vector<double> &d,
                                  const ProcessingFileCache::Values &files) {
  const std::vector<double> &z = files.background;
  const std::vector<double> &f = files.factory;
  const std::vector<double> &a = files.ringAreas;
  const double v = files.vcc;
  const std::vector<double> areaCoefficients = ConstructAreaContVector();
  const std::vector<double> volumeCoefficients = ConstructVolContVector();

  // The order of the arithmetic is kept: it decides the result's last bits.
  const double transmission = (d[laserPower] / (z[laserPower] / z[normaliser])) / d[normaliser];
  const double vcc = (v * d[normaliser]) / f[normaliser];
  double volumeSum = 0;
  double areaSum = 0;
  for (std::size_t i = 0; i < ringCount; ++i) {
    // With d and z both 500 at the normaliser, laser powers of 800 and 1000 give a transmission of
    // 0.8; a ring reading of 80 over a background of 20 is then 80 / 0.8 - 20 = 80.
    const double corrected = d[i] / transmission - (z[i] * d[normaliser]) / z[normaliser];
    volumeSum += corrected * volumeCoefficients[i];
    areaSum += (corrected * a[i]) * areaCoefficients[i];
  }
  const double volume = Bounded(volumeSum / vcc);
  const double area = Bounded(areaSum / vcc);
  // An area that Bounded set to 0 for being too large gives -1 too, while the volume is still
  // reported.
  return {volume, area > 0 ? volume / area : -1};
}

} // namespace

std::vector<double> ProcessSampleVolumeAndSize(const std::vector<std::string> &sample,
                                               const std::string &backgroundPath,
                                               const std::string &factoryPath,
                                               const std::string &instrumentDataPath,
                                               const std::string &ringAreaPath) {
  // A separate statement fixes the order: as arguments of one call, the sample and the files could
  // be evaluated either way round, and a file error might hide the sample's.
  const std::vector<double> d = ProcessSample(sample);
  return VolumeAndSize(d, ProcessingFileCache::Shared().Get(backgroundPath, factoryPath,
                                                            instrumentDataPath, ringAreaPath));
}

std::vector<double> ProcessSampleVolumeAndSize(const std::vector<std::string> &sample,
                                               const ProcessingFileCache::Values &files) {
  return VolumeAndSize(ProcessSample(sample), files);
}

std::string SampleVolumeAndSizeToString(const std::vector<std::string> &sample,
                                        const std::string &backgroundPath,
                                        const std::string &factoryPath,
                                        const std::string &instrumentDataPath,
                                        const std::string &ringAreaPath) {
  const std::vector<double> result = ProcessSampleVolumeAndSize(sample, backgroundPath, factoryPath,
                                                                instrumentDataPath, ringAreaPath);
  return TarvoFramework::PrintfBuffer("Volume=%.3ful/l Size=%.3fum", result[0], result[1]).AsStr();
}

} // namespace Laserdiff
} // namespace Brinewright
