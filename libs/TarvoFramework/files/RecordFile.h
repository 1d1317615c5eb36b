#pragma once

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

// A data file that takes each record whole or not at all. A write that fails part way (a full
// disk takes only its first bytes) is cut back to where the record began, so that the file
// ends with its last whole record and the next one never follows a fragment; a cut record is
// lost, never repaired. A cut that fails is owed by the file itself, whichever writer of the
// process appends to it next: that write cuts first, or writes nothing. The file is opened
// for appending when first written and kept open; a file removed under the writer (unlinked,
// or its directory gone) is seen at the next write and made again where the path says, once
// it can be. Not thread-safe: its owner's lock guards it.
class RecordFile : private boost::noncopyable {
public:
  // The text that starts every file this writer makes or finds empty (a header line); given
  // the path. Empty: none.
  using HeaderSource = std::function<std::string(const std::string &path)>;

  RecordFile() = default;
  explicit RecordFile(std::string path) : path(std::move(path)) {}
  ~RecordFile() { Close(); }

  const std::string &Path() const { return path; }
  // Closes the file; the next write opens the one named here (also the same name again: a
  // file that is new there then is no removal, as after a roll).
  void SetPath(const std::string &newPath);
  void SetHeaderSource(HeaderSource source) { header = std::move(source); }
  // Opens the file for appending, creating it (with its header when it is empty); false,
  // with the cause in Failure(), when it cannot be opened.
  bool Open();
  bool IsOpen() const { return descriptor >= 0; }
  void Close();
  // The size of the open file after its last write: where the next record lands.
  std::uint64_t Size() const { return size; }

  // Appends the record, opening the file first when it is not open: true once every byte of
  // it was handed to the system, false (the cause in Failure()) when none of it stays in
  // the file. An empty record writes nothing and succeeds.
  bool Append(const void *data, std::size_t length);
  bool Append(const std::string &record) { return Append(record.data(), record.size()); }
  // Why the last Open or Append failed.
  const std::string &Failure() const { return failure; }
  // True once after a write found the open file removed; the owner tells it. The record went
  // into a new file at the path, or, when none could be made there, was lost (Failure()).
  bool TakeRemoved() { return std::exchange(removed, false); }

  // The record appended to the file at path, opened and closed for it; false with the cause
  // in failure.
  static bool AppendTo(const std::string &path, const std::string &record, std::string &failure);

private:
  // Writes every byte at the end of the open file, whose size is start; a part written is cut
  // off again. False with the cause in failure.
  bool WriteWhole(const char *text, std::size_t length, std::uint64_t start);
  // Cuts a tail the file owes from an earlier failed cut; false when it still cannot be.
  bool SettleOwedCut();
  bool CutTo(std::uint64_t to);

  std::string path;
  HeaderSource header;
  int descriptor = -1;
  std::uint64_t size = 0;
  // The file last open at the path: a different one found there later replaced it.
  bool known = false;
  std::pair<unsigned long long, unsigned long long> knownFile;
  bool removed = false;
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
