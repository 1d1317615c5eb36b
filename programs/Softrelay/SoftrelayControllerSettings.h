#pragma once

#include "SoftrelayMessageManagerSettings.h"

#include "HostlinkLib/ShoreChannelSettings.h"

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

  void Save(const std::string &fileName) const;
  // Leaves "<file>.upgraded" beside a file that differs from its rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    SerializeElements(archive);
  }
};

} // namespace Softrelay
} // namespace Brinewright
