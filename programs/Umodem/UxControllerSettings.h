#pragma once

#include "UmodemLib/UmodemSettings.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace UmodemProg {

// The micro-modem controller's settings: the modem's power verbs and settle times, and the
// driver's and protocol 2's settings.
class UxControllerSettings {
public:
  std::uint32_t GetModemOnMS() const { return modemOnMS; }
  void SetModemOnMS(std::uint32_t value) { modemOnMS = value; }
  std::uint32_t GetModemOffMS() const { return modemOffMS; }
  void SetModemOffMS(std::uint32_t value) { modemOffMS = value; }
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  const UmodemLib::UmodemSettings &GetUmodemSettings() const { return umodemSettings; }
  UmodemLib::UmodemSettings &GetUmodemSettings() { return umodemSettings; }
  void SetUmodemSettings(const UmodemLib::UmodemSettings &value) { umodemSettings = value; }

  // Saves the settings, with their MD5 side file when asked.
  void Save(const std::string &fileName, bool withChecksum) const;
  // Loads nothing when a checksum is asked for and the side file does not match.
  void Load(const std::string &fileName, bool checkChecksum);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("modemOnMS", modemOnMS);
    archive &make_nvp("modemOffMS", modemOffMS);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("umodemSettings", umodemSettings);
  }

  std::uint32_t modemOnMS = 0;  // settle time after switching on; 0 waits nothing
  std::uint32_t modemOffMS = 0; // least time off before switching on again
  std::string powerOnVerb;      // shell command lines; empty runs nothing
  std::string powerOffVerb;
  UmodemLib::UmodemSettings umodemSettings;
};

} // namespace UmodemProg
} // namespace Brinewright
