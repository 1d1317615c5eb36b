#pragma once

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

#include <memory>
#include <string>

namespace Brinewright {
namespace Tidings {
namespace Testing {

// The test process's server-role broker with its own omniNames, started on
// first use (tests without the ORB never start it) and stopped after the last
// test; the ORB is initialised once per process. The event manager stand-in
// starts when a test first asks for it.
class ControllerTestWorld {
public:
  static ControllerTestWorld &Get();

  ControllerTestWorld();
  ~ControllerTestWorld();

  TarvoFramework::ObjectBroker &Broker() { return broker; }
  void StartEventManager();
  const Brinewright::Testing::NamingService &Naming() const { return naming; }

private:
  Brinewright::Testing::TempDir tmp;
  Brinewright::Testing::NamingService naming;
  Brinewright::Testing::ArgV args;
  TarvoFramework::ObjectBroker broker;
  std::unique_ptr<Brinewright::Testing::EventManagerProcess> events;
};

// A servant activated for the scope of a test; the POA owns it.
class ActivatedServant {
public:
  explicit ActivatedServant(PortableServer::ServantBase *servant);
  ~ActivatedServant();
  ActivatedServant(const ActivatedServant &) = delete;
  ActivatedServant &operator=(const ActivatedServant &) = delete;
  CORBA::Object_ptr Reference() const { return reference.in(); }

private:
  PortableServer::ServantBase *servant;
  CORBA::Object_var reference;
};

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
