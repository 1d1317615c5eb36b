#pragma once

#include "Tidings/server/ServerSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <string>

namespace Brinewright {
namespace Logtap {

// The command-logging service's settings file "Logtap-config.xml". The element order is
// the file format.
class LogtapProgramSettings : public Tidings::ServerSettingsBase {
public:
  LogtapProgramSettings();
  LogtapProgramSettings(const LogtapProgramSettings &) = default;
  LogtapProgramSettings &operator=(const LogtapProgramSettings &) = default;

  // Reads the file (an empty one is filled with the defaults first) and leaves
  // "<file>.upgraded" beside a file that differs from this rendering.
  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("loggerSettings", loggerSettings);
    archive &make_nvp("shutdownEvent", shutdownEvent);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive &make_nvp("registrarClientSettings", registrarClientSettings);
  }
};

} // namespace Logtap
} // namespace Brinewright
