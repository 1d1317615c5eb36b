#pragma once

#include "Tidings/alarms/AlarmReporterSettings.h"
#include "Tidings/events/EventSettings.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/version.hpp>
#include <string>

namespace Brinewright {
namespace Tidings {

// What an AlarmReporter needs: the event its alarms are published as and the
// reporter settings. A program embeds it in its own settings under an element
// name of its own.
class AlarmSettings {
public:
  AlarmSettings();
  AlarmSettings(const AlarmSettings &) = default;
  AlarmSettings &operator=(const AlarmSettings &) = default;

  const EventSettings &GetEventSettings() const { return rawDataEventSettings; }
  void SetEventSettings(const EventSettings &settings) { rawDataEventSettings = settings; }
  const AlarmReporterSettings &GetAlarmReporterSettings() const { return alarmReporterSettings; }
  void SetAlarmReporterSettings(const AlarmReporterSettings &settings) {
    alarmReporterSettings = settings;
  }

  // Writes the file; with withMD5 also its "<file>.md5" digest.
  void Save(const std::string &fileName, bool withMD5) const;
  // With checkMD5, a file failing its digest check raises std::runtime_error
  // and nothing is read.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    archive << BOOST_SERIALIZATION_NVP(rawDataEventSettings);
    archive << BOOST_SERIALIZATION_NVP(alarmReporterSettings);
  }
  // Files older than version 2 have no reporter settings; the current ones stay.
  template <class Archive> void load(Archive &archive, const unsigned int version) {
    archive >> BOOST_SERIALIZATION_NVP(rawDataEventSettings);
    if (version >= 2)
      archive >> BOOST_SERIALIZATION_NVP(alarmReporterSettings);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  EventSettings rawDataEventSettings;
  AlarmReporterSettings alarmReporterSettings;
};

} // namespace Tidings
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tidings::AlarmSettings, 2)
