#pragma once

#include "HostlinkLib/shore/SecureChannel.h"

namespace Brinewright {
namespace Softrelay {

// The relay program's secure channel: the shared one, over the outside encryption
// library's CryptoProcessor.
class SoftrelayCryptoProcessor : public Hostlink::SecureChannel {
public:
  explicit SoftrelayCryptoProcessor(TarvoFramework::Logger &logger)
      : Hostlink::SecureChannel(logger, "") {}
};

} // namespace Softrelay
} // namespace Brinewright
