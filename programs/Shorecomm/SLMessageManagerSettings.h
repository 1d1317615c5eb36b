#pragma once

#include "HostlinkLib/shore/ShoreQueueSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <string>

namespace Brinewright {
namespace Shorecomm {

// The settings of one channel's message manager: the interrupt answers of
// HandleOutgoingMessage, the telemetry time-out, the framing's protocol
// revision and the file that keeps the outgoing queue across restarts.
class SLMessageManagerSettings : public Hostlink::ShoreQueueSettings {
public:
  void Save(const std::string &path, bool withMD5) const;
  // With checkMD5, a file that fails its digest check leaves the record as it is.
  void Load(const std::string &path, bool checkMD5);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    SerializeElements(archive);
  }
};

} // namespace Shorecomm
} // namespace Brinewright
