/*
 * Holds the level, the process name and the output target of a logger as plain values that can be
 * copied, compared, printed and kept in an XML file. The target is either a file descriptor or a
 * named pipe, and isFileDes alone decides which of the two counts. The private serialize serves
 * saving and loading with one list of fields, so both directions stay in step.
 */
#pragma once

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/logging/SerializeLogLevel.h"
#include "TarvoFramework/settings/SerializeBooleanText.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <iosfwd>
#include <string>

namespace Brinewright {
namespace TarvoFramework {

// Settings of a program's StdOutLogger.
class StdOutLoggerSettings {
public:
  StdOutLoggerSettings();
  StdOutLoggerSettings(Logger::LogType logLevel, const std::string &processName, bool isFileDes,
                       int fileDes, const std::string &fileName, const std::string &pipeName);
  virtual ~StdOutLoggerSettings() = default;
  StdOutLoggerSettings(const StdOutLoggerSettings &) = default;
  StdOutLoggerSettings &operator=(const StdOutLoggerSettings &) = default;
  bool operator==(const StdOutLoggerSettings &other) const;

  Logger::LogType GetLogLevel() const { return logLevel; }
  void SetLogLevel(Logger::LogType level) { logLevel = level; }
  const std::string &GetProcessName() const { return processName; }
  void SetProcessName(const std::string &name) { processName = name; }
  int GetFileDescriptor() const { return fileDes; }
  // Leaves isFileDes as it is: on pipe settings the number is kept, but IsPipeBased stays true.
  // The kind of target comes from the constructor, an assignment or Load.
  void SetFileDescriptor(int fd) { fileDes = fd; }
  const std::string &GetFileName() const { return fileName; }
  void SetFileName(const std::string &name) { fileName = name; }
  const std::string &GetPipeName() const { return pipeName; }
  void SetPipeName(const std::string &name) { pipeName = name; }
  bool IsFileDescriptorBased() const { return isFileDes; }
  bool IsPipeBased() const { return !isFileDes; }

  std::string ToString() const;

  void Save(const std::string &fileName) const;
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  // Boost XML archives are read in the order they were written, and BOOST_SERIALIZATION_NVP uses
  // the member's name as the tag. Reordering these lines or renaming a member therefore breaks
  // files saved before.
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    SerializeLogLevel(archive, "logLevel", logLevel);
    archive &BOOST_SERIALIZATION_NVP(processName);
    SerializeBooleanText(archive, "isFileDes", isFileDes);
    archive &BOOST_SERIALIZATION_NVP(fileDes);
    archive &BOOST_SERIALIZATION_NVP(fileName);
    archive &BOOST_SERIALIZATION_NVP(pipeName);
  }

  Logger::LogType logLevel = Logger::LT_DEBUG;
  std::string processName = "unknown";
  // true: write to fileDes; false: write to the named pipe pipeName.
  bool isFileDes = true;
  int fileDes = 1; // standard output
  // Kept, compared, printed and stored; the logger does not use it.
  std::string fileName;
  std::string pipeName;
};

std::ostream &operator<<(std::ostream &stream, const StdOutLoggerSettings &settings);

} // namespace TarvoFramework
} // namespace Brinewright
