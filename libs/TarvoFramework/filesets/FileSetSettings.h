#pragma once

#include "TarvoFramework/filesets/IFileSetSettings.h"
#include "TarvoFramework/settings/SettingsElements.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <iosfwd>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// The process's current working directory (at most 4096 characters); the empty text when
// it cannot be read.
std::string CurrentDirectory();

// The settings of one file set, as programs keep them in their XML settings. Plain values:
// nothing is checked when they are set; the file set copies them when it is built.
class FileSetSettings : public IFileSetSettings {
public:
  // The defaults; the working directory is the current directory now.
  FileSetSettings();
  FileSetSettings(const std::string &workingDirectory, const std::string &prefix,
                  const std::string &extension, unsigned maxFiles, unsigned maxFileSize);
  FileSetSettings(const FileSetSettings &) = default;
  FileSetSettings &operator=(const FileSetSettings &) = default;
  ~FileSetSettings() override = default;

  ECompressionType GetArchiveCompressionType() const override { return archiveCompressionType; }
  void SetArchiveCompressionType(ECompressionType type) override { archiveCompressionType = type; }
  const std::string &GetArchiveDirectory() const override { return archiveDirectory; }
  void SetArchiveDirectory(const std::string &directory) override { archiveDirectory = directory; }
  const std::string &GetExtension() const override { return extension; }
  void SetExtension(const std::string &value) override { extension = value; }
  bool GetKeepWritesTogether() const override { return keepWritesTogether; }
  void SetKeepWritesTogether(bool keep) override { keepWritesTogether = keep; }
  std::uint32_t GetMaxBytesQueued() const override { return maxBytesQueued; }
  void SetMaxBytesQueued(std::uint32_t bytes) override { maxBytesQueued = bytes; }
  std::uint32_t GetMaxFileSize() const override { return maxFileSize; }
  void SetMaxFileSize(std::uint32_t bytes) override { maxFileSize = bytes; }
  std::uint32_t GetMaxFiles() const override { return maxFiles; }
  void SetMaxFiles(std::uint32_t count) override { maxFiles = count; }
  boost::posix_time::time_duration GetMaxRetainTime() const override { return maxRetainTime; }
  void SetMaxRetainTime(boost::posix_time::time_duration span) override { maxRetainTime = span; }
  const std::string &GetPrefix() const override { return prefix; }
  void SetPrefix(const std::string &value) override { prefix = value; }
  EPurgeStrategy GetPurgeStrategy() const override { return purgeStrategy; }
  void SetPurgeStrategy(EPurgeStrategy strategy) override { purgeStrategy = strategy; }
  const std::string &GetWorkingDirectory() const override { return workingDirectory; }
  void SetWorkingDirectory(const std::string &directory) override { workingDirectory = directory; }

  // The form of boost.date_time's stream output ("00:00:00", "48:00:00",
  // "00:00:01.500000", "+infinity" ...).
  static std::string TimeSpanToString(const boost::posix_time::time_duration &span);
  // Reads that form; never throws. Empty or unreadable text gives a zero span.
  static boost::posix_time::time_duration TimeSpanFromString(const std::string &text);

  // Every setting as name=value, on one line.
  std::string ToString() const;

  void Save(const std::string &fileName) const;
  // Fills an empty file with the defaults and writes "<file>.upgraded" beside a file that
  // differs from the settings' own rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int) const {
    using boost::serialization::make_nvp;
    std::string text = CompressionTypeToString(archiveCompressionType);
    archive << make_nvp("archiveCompressionType", text);
    archive << BOOST_SERIALIZATION_NVP(archiveDirectory);
    archive << BOOST_SERIALIZATION_NVP(extension);
    archive << BOOST_SERIALIZATION_NVP(keepWritesTogether);
    archive << BOOST_SERIALIZATION_NVP(maxBytesQueued);
    archive << BOOST_SERIALIZATION_NVP(maxFileSize);
    archive << BOOST_SERIALIZATION_NVP(maxFiles);
    text = TimeSpanToString(maxRetainTime);
    archive << make_nvp("maxRetainTime", text);
    archive << BOOST_SERIALIZATION_NVP(prefix);
    text = PurgeStrategyToString(purgeStrategy);
    archive << make_nvp("purgeStrategy", text);
    archive << BOOST_SERIALIZATION_NVP(workingDirectory);
  }

  template <class Archive> void load(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    std::string text;
    archive >> make_nvp("archiveCompressionType", text);
    try {
      archiveCompressionType = CompressionTypeFromString(text);
    } catch (const std::invalid_argument &e) {
      throw SettingsValueError("archiveCompressionType",
                               std::string(e.what()) + ": the types are BZIP2, GZIP, NONE");
    }
    archive >> BOOST_SERIALIZATION_NVP(archiveDirectory);
    archive >> BOOST_SERIALIZATION_NVP(extension);
    archive >> BOOST_SERIALIZATION_NVP(keepWritesTogether);
    archive >> BOOST_SERIALIZATION_NVP(maxBytesQueued);
    archive >> BOOST_SERIALIZATION_NVP(maxFileSize);
    archive >> BOOST_SERIALIZATION_NVP(maxFiles);
    archive >> make_nvp("maxRetainTime", text);
    maxRetainTime = TimeSpanFromString(text);
    archive >> BOOST_SERIALIZATION_NVP(prefix);
    archive >> make_nvp("purgeStrategy", text);
    try {
      purgeStrategy = PurgeStrategyFromString(text);
    } catch (const std::invalid_argument &e) {
      throw SettingsValueError("purgeStrategy",
                               std::string(e.what()) + ": the strategies are OLDEST, NONE");
    }
    archive >> BOOST_SERIALIZATION_NVP(workingDirectory);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  ECompressionType archiveCompressionType = CT_NONE;
  std::string archiveDirectory;         // empty: the working directory
  std::string extension = ".DAT";       // a "." goes in front when it lacks one
  bool keepWritesTogether = true;       // never split one write between two files
  std::uint32_t maxBytesQueued = 10000; // 0: every write is synchronous
  std::uint32_t maxFileSize = 1000000;  // the work file rolls at this size
  std::uint32_t maxFiles = 10;          // OLDEST keeps fewer archives than this
  boost::posix_time::time_duration maxRetainTime{0, 0, 0}; // under a second: no age limit
  std::string prefix = "FILE";
  EPurgeStrategy purgeStrategy = PS_OLDEST;
  std::string workingDirectory;
};

std::ostream &operator<<(std::ostream &stream, const FileSetSettings &settings);

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::TarvoFramework::FileSetSettings, 0)
