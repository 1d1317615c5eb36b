#pragma once

// The total volume concentration and the mean particle size of one sample,
// from the sample and the four processing files of the instrument. The files
// are read once and again only when one of them changes.

#include <sys/stat.h>

#include <cstdint>
#include <istream>
#include <mutex>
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

// The values of the four processing files, kept between samples: a file is
// read again when its path, its identity, size, modification or change time
// differ from the read before, and also while its modification time is too
// recent to tell a later change within the file system's time resolution
// apart. Shared by the listener and the command threads: one lock guards it.
class ProcessingFileCache {
public:
  struct Values {
    std::vector<double> background;
    std::vector<double> factory;
    std::vector<double> ringAreas;
    double vcc = 0;
  };

  // The values of the files, read in this order: background, factory, ring
  // areas, instrument data; their read errors pass on and keep nothing.
  Values Get(const std::string &backgroundPath, const std::string &factoryPath,
             const std::string &instrumentDataPath, const std::string &ringAreaPath);
  // How many file reads Get has made so far.
  std::uint64_t Reads() const;

  // The one the programs share.
  static ProcessingFileCache &Shared();

private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
  };
  template <class T> struct Entry {
    bool valid = false;
    std::string path;
    Stamp stamp;
    T value{};
  };
  template <class T, class Read>
  const T &Fresh(Entry<T> &entry, const std::string &path, Read read);

  mutable std::mutex mutex;
  Entry<std::vector<double>> background;
  Entry<std::vector<double>> factory;
  Entry<std::vector<double>> ringAreas;
  Entry<double> vcc;
  std::uint64_t reads = 0;
};

// Volume concentration (µl/l) and size (µm; -1 when the area concentration
// is not positive) of the sample with the files' values.
std::vector<double> ProcessSampleVolumeAndSize(const std::vector<std::string> &sample,
                                               const ProcessingFileCache::Values &files);
// The same with the files' values from the shared cache. The errors of the
// sample and then of the files pass on.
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
