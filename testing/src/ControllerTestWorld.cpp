/*
 * Keeps one world per test process, made on first use: a naming service in a temporary directory,
 * a serving broker and, on request, an event manager. Servants are activated on that broker for
 * the life of an ActivatedServant.
 */
#include "TarvoTesting/ControllerTestWorld.h"
#include "TarvoTesting/ServerBroker.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace Brinewright {
namespace Tidings {
namespace Testing {

namespace {

std::unique_ptr<ControllerTestWorld> world;

// Ends the world while the ORB's own statics are still alive.
class WorldEnvironment : public ::testing::Environment {
public:
  void TearDown() override { world.reset(); }
};
// Registered during static initialisation, before the tests run; gtest owns the object and calls
// TearDown after the last test.
const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new WorldEnvironment);

} // namespace

// If the constructor throws, world stays null and the next call tries again.
ControllerTestWorld &ControllerTestWorld::Get() {
  if (!world) {
    try {
      world = std::make_unique<ControllerTestWorld>();
    } catch (CORBA::Exception &e) {
      // gtest shows only std::exception texts.
      throw std::runtime_error("Starting the test world: " +
                               TarvoFramework::DecodeCORBAException(e));
    }
  }
  return *world;
}

ControllerTestWorld::ControllerTestWorld()
    : naming(tmp.File("omniNames")), args(naming.ServerOrbArgs()), broker(true) {
  Brinewright::Testing::InitializeServing(broker, args);
}

ControllerTestWorld::~ControllerTestWorld() {
  // The event manager goes first, while the broker still runs; the naming service, a member,
  // outlasts this body.
  events.reset();
  broker.Shutdown(true);
}

// Further calls keep the event manager already started.
void ControllerTestWorld::StartEventManager() {
  if (!events)
    events =
        std::make_unique<Brinewright::Testing::EventManagerProcess>(naming, tmp.File("events"));
}

// Takes over the caller's reference to the servant, which must not be released again.
ActivatedServant::ActivatedServant(PortableServer::ServantBase *servant) : servant(servant) {
  reference = ControllerTestWorld::Get().Broker().ActivateInstance(servant);
  servant->_remove_ref(); // the POA holds it now
}

// Must run before the world is torn down, as Get would otherwise start a new one.
ActivatedServant::~ActivatedServant() {
  ControllerTestWorld::Get().Broker().DeactivateInstance(servant);
}

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
