#pragma once

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/NamedBroker.h"

namespace Brinewright {
namespace Tidings {
namespace Testing {

// An initialised client-role object broker with its own omniNames in a
// temporary directory: what vector property values need of the ORB.
class BrokerWithNaming : public Brinewright::Testing::NamedBroker {
public:
  TarvoFramework::ObjectBroker &Broker() { return Get(); }
};

// The test process's broker, started on first use (tests of scalars never
// start the ORB) and stopped after the last test. The ORB is initialised once
// per process.
TarvoFramework::ObjectBroker &TestBroker();

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
