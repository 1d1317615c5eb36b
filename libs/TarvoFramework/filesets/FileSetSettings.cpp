/*
 * Gives the file set settings their text forms and their way to and from XML files. ToString uses
 * the stream operator, which prints the settings in alphabetical order. The retain time passes
 * through the two time span methods, in the printed line as well as in the archive code of the
 * header, so a change to that form also changes what settings files hold.
 */
#include "TarvoFramework/filesets/FileSetSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <boost/date_time/posix_time/posix_time_io.hpp>

#include <exception>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

std::string CurrentDirectory() {
  // Room for 4096 characters and the terminating zero; getcwd fails on a longer path, which ends
  // in the empty text.
  char buffer[4097];
  if (::getcwd(buffer, sizeof buffer) == nullptr)
    return std::string();
  return buffer;
}

FileSetSettings::FileSetSettings() : workingDirectory(CurrentDirectory()) {}

// The count comes before the size, and both are unsigned, so swapped arguments compile without
// complaint. The settings not passed here keep their defaults from the class.
FileSetSettings::FileSetSettings(const std::string &workingDirectory, const std::string &prefix,
                                 const std::string &extension, unsigned maxFiles,
                                 unsigned maxFileSize)
    : extension(extension), maxFileSize(maxFileSize), maxFiles(maxFiles), prefix(prefix),
      workingDirectory(workingDirectory) {}

std::string FileSetSettings::TimeSpanToString(const boost::posix_time::time_duration &span) {
  std::ostringstream text;
  text << span;
  return text.str();
}

boost::posix_time::time_duration FileSetSettings::TimeSpanFromString(const std::string &text) {
  // Text without a readable span leaves this zero, which maxRetainTime takes as no age limit.
  boost::posix_time::time_duration span(0, 0, 0);
  std::istringstream stream(text);
  try {
    stream >> span;
  } catch (const std::exception &) {
    // A bad span in a settings file must not fail the whole load; the span keeps what the
    // library read.
  }
  return span;
}

std::string FileSetSettings::ToString() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

// An enumeration value outside its range makes the text functions throw std::invalid_argument,
// which passes on to the caller.
std::ostream &operator<<(std::ostream &stream, const FileSetSettings &settings) {
  stream << "archiveCompressionType="
         << IFileSetSettings::CompressionTypeToString(settings.GetArchiveCompressionType())
         << " archiveDirectory='" << settings.GetArchiveDirectory() << "'"
         << " extension='" << settings.GetExtension() << "'"
         << " keepWritesTogether=" << (settings.GetKeepWritesTogether() ? 1 : 0)
         << " maxBytesQueued=" << settings.GetMaxBytesQueued()
         << " maxFileSize=" << settings.GetMaxFileSize() << " maxFiles=" << settings.GetMaxFiles()
         << " maxRetainTime=" << FileSetSettings::TimeSpanToString(settings.GetMaxRetainTime())
         << " prefix='" << settings.GetPrefix() << "'"
         << " purgeStrategy="
         << IFileSetSettings::PurgeStrategyToString(settings.GetPurgeStrategy())
         << " workingDirectory='" << settings.GetWorkingDirectory() << "'";
  return stream;
}

void FileSetSettings::Save(const std::string &fileName) const {
  SaveBoostXml(fileName, *this);
}

void FileSetSettings::Load(const std::string &fileName) {
  LoadBoostXml(fileName, *this, true);
}

} // namespace TarvoFramework
} // namespace Brinewright
