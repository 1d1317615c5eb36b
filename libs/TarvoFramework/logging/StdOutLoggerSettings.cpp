/*
 * Compares, prints and stores the logger settings: ToString runs operator<< into a string stream,
 * while Save and Load hand the whole object to the Boost XML helpers under the caller's path.
 */
#include "TarvoFramework/logging/StdOutLoggerSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <ostream>
#include <sstream>

namespace Brinewright {
namespace TarvoFramework {

// Keeps the member initializers of the class: level LT_DEBUG, process name "unknown" and
// descriptor 1.
StdOutLoggerSettings::StdOutLoggerSettings() = default;

StdOutLoggerSettings::StdOutLoggerSettings(Logger::LogType logLevel, const std::string &processName,
                                           bool isFileDes, int fileDes, const std::string &fileName,
                                           const std::string &pipeName)
    : logLevel(logLevel), processName(processName), isFileDes(isFileDes), fileDes(fileDes),
      fileName(fileName), pipeName(pipeName) {}

// The field of the unused target counts as well: two pipe settings that differ just in fileDes are
// unequal, although operator<< prints them alike.
bool StdOutLoggerSettings::operator==(const StdOutLoggerSettings &other) const {
  return logLevel == other.logLevel && processName == other.processName &&
         isFileDes == other.isFileDes && fileDes == other.fileDes && fileName == other.fileName &&
         pipeName == other.pipeName;
}

std::string StdOutLoggerSettings::ToString() const {
  std::ostringstream text;
  text << *this;
  return text.str();
}

std::ostream &operator<<(std::ostream &stream, const StdOutLoggerSettings &settings) {
  std::string level;
  Logger::ToString(settings.GetLogLevel(), level);
  stream << "logType=" << level << " processName='" << settings.GetProcessName() << "'";
  // Prints the chosen target alone: default settings end in fileDes=1 fileName='' and show no
  // pipeName.
  if (settings.IsFileDescriptorBased())
    stream << " fileDes=" << settings.GetFileDescriptor() << " fileName='" << settings.GetFileName()
           << "'";
  else
    stream << " pipeName='" << settings.GetPipeName() << "'";
  return stream;
}

void StdOutLoggerSettings::Save(const std::string &file) const {
  SaveBoostXml(file, *this);
}

void StdOutLoggerSettings::Load(const std::string &file) {
  LoadBoostXml(file, *this, true);
}

} // namespace TarvoFramework
} // namespace Brinewright
