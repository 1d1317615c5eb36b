#pragma once

#include "TarvoFramework/BwtTarvoObjectBroker.h"

namespace Brinewright {
namespace Shorecomm {
namespace Testing {

// Events carry their bytes in CORBA Anys, which need the ORB: one broker for
// the whole test binary, started on first use, which starts its ORB once.
TarvoFramework::ObjectBroker &SharedBroker();

} // namespace Testing
} // namespace Shorecomm
} // namespace Brinewright
