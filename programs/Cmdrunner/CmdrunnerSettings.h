#pragma once

#include "HostlinkLib/slave/PayloadAddressableMessageServiceSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Cmdrunner {

// The command client's settings file "Cmdrunner-config.xml". The element order is the
// file format; the program reads the fields directly.
class CmdrunnerSettings {
public:
  CmdrunnerSettings();

  // Reads the file (an empty one is filled with the defaults first) and leaves
  // "<file>.upgraded" beside a file that differs from this rendering.
  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

  std::string serverBaseName = "Cmdrunner";
  std::string serverType;                 // carried in the file only
  unsigned int maxCommandSize = 67108864; // carried in the file only
  Tidings::EventSettings commandCompleteEvent{"CommandComplete", "SendCommandCompleteEvent",
                                              "Brinewright-Pelm"};
  Tidings::EventTransceiverSettings etSettings;
  // The remote mode is on when this event and the lock file are both set.
  Tidings::EventSettings transmitRemoteCommandEvent;
  std::string semaphoreFileName;
  Tidings::RegistrarClientSettings rcSettings;
  Hostlink::PayloadAddressableMessageServiceSettings pamssSettings;
  // How long a command may take, its SendCommand call and, for one that completes later,
  // its last completion event, before the client gives up on it. Longer
  // than the longest command any program of the system answers synchronously (a hydrophone
  // link request may take up to ten minutes); the option "--calltimeout=" overrides it.
  unsigned int commandCallTimeoutSeconds = 660;

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serverBaseName", serverBaseName);
    archive &make_nvp("serverType", serverType);
    archive &make_nvp("maxCommandSize", maxCommandSize);
    archive &make_nvp("commandCompleteEvent", commandCompleteEvent);
    archive &make_nvp("etSettings", etSettings);
    // Files of version 1 predate the remote mode.
    if (version < 2)
      return;
    archive &make_nvp("transmitRemoteCommandEvent", transmitRemoteCommandEvent);
    archive &make_nvp("semaphoreFileName", semaphoreFileName);
    archive &make_nvp("rcSettings", rcSettings);
    archive &make_nvp("pamssSettings", pamssSettings);
    // Files of version 2 predate the call time limit and keep its default.
    if (version < 3)
      return;
    archive &make_nvp("commandCallTimeoutSeconds", commandCallTimeoutSeconds);
  }
};

} // namespace Cmdrunner
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Cmdrunner::CmdrunnerSettings, 3)
