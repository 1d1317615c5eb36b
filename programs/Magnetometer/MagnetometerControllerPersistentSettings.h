#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Magnetometer {

// What the program changes at run time and must remember across restarts:
// whether the instrument starts by itself. Kept in its own file with an MD5
// side file, so that a damaged file is noticed rather than half read.
class MagnetometerControllerPersistentSettings {
public:
  MagnetometerControllerPersistentSettings() = default;

  void SetDefaults() { autoStart = false; }
  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool value) { autoStart = value; }

  // With the MD5 flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the MD5 flag, the file is read only when "<file>.md5" matches it
  // (std::runtime_error "MD5 check of <file> failed" otherwise).
  void Load(const std::string &fileName, bool checkMD5);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    archive &boost::serialization::make_nvp("autoStart", autoStart);
  }

  bool autoStart = false;
};

} // namespace Magnetometer
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Magnetometer::MagnetometerControllerPersistentSettings, 1)
