#pragma once

#include "ChlorosenseControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/ProgramSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Chlorosense {

// The program's settings file "Chlorosense-config.xml": the server and its
// registration, the controller, and the names of the three events.
class ChlorosenseProgramSettings
    : public Tidings::ProgramSettingsBase<ChlorosenseControllerSettings> {
public:
  ChlorosenseProgramSettings();

  Tidings::EventSettings &GetTagEventSettings() { return tagEventSettings; }
  void SetTagEventSettings(const Tidings::EventSettings &value) { tagEventSettings = value; }
  Tidings::EventSettings &GetHeaderEventSettings() { return headerEventSettings; }
  void SetHeaderEventSettings(const Tidings::EventSettings &value) { headerEventSettings = value; }
  Tidings::EventSettings &GetSampleEventSettings() { return sampleEventSettings; }
  void SetSampleEventSettings(const Tidings::EventSettings &value) { sampleEventSettings = value; }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the check flag, std::runtime_error "MD5 check of <file> failed" when
  // "<file>.md5" does not match. Leaves "<file>.upgraded" beside a file of an
  // older form.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
    // Version 1 had no tag event.
    if (version >= 2)
      archive &make_nvp("tagEventSettings", tagEventSettings);
    archive &make_nvp("headerEventSettings", headerEventSettings);
    archive &make_nvp("sampleEventSettings", sampleEventSettings);
  }

  Tidings::EventSettings tagEventSettings;
  // An installation names these two; the defaults are placeholders.
  Tidings::EventSettings headerEventSettings;
  Tidings::EventSettings sampleEventSettings;
};

} // namespace Chlorosense
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Chlorosense::ChlorosenseProgramSettings, 2)
