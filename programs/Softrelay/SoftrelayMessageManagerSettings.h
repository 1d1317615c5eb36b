#pragma once

#include "HostlinkLib/shore/ShoreQueueSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Softrelay {

// The settings of one relay controller's message manager.
class SoftrelayMessageManagerSettings : public Hostlink::ShoreQueueSettings {
public:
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
