/*
 * Groups the settings the controller is built from, with one serialize for both saving and loading
 * them. The controller keeps a reference to this object, not a copy, so a setter called later
 * changes what a living controller reads. No lock guards the fields, unlike the atomic values of
 * the run-time state.
 */
#pragma once

#include "CtdprobeSensorSettings.h"

#include "TarvoFramework/filesets/FileSetSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Ctdprobe {

// What the controller needs: how command results are formatted, the data
// file sets, the run-time state file and the instrument.
class CtdprobeControllerSettings {
public:
  CtdprobeControllerSettings() = default;
  CtdprobeControllerSettings(const CtdprobeControllerSettings &) = default;
  CtdprobeControllerSettings &operator=(const CtdprobeControllerSettings &) = default;
  virtual ~CtdprobeControllerSettings() = default;

  // The getters return references into this object: they end with it, and a later Set or Load
  // shows through them.
  const std::string &GetDefaultOutputFormatter() const { return defaultOutputFormatter; }
  void SetDefaultOutputFormatter(const std::string &value) { defaultOutputFormatter = value; }
  const TarvoFramework::FileSetSettings &GetFileSetSettings() const { return fileSetSettings; }
  void SetFileSetSettings(const TarvoFramework::FileSetSettings &value) { fileSetSettings = value; }
  const std::string &GetPersistentXMLFileName() const { return persistentXMLFileName; }
  void SetPersistentXMLFileName(const std::string &value) { persistentXMLFileName = value; }
  const CtdprobeSensorSettings &GetSensorSettings() const { return sensorSettings; }
  void SetSensorSettings(const CtdprobeSensorSettings &value) { sensorSettings = value; }

  void Save(const std::string &fileName) const;
  // Writes "<file>.upgraded" beside a file that differs from the current form.
  void Load(const std::string &fileName);

private:
  // Lets Boost's archives call the private serialize.
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    // The same list is used to write and to read, so names and order cannot differ between the
    // two.
    archive &make_nvp("defaultOutputFormatter", defaultOutputFormatter);
    archive &make_nvp("fileSetSettings", fileSetSettings);
    archive &make_nvp("persistentXMLFileName", persistentXMLFileName);
    archive &make_nvp("sensorSettings", sensorSettings);
  }

  std::string defaultOutputFormatter = "basic";
  TarvoFramework::FileSetSettings fileSetSettings;
  std::string persistentXMLFileName; // empty: no run-time state file
  CtdprobeSensorSettings sensorSettings;
};

} // namespace Ctdprobe
} // namespace Brinewright

// Stands outside the namespaces because the macro specialises a Boost template. The number reaches
// serialize as its version argument, which is ignored there, so raising it alone does not change
// how fields are read.
BOOST_CLASS_VERSION(Brinewright::Ctdprobe::CtdprobeControllerSettings, 1)
