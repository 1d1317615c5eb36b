#pragma once

#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Ctdprobe {

// The instrument's serial port, how its bytes are read, and the shell
// commands that switch its power.
class CtdprobeSensorSettings {
public:
  CtdprobeSensorSettings() = default;
  CtdprobeSensorSettings(const CtdprobeSensorSettings &) = default;
  CtdprobeSensorSettings &operator=(const CtdprobeSensorSettings &) = default;
  virtual ~CtdprobeSensorSettings() = default;

  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const TarvoFramework::SerialListenerSettings &GetSerialListenerSettings() const {
    return serialListenerSettings;
  }
  void SetSerialListenerSettings(const TarvoFramework::SerialListenerSettings &value) {
    serialListenerSettings = value;
  }
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const {
    return serialPortSettings;
  }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }

  void Save(const std::string &fileName) const;
  // Writes "<file>.upgraded" beside a file that differs from the current form.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("serialListenerSettings", serialListenerSettings);
    archive &make_nvp("serialPortSettings", serialPortSettings);
  }

  std::string powerOffVerb; // shell command line; empty: no power switching
  std::string powerOnVerb;  // shell command line; empty: no power switching
  TarvoFramework::SerialListenerSettings serialListenerSettings;
  TarvoFramework::SerialPortSettings serialPortSettings;
};

} // namespace Ctdprobe
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Ctdprobe::CtdprobeSensorSettings, 1)
