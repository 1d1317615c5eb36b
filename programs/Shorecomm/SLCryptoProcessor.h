#pragma once

#include "HostlinkLib/codec/RelayFraming.h"
#include "HostlinkLib/shore/SecureChannel.h"

namespace Brinewright {
namespace Shorecomm {

// The secure channel of one shore channel (the shared secure channel, its log lines
// marked as this program's).
class SLCryptoProcessor : public Hostlink::SecureChannel {
public:
  explicit SLCryptoProcessor(TarvoFramework::Logger &logger)
      : Hostlink::SecureChannel(logger, "SLCryptoProcessor ", true) {}

  // The 9-byte acknowledgement of a command: type, the command's transaction field, two
  // zeros and the CRC.
  static TarvoFramework::ByteArray Acknowledgement(unsigned char type,
                                                   const TarvoFramework::ByteArray &command) {
    return Hostlink::SecureCommandReply(type, command);
  }
};

} // namespace Shorecomm
} // namespace Brinewright
