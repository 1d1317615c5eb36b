/*
 * Holds the whole configuration of the program as one serializable object. The constructor and the
 * member initializers set defaults, Load overwrites them through serialize, and the program then
 * reads the parts through the getters. The program keeps a reference to this object and not a
 * copy, so it must stay alive as long as the program does.
 */
#pragma once

#include "CtdprobeControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/SensorProgramSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Ctdprobe {

// The program's settings file "Ctdprobe-config.xml": the server and its
// registration, the two sample events with their telemetry format codes, the
// telemetry-changed event and the controller.
class CtdprobeProgramSettings {
public:
  CtdprobeProgramSettings();
  CtdprobeProgramSettings(const CtdprobeProgramSettings &) = default;
  CtdprobeProgramSettings &operator=(const CtdprobeProgramSettings &) = default;
  virtual ~CtdprobeProgramSettings() = default;

  // Not const: the program's event transceiver works on these settings.
  Tidings::SensorProgramSettings &GetSensorProgramSettings() { return sensorProgramSettings; }
  const Tidings::SensorProgramSettings &GetSensorProgramSettings() const {
    return sensorProgramSettings;
  }
  // Assigns into the existing member, so references already taken from the getter stay valid and
  // see the new values.
  void SetSensorProgramSettings(const Tidings::SensorProgramSettings &value) {
    sensorProgramSettings = value;
  }
  const Tidings::EventSettings &GetSampleEventSettings() const { return sampleEventSettings; }
  void SetSampleEventSettings(const Tidings::EventSettings &value) { sampleEventSettings = value; }
  std::uint32_t GetSampleFormatCode() const { return sampleFormatCode; }
  void SetSampleFormatCode(std::uint32_t value) { sampleFormatCode = value; }
  const Tidings::EventSettings &GetO2SampleEventSettings() const { return o2SampleEventSettings; }
  void SetO2SampleEventSettings(const Tidings::EventSettings &value) {
    o2SampleEventSettings = value;
  }
  std::uint32_t GetO2SampleFormatCode() const { return o2SampleFormatCode; }
  void SetO2SampleFormatCode(std::uint32_t value) { o2SampleFormatCode = value; }
  const Tidings::EventSettings &GetTelemetryChangedEventSettings() const {
    return telemetryChangedEventSettings;
  }
  void SetTelemetryChangedEventSettings(const Tidings::EventSettings &value) {
    telemetryChangedEventSettings = value;
  }
  const CtdprobeControllerSettings &GetControllerSettings() const { return controllerSettings; }
  void SetControllerSettings(const CtdprobeControllerSettings &value) {
    controllerSettings = value;
  }

  void Save(const std::string &fileName) const;
  // Reads the file (an empty one is filled with the defaults first) and
  // leaves "<file>.upgraded" beside a file that differs from the current form.
  void Load(const std::string &fileName);

private:
  // Lets Boost reach the private serialize.
  friend class boost::serialization::access;

  // One function serves both directions: & writes when saving and reads when loading. The names
  // become XML tags and the archive reads them in this order, so renaming or moving a line makes
  // existing files unreadable. The version is ignored, so a field added later needs a check on it
  // to keep older files loading.
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("sampleEventSettings", sampleEventSettings);
    archive &make_nvp("sampleFormatCode", sampleFormatCode);
    archive &make_nvp("o2SampleEventSettings", o2SampleEventSettings);
    archive &make_nvp("o2SampleFormatCode", o2SampleFormatCode);
    archive &make_nvp("telemetryChangedEventSettings", telemetryChangedEventSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
  }

  Tidings::SensorProgramSettings sensorProgramSettings;
  Tidings::EventSettings sampleEventSettings;
  // Only the low byte is sent in the telemetry-changed event, so values should stay within 0 to
  // 255; 264 would go out as 8.
  std::uint32_t sampleFormatCode = 8;
  Tidings::EventSettings o2SampleEventSettings;
  // Differs from the plain sample's code so that receivers can tell the two formats apart.
  std::uint32_t o2SampleFormatCode = 9;
  Tidings::EventSettings telemetryChangedEventSettings;
  CtdprobeControllerSettings controllerSettings;
};

} // namespace Ctdprobe
} // namespace Brinewright

// Written into the file and passed to serialize on loading. The macro specializes a Boost
// template, so it must stand outside the namespaces.
BOOST_CLASS_VERSION(Brinewright::Ctdprobe::CtdprobeProgramSettings, 1)
