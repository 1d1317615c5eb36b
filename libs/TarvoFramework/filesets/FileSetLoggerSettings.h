#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/logging/SerializeLogLevel.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <iosfwd>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Level and process name of a FileSetLogger, as programs keep them in their XML settings.
class FileSetLoggerSettings {
public:
  FileSetLoggerSettings() = default;
  FileSetLoggerSettings(Logger::LogType logLevel, const std::string &processName)
      : logLevel(logLevel), processName(processName) {}
  FileSetLoggerSettings(const FileSetLoggerSettings &) = default;
  FileSetLoggerSettings &operator=(const FileSetLoggerSettings &) = default;
  virtual ~FileSetLoggerSettings() = default;
  bool operator==(const FileSetLoggerSettings &other) const {
    return logLevel == other.logLevel && processName == other.processName;
  }

  Logger::LogType GetLogLevel() const { return logLevel; }
  void SetLogLevel(Logger::LogType level) { logLevel = level; }
  const std::string &GetProcessName() const { return processName; }
  void SetProcessName(const std::string &name) { processName = name; }

  // logType=LT_DEBUG processName='unknown'
  std::string ToString() const;

  void Save(const std::string &fileName) const;
  // Fills an empty file with the defaults and writes "<file>.upgraded" beside a file that
  // differs from the settings' own rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    SerializeLogLevel(archive, "logLevel", logLevel);
    archive &BOOST_SERIALIZATION_NVP(processName);
  }

  Logger::LogType logLevel = Logger::LT_DEBUG;
  std::string processName = "unknown";
};

std::ostream &operator<<(std::ostream &stream, const FileSetLoggerSettings &settings);

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::TarvoFramework::FileSetLoggerSettings, 0)
