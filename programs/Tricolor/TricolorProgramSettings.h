#pragma once

#include "TricolorControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/ProgramSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Tricolor {

// The program's settings file "Tricolor-config.xml": the server and its
// registration, the controller, and the names of the header and data events.
class TricolorProgramSettings : public Tidings::ProgramSettingsBase<TricolorControllerSettings> {
public:
  TricolorProgramSettings();

  const Tidings::EventSettings &GetHeaderEventSettings() const { return headerEventSettings; }
  void SetHeaderEventSettings(const Tidings::EventSettings &value) { headerEventSettings = value; }
  const Tidings::EventSettings &GetDataEventSettings() const { return dataEventSettings; }
  void SetDataEventSettings(const Tidings::EventSettings &value) { dataEventSettings = value; }

  // With the digest flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the digest flag, the digest check's std::runtime_error when
  // "<file>.md5" does not match; the values then stay as they were. Leaves
  // "<file>.upgraded" beside a file of an older form.
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
    // Version 1 had no event settings: the defaults stand.
    if (version >= 2) {
      archive &make_nvp("HeaderEventSettings", headerEventSettings);
      archive &make_nvp("DataEventSettings", dataEventSettings);
    }
  }

  Tidings::EventSettings headerEventSettings;
  Tidings::EventSettings dataEventSettings;
};

} // namespace Tricolor
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tricolor::TricolorProgramSettings, 2)
