#include "HostlinkLib/controllers/Vx9NetInterfaceSettings.h"

#include <ostream>

namespace Brinewright::Hostlink {

bool Vx9NetInterfaceSettings::operator==(const Vx9NetInterfaceSettings &other) const {
  return hostAddress == other.hostAddress && hostAddressVerb == other.hostAddressVerb &&
         connectTimeoutSec == other.connectTimeoutSec &&
         transactionTimeoutSec == other.transactionTimeoutSec &&
         productIdDirectory == other.productIdDirectory && hostIdVerb == other.hostIdVerb &&
         forwarderMaxAttempts == other.forwarderMaxAttempts;
}

std::ostream &operator<<(std::ostream &stream, const Vx9NetInterfaceSettings &settings) {
  return stream << "hostAddress = " << settings.GetHostAddress()
                << "hostAddressVerb = " << settings.GetHostAddressVerb()
                << " connectTimeoutSec = " << settings.GetConnectTimeoutSec()
                << " transactionTimeoutSec = " << settings.GetTransactionTimeoutSec();
}

} // namespace Brinewright::Hostlink
