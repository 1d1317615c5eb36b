#include "TarvoTesting/TestBroker.h"

#include <gtest/gtest.h>
#include <memory>

namespace Brinewright {
namespace Tidings {
namespace Testing {

namespace {

std::unique_ptr<BrokerWithNaming> shared;

// Stops the shared broker and its omniNames before the process exits, while
// the ORB's own statics are still alive.
class BrokerEnvironment : public ::testing::Environment {
public:
  void TearDown() override { shared.reset(); }
};

const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new BrokerEnvironment);

} // namespace

TarvoFramework::ObjectBroker &TestBroker() {
  if (!shared)
    shared = std::make_unique<BrokerWithNaming>();
  return shared->Broker();
}

} // namespace Testing
} // namespace Tidings
} // namespace Brinewright
