/*
 * Starts a naming service and then a broker on its ORB arguments; the destructor shuts the broker
 * down before the members are destroyed.
 */
#include "TarvoTesting/TestBroker.h"

namespace Brinewright {
namespace Tidings {
namespace Testing {

BrokerWithNaming::BrokerWithNaming()
    : naming(tmp.File("omniNames")), args(naming.OrbArgs()), broker(false) {
  int argc = args.argc();
  char **argv = args.argv();
  broker.Initialize(argc, argv);
}

BrokerWithNaming::~BrokerWithNaming() {
  broker.Shutdown(true);
}

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
