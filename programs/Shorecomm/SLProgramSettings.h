/*
 * Joins the server's settings, taken in as the base class, and the controller's settings, held as
 * a member, into one record. Either half can be reached by reference or replaced whole, and a
 * single serialize template describes both for the archive.
 */
#pragma once

#include "SLControllerSettings.h"

#include "Tidings/server/SensorProgramSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <string>

namespace Brinewright {
namespace Shorecomm {

// The program's settings file "Shorecomm-config.xml": the server and its
// events, then the shore-link controller.
class SLProgramSettings : public Tidings::SensorProgramSettings {
public:
  SLProgramSettings();

  Tidings::SensorProgramSettings &GetSensorProgramSettings() { return *this; }
  const Tidings::SensorProgramSettings &GetSensorProgramSettings() const { return *this; }
  void SetSensorProgramSettings(const Tidings::SensorProgramSettings &value) {
    // The qualified call assigns the base part alone, so controllerSettings keeps its values.
    Tidings::SensorProgramSettings::operator=(value);
  }
  SLControllerSettings &GetControllerSettings() { return controllerSettings; }
  void SetControllerSettings(const SLControllerSettings &value) { controllerSettings = value; }

  // With verifyDigest, a file that does not match "<path>.md5" throws.
  void Load(const std::string &path, bool verifyDigest);
  void Save(const std::string &path, bool writeDigest) const;

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    // Reading and writing both run through here, so renaming or reordering the entries changes the
    // format of files already saved.
    archive &make_nvp("sensorProgramSettings",
                      static_cast<Tidings::SensorProgramSettings &>(*this));
    archive &make_nvp("controllerSettings", controllerSettings);
  }

  SLControllerSettings controllerSettings;
};

} // namespace Shorecomm
} // namespace Brinewright
