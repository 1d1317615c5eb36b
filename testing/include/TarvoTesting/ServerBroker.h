#pragma once

#include "TarvoTesting/NamingService.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

namespace Brinewright::Testing {

// Initialises a server-role broker with the ORB arguments and activates its root POA: the ORB
// then serves the test's servants on its own threads, with no thread handed to the broker.
inline void InitializeServing(TarvoFramework::ObjectBroker &broker, ArgV &args) {
  char **argv = args.argv();
  broker.Initialize(args.argc(), argv);
  auto poa = broker.GetRootInstance<PortableServer::POA_var, PortableServer::POA>("RootPOA");
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
}

} // namespace Brinewright::Testing
