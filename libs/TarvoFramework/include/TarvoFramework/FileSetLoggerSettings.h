#pragma once

#include "TarvoFramework/Logger.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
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
  // The level is stored by name; the load accepts any case of it.
  template <class Archive> void save(Archive &archive, const unsigned int) const {
    std::string level;
    Logger::ToString(logLevel, level);
    archive << boost::serialization::make_nvp("logLevel", level);
    archive << BOOST_SERIALIZATION_NVP(processName);
  }
  template <class Archive> void load(Archive &archive, const unsigned int) {
    std::string level;
    archive >> boost::serialization::make_nvp("logLevel", level);
    Logger::FromString(level, logLevel);
    archive >> BOOST_SERIALIZATION_NVP(processName);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  Logger::LogType logLevel = Logger::LT_DEBUG;
  std::string processName = "unknown";
};

std::ostream &operator<<(std::ostream &stream, const FileSetLoggerSettings &settings);

} // namespace TarvoFramework
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::TarvoFramework::FileSetLoggerSettings, 0)
