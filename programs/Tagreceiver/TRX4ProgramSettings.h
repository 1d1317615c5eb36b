#pragma once

#include "TRX4ControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/ProgramSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Tagreceiver {

// The program's settings file "Tagreceiver-config.xml": the server and its
// registration, the receiver, and the name of the tag report event.
class TRX4ProgramSettings : public Tidings::ProgramSettingsBase<TRX4ControllerSettings> {
public:
  TRX4ProgramSettings();

  const Tidings::EventSettings &GetTagEventSettings() const { return tagEventSettings; }
  void SetTagEventSettings(const Tidings::EventSettings &value) { tagEventSettings = value; }

  void Save(const std::string &fileName) const;
  // Leaves "<file>.upgraded" beside a file that differs from its rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
    // Version 1 had no event settings: the defaults stand.
    if (version >= 2)
      archive &make_nvp("tagEventSettings", tagEventSettings);
  }

  Tidings::EventSettings tagEventSettings;
};

} // namespace Tagreceiver
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tagreceiver::TRX4ProgramSettings, 2)
