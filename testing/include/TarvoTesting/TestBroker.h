#pragma once

#include "TarvoFramework/BwtTarvoObjectBroker.h"

#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

namespace Brinewright {
namespace Tidings {
namespace Testing {

// An initialised client-role object broker with its own omniNames in a
// temporary directory: what vector property values need of the ORB.
class BrokerWithNaming {
public:
  BrokerWithNaming();
  ~BrokerWithNaming();
  TarvoFramework::ObjectBroker &Broker() { return broker; }

private:
  Brinewright::Testing::TempDir tmp;
  Brinewright::Testing::NamingService naming;
  Brinewright::Testing::ArgV args;
  TarvoFramework::ObjectBroker broker;
};

// The test process's broker, started on first use (tests of scalars never
// start the ORB) and stopped after the last test. The ORB is initialised once
// per process.
TarvoFramework::IObjectBroker &TestBroker();

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
