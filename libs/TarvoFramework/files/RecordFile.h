#pragma once

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

// A data file that takes each record whole or not at all. A write that fails part way (a full
// disk takes only its first bytes) is cut back to where the record began, so that the file
// ends with its last whole record and the next one never follows a fragment; a cut record is
// lost, never repaired. The file is opened for appending when first written and kept open.
// Not thread-safe: its owner's lock guards it.
class RecordFile : private boost::noncopyable {
public:
  RecordFile() = default;
  explicit RecordFile(std::string path) : path(std::move(path)) {}
  ~RecordFile() { Close(); }

  const std::string &Path() const { return path; }
  // Closes the file; the next write opens the one named here.
  void SetPath(const std::string &newPath);
  // Opens the file for appending, creating it; false, with the cause in Failure(), when it
  // cannot be opened.
  bool Open();
  bool IsOpen() const { return descriptor >= 0; }
  void Close();

  // Appends the record, opening the file first when it is not open: true once every byte of
  // it was handed to the system, false (the cause in Failure()) when none of it stays in
  // the file. An empty record writes nothing and succeeds.
  bool Append(const std::string &record);
  // Why the last Open or Append failed.
  const std::string &Failure() const { return failure; }

  // The record appended to the file at path, opened and closed for it; false with the cause
  // in failure.
  static bool AppendTo(const std::string &path, const std::string &record, std::string &failure);

private:
  // Cuts the file back to size; false (the cause in failure) when it cannot be.
  bool CutTo(std::uint64_t size);

  std::string path;
  int descriptor = -1;
  // Where a torn record began whose tail could not be cut off yet: the next write cuts it
  // first, or writes nothing.
  std::uint64_t tornAt = 0;
  bool torn = false;
  std::string failure;
};

// The records a writer could not write, told once per episode: the first lost one starts an
// episode, and the first written again ends it with the count lost meanwhile, so that a full
// disk costs two log lines however long it lasts. The writer words the lines. Not thread-safe:
// kept under the writer's lock.
class WriteEpisode {
public:
  // Records lost (none for a file that could not even be opened): true when this starts an
  // episode, which the writer tells.
  bool Lost(std::uint64_t records = 1) {
    total += records;
    inEpisode += records;
    return !std::exchange(failing, true);
  }
  // A record written: true when this ends an episode, which the writer tells with the count
  // of records it lost (in lost).
  bool Written(std::uint64_t &lost) {
    lost = std::exchange(inEpisode, 0);
    return std::exchange(failing, false);
  }
  bool Failing() const { return failing; }
  // Records lost since the writer was made.
  std::uint64_t TotalLost() const { return total; }

private:
  bool failing = false;
  std::uint64_t inEpisode = 0;
  std::uint64_t total = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
