#pragma once

#include "TarvoFramework/settings/SerializeBooleanText.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Inertial {

// What the program changes at run time and must remember across restarts: whether the
// sensor starts by itself and which file it records into. Kept in its own file with an MD5
// side file, so that a file edited or damaged behind the program's back is not trusted.
class InertialControllerPersistSettings {
public:
  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool value) { autoStart = value; }
  const std::string &GetOutputFilename() const { return outputFileName; }
  void SetOutputFilename(const std::string &value) { outputFileName = value; }
  void SetDefaultState() {
    autoStart = false;
    outputFileName.clear();
  }

  // Writes the file, then "<file>.md5"; a failure of either is thrown.
  void Save(const std::string &fileName) const;
  // Reads the file when "<file>.md5" matches it and returns true. Otherwise returns false
  // with the defaults set, or throws when throwOnChecksumFailure is set.
  bool Load(const std::string &fileName, bool throwOnChecksumFailure);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    TarvoFramework::SerializeBooleanText(archive, "autoStart", autoStart);
    archive &boost::serialization::make_nvp("outputFileName", outputFileName);
  }

  bool autoStart = false;
  std::string outputFileName;
};

} // namespace Inertial
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Inertial::InertialControllerPersistSettings, 1)
