#pragma once

#include "TarvoFramework/serial/SerialPortSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Inertial {

// The sensor's serial port and the shell command lines that switch its power. Part of the
// program's settings file; the controller only reads it.
class InertialControllerSettings {
public:
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const {
    return serialPortSettings;
  }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the MD5 flag, the file is read only when "<file>.md5" matches it.
  void Load(const std::string &fileName, bool checkMD5);

  // Shell command lines taken from the settings file alone; empty means no power switching.
  std::string powerOnVerb;
  std::string powerOffVerb;

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
  }

  TarvoFramework::SerialPortSettings serialPortSettings;
};

} // namespace Inertial
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Inertial::InertialControllerSettings, 1)
