#pragma once

#include "SwellfixControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/ProgramSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Swellfix {

// The program's settings file "Swellfix-config.xml": the server with its events and
// registration, the controller, and the names and types of the program's three events,
// which an installation sets in the file.
class SwellfixProgramSettings : public Tidings::ProgramSettingsBase<SwellfixControllerSettings> {
public:
  // The sensor-program defaults, served as "Swellfix".
  SwellfixProgramSettings();

  const Tidings::EventSettings &SwellfixRawDataEventSettings() const { return rawDataEvent; }
  void SwellfixRawDataEventSettings(const Tidings::EventSettings &value) { rawDataEvent = value; }
  const Tidings::EventSettings &SwellfixTelemEventSettings() const { return telemEvent; }
  void SwellfixTelemEventSettings(const Tidings::EventSettings &value) { telemEvent = value; }
  const Tidings::EventSettings &SwellfixSpectrumEventSettings() const { return spectrumEvent; }
  void SwellfixSpectrumEventSettings(const Tidings::EventSettings &value) { spectrumEvent = value; }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // Without the verify flag, reads the file (an empty one is filled with the defaults
  // first) and leaves "<file>.upgraded" beside a file that differs from the current form.
  // With it, a file whose "<file>.md5" does not match is refused with std::runtime_error
  // "MD5 check of <file> failed" and nothing is loaded.
  void Load(const std::string &fileName, bool verify);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
    archive &make_nvp("rawDataEventSettings", rawDataEvent);
    archive &make_nvp("telemEventSettings", telemEvent);
    archive &make_nvp("spectrumEventSettings", spectrumEvent);
  }

  Tidings::EventSettings rawDataEvent;
  Tidings::EventSettings telemEvent;
  Tidings::EventSettings spectrumEvent;
};

} // namespace Swellfix
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Swellfix::SwellfixProgramSettings, 1)
