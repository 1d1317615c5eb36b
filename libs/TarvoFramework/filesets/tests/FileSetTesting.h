#pragma once

// Helpers shared by the file-set tests: directory listings, file contents, a recorder of
// the set's four signals.

#include "TarvoFramework/filesets/FileSet.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace FileSetTesting {

namespace TF = Brinewright::TarvoFramework;

// Names of the regular files in the directory, sorted.
inline std::vector<std::string> FileNames(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(directory))
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The archive names among them: the prefix, a dash, anything.
inline std::vector<std::string> ArchiveNames(const std::string &directory,
                                             const std::string &prefix = "FILE") {
  std::vector<std::string> names;
  for (const std::string &name : FileNames(directory))
    if (name.compare(0, prefix.size() + 1, prefix + "-") == 0)
      names.push_back(name);
  return names;
}

inline std::uintmax_t SizeOf(const std::string &path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

inline std::string Content(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The content of a compressed file.
template <class Decompressor> std::string Decompressed(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  boost::iostreams::filtering_istream in;
  in.push(Decompressor());
  in.push(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string Gunzip(const std::string &path) {
  return Decompressed<boost::iostreams::gzip_decompressor>(path);
}
inline std::string Bunzip2(const std::string &path) {
  return Decompressed<boost::iostreams::bzip2_decompressor>(path);
}

// The names of the entries of a file list, in its order.
inline std::vector<std::string> EntryNames(const TF::FileSet::FileEntryList &list) {
  std::vector<std::string> names;
  for (const auto &entry : list)
    names.push_back(entry->name);
  return names;
}

inline bool IsTimeArchiveName(const std::string &name, const std::string &prefix,
                              const std::string &suffix) {
  const std::regex pattern(prefix + "-[0-9]{14}-[0-9]{6}" + suffix);
  return std::regex_match(name, pattern);
}

// Everything the set announces, in order, as text.
class SignalRecorder {
public:
  explicit SignalRecorder(TF::FileSet &set) {
    connections.push_back(set.SubscribeNewFileSignal(
        [this](TF::FileSet &, const std::string &path, TF::ByteArray &) { Add("new " + path); }));
    connections.push_back(set.SubscribeFileVolumeCompleteSignal(
        [this](TF::FileSet &, const std::string &path, std::string &archive) {
          Add("complete " + path + " -> " + archive);
        }));
    connections.push_back(set.SubscribeFileRenameSignal(
        [this](TF::FileSet &, const std::string &from, const std::string &to) {
          Add("rename " + from + " -> " + to);
        }));
    connections.push_back(set.SubscribeFileEraseSignal(
        [this](TF::FileSet &, const std::string &path) { Add("erase " + path); }));
  }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }

  // The events that begin with the word.
  std::vector<std::string> Events(const std::string &kind) const {
    std::vector<std::string> selected;
    for (const std::string &event : Events())
      if (event.compare(0, kind.size() + 1, kind + " ") == 0)
        selected.push_back(event);
    return selected;
  }

private:
  void Add(const std::string &event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(event);
  }

  mutable std::mutex mutex;
  std::vector<std::string> events;
  std::vector<TF::SignalConnection> connections;
};

using Brinewright::Testing::ScopedEnv;
using Brinewright::Testing::ThrownText;

} // namespace FileSetTesting
