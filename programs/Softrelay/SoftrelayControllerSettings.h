#pragma once

#include "SoftrelayMessageManagerSettings.h"

#include "HostlinkLib/shore/ShoreChannelSettings.h"

#include <boost/serialization/access.hpp>

#include <string>

namespace Brinewright {
namespace Softrelay {

// One relay channel's settings: the shore server, the controller's task byte, the session
// timing and its message manager's settings.
class SoftrelayControllerSettings
    : public Hostlink::ShoreChannelSettings<SoftrelayMessageManagerSettings> {
public:
  SoftrelayControllerSettings() : ShoreChannelSettings("localhost") {}

  // The session timing that a settings file or a command sets, checked where it is read:
  // retries, retryRate and timeoutSeconds each from 1, since a 0 (or an empty or unreadable
  // value) sends the session thread round without a pause; sleepTime from 0 (a session kept
  // while its transactions succeed). Throws TarvoFramework::NumberOutOfRange naming the
  // setting; other names pass unchecked.
  static void CheckTiming(const std::string &name, long value);

  void Save(const std::string &fileName) const;
  // Leaves "<file>.upgraded" beside a file that differs from its rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    SerializeElements(archive);
    if constexpr (Archive::is_loading::value)
      CheckLoadedTiming();
  }
  void CheckLoadedTiming() const;
};

} // namespace Softrelay
} // namespace Brinewright
