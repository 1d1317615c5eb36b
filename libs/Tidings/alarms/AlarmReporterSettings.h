#pragma once

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <string>
#include <utility>

namespace Brinewright {
namespace Tidings {

// Who reports alarms (the kind of program and its name, which starts every
// alarm text) and how often one-time alarms of one identity may be sent.
class AlarmReporterSettings {
public:
  AlarmReporterSettings() = default;
  AlarmReporterSettings(const AlarmReporterSettings &) = default;
  AlarmReporterSettings &operator=(const AlarmReporterSettings &) = default;

  int GetReporterTypeId() const { return reporterTypeId; }
  void SetReporterTypeId(int id) { reporterTypeId = id; }
  std::string GetReporterName() const { return reporterName; }
  void SetReporterName(std::string name) { reporterName = std::move(name); }
  unsigned GetMinTime() const { return minTimeBetweenOneTimeAlarmsMinutes; }
  void SetMinTime(unsigned minutes) { minTimeBetweenOneTimeAlarmsMinutes = minutes; }

  // Writes the file; with withMD5 also its "<file>.md5" digest.
  void Save(const std::string &fileName, bool withMD5) const;
  // With checkMD5, a file failing its digest check raises std::runtime_error
  // and nothing is read.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    archive << BOOST_SERIALIZATION_NVP(reporterTypeId);
    archive << BOOST_SERIALIZATION_NVP(reporterName);
    archive << BOOST_SERIALIZATION_NVP(minTimeBetweenOneTimeAlarmsMinutes);
  }
  // Files older than version 2 have no interval; the current one stays.
  template <class Archive> void load(Archive &archive, const unsigned int version) {
    archive >> BOOST_SERIALIZATION_NVP(reporterTypeId);
    archive >> BOOST_SERIALIZATION_NVP(reporterName);
    if (version >= 2)
      archive >> BOOST_SERIALIZATION_NVP(minTimeBetweenOneTimeAlarmsMinutes);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  int reporterTypeId = 0;
  std::string reporterName;
  // 0: no limit. At most 35791394, so that the interval in seconds fits 32 bits.
  unsigned minTimeBetweenOneTimeAlarmsMinutes = 0;
};

} // namespace Tidings
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tidings::AlarmReporterSettings, 2)
