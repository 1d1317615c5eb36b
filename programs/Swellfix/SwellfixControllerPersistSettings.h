#pragma once

#include "TarvoFramework/settings/SerializeBooleanText.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Swellfix {

// What operators change by command and the program must remember across restarts: the
// automatic start, the period and the input type. Kept in its own file with an MD5 side
// file, so that a file edited or damaged behind the program's back is not trusted.
class SwellfixControllerPersistSettings {
public:
  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool value) { autoStart = value; }
  std::int32_t GetPeriodMinutes() const { return periodMinutes; }
  void SetPeriodMinutes(std::int32_t value) { periodMinutes = value; }
  std::int32_t GetInputType() const { return inputType; }
  void SetInputType(std::int32_t value) { inputType = value; }
  void SetDefaultState() { *this = SwellfixControllerPersistSettings(); }

  // Writes the file, then "<file>.md5"; a failure of either is thrown.
  void Save(const std::string &fileName) const;
  // Reads the file when "<file>.md5" matches it and returns true. Otherwise returns false
  // with the defaults set, or throws when throwOnChecksumFailure is set.
  bool Load(const std::string &fileName, bool throwOnChecksumFailure);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    TarvoFramework::SerializeBooleanText(archive, "autoStart", autoStart);
    archive &make_nvp("periodMinutes", periodMinutes);
    archive &make_nvp("inputType", inputType);
  }

  bool autoStart = false;
  std::int32_t periodMinutes = 30;
  std::int32_t inputType = 0;
};

} // namespace Swellfix
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Swellfix::SwellfixControllerPersistSettings, 1)
