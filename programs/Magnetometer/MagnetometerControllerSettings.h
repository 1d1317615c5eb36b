#pragma once

#include "MagnetometerDataFilterSettings.h"
#include "MagnetometerProtocolSettings.h"

#include "TarvoFramework/filesets/FileSetSettings.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/time_serialize.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Magnetometer {

// What an operator configures for the instrument: power switching, the
// default auto-start, the clock rules, the serial dialogue, the data filter
// and the raw data files. Part of the program's settings file; the controller
// only reads it.
class MagnetometerControllerSettings {
public:
  MagnetometerControllerSettings() = default;
  MagnetometerControllerSettings(const MagnetometerControllerSettings &) = default;
  MagnetometerControllerSettings &operator=(const MagnetometerControllerSettings &) = default;
  ~MagnetometerControllerSettings() = default;

  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &verb) { powerOnVerb = verb; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &verb) { powerOffVerb = verb; }
  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool value) { autoStart = value; }
  boost::posix_time::time_duration GetClockUpdateInterval() const { return clockUpdateInterval; }
  void SetClockUpdateInterval(const boost::posix_time::time_duration &value) {
    clockUpdateInterval = value;
  }
  std::int32_t GetAutoClockSyncSeconds() const { return autoClockSyncSeconds; }
  MagnetometerProtocolSettings GetMagnetometerProtocolSettings() const {
    return magnetometerProtocolSettings;
  }
  void SetMagnetometerProtocolSettings(const MagnetometerProtocolSettings &value) {
    magnetometerProtocolSettings = value;
  }
  MagnetometerDataFilterSettings GetMagnetometerDataFilterSettings() const {
    return magDataFilterSettings;
  }
  const TarvoFramework::FileSetSettings &GetFileSetSettings() const { return fileSetSettings; }
  void SetFileSetSettings(const TarvoFramework::FileSetSettings &value) { fileSetSettings = value; }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the MD5 flag, the file is read only when "<file>.md5" matches it
  // (std::runtime_error "MD5 check of <file> failed" otherwise).
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("autoStart", autoStart);
    archive &make_nvp("clockUpdateInterval", clockUpdateInterval);
    if (version >= 3)
      archive &make_nvp("autoClockSyncSeconds", autoClockSyncSeconds);
    archive &make_nvp("magnetometerProtocolSettings", magnetometerProtocolSettings);
    if (version >= 2)
      archive &make_nvp("magDataFilterSettings", magDataFilterSettings);
    archive &make_nvp("fileSetSettings", fileSetSettings);
  }

  std::string powerOnVerb;  // shell command line; empty: no power switching
  std::string powerOffVerb; // shell command line; empty: no power switching
  bool autoStart = false;   // used when the persistent flag cannot be read
  // Period of the background clock setting: daily. Below 1 ms switches it off.
  boost::posix_time::time_duration clockUpdateInterval = boost::posix_time::hours(24);
  // Largest difference between instrument and system clock before a resync.
  std::int32_t autoClockSyncSeconds = 3;
  MagnetometerProtocolSettings magnetometerProtocolSettings;
  MagnetometerDataFilterSettings magDataFilterSettings;
  TarvoFramework::FileSetSettings fileSetSettings;
};

} // namespace Magnetometer
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Magnetometer::MagnetometerControllerSettings, 3)
