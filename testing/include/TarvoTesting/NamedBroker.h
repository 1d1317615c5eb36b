#pragma once

#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

namespace Brinewright::Testing {

// An initialised client broker with its own omniNames, for tests of events:
// property values travel in CORBA Anys, which need the ORB. Make one per test
// suite; the ORB starts once per process.
class NamedBroker {
public:
  NamedBroker() : naming_(tmp_.File("omniNames")), args_(naming_.OrbArgs()) {
    char **argv = args_.argv();
    broker_.Initialize(args_.argc(), argv);
  }
  ~NamedBroker() { broker_.Shutdown(true); }
  NamedBroker(const NamedBroker &) = delete;
  NamedBroker &operator=(const NamedBroker &) = delete;

  TarvoFramework::ObjectBroker &Get() { return broker_; }

private:
  TempDir tmp_;
  NamingService naming_;
  ArgV args_;
  TarvoFramework::ObjectBroker broker_{false};
};

} // namespace Brinewright::Testing
