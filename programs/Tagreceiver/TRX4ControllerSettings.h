#pragma once

#include "TarvoFramework/serial/SerialLineSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Tagreceiver {

// What an operator configures for the acoustic tag receiver: its serial line,
// power verbs, command prefix, answer time, detection prefix and report
// throttling. Part of the program's settings file; the controller only reads it.
// The element names are those of deployed files, the receiver's model word
// included.
class TRX4ControllerSettings : public TarvoFramework::SerialLineSettings {
public:
  TRX4ControllerSettings() = default;

  std::string powerOnVerb;                // empty: no power switching
  std::string powerOffVerb;               // empty: no power switching
  std::string TRX4serialNumber;           // kept for the operator; nothing reads it
  std::string TRX4cmdPrefix;              // before every command word, not before the wake-up
  std::int32_t TRX4wakeupRetries = 1;     // kept in the file; the wake-up is sent once
  std::uint32_t TRX4wakeupDelay = 1;      // kept in the file; the pause is a fixed second
  std::uint32_t TRX4responseDelay = 2000; // ms: the receiver answers within a second
  std::string TagPrefix;                  // empty: every line of 6 or more fields
  std::int32_t ReportChokeMethod = 0;     // 1: at most one report per ReportDelaySeconds
  std::uint32_t ReportDelaySeconds = 10;
  std::uint32_t TagDelaySeconds = 0; // kept in the file; nothing reads it

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("listenerSettings", listenerSettings);
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("TRX4serialNumber", TRX4serialNumber);
    archive &make_nvp("TRX4cmdPrefix", TRX4cmdPrefix);
    archive &make_nvp("TRX4wakeupRetries", TRX4wakeupRetries);
    archive &make_nvp("TRX4wakeupDelay", TRX4wakeupDelay);
    archive &make_nvp("TRX4responseDelay", TRX4responseDelay);
    archive &make_nvp("TagPrefix", TagPrefix);
    archive &make_nvp("ReportChokeMethod", ReportChokeMethod);
    archive &make_nvp("ReportDelaySeconds", ReportDelaySeconds);
    archive &make_nvp("TagDelaySeconds", TagDelaySeconds);
  }
};

} // namespace Tagreceiver
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tagreceiver::TRX4ControllerSettings, 1)
