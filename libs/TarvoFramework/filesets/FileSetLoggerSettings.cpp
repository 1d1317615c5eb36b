/*
 * Prints the settings as name=value text, with ToString going through the stream operator so that
 * both give the same form, and keeps them in XML files through the Boost helpers.
 */
#include "TarvoFramework/filesets/FileSetLoggerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <ostream>
#include <sstream>

namespace Brinewright {
namespace TarvoFramework {

std::string FileSetLoggerSettings::ToString() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

std::ostream &operator<<(std::ostream &stream, const FileSetLoggerSettings &settings) {
  std::string level;
  // The level's name comes back through the second argument.
  Logger::ToString(settings.GetLogLevel(), level);
  return stream << "logType=" << level << " processName='" << settings.GetProcessName() << "'";
}

void FileSetLoggerSettings::Save(const std::string &fileName) const {
  SaveBoostXml(fileName, *this);
}

void FileSetLoggerSettings::Load(const std::string &fileName) {
  LoadBoostXml(fileName, *this, true);
}

} // namespace TarvoFramework
} // namespace Brinewright
