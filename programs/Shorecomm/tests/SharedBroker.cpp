#include "SharedBroker.h"

#include "TarvoTesting/NamedBroker.h"

#include <gtest/gtest.h>
#include <memory>

namespace Brinewright {
namespace Shorecomm {
namespace Testing {

namespace {

std::unique_ptr<Brinewright::Testing::NamedBroker> sharedBroker;

// The ORB is shut down after the last test, before the process ends.
class BrokerEnvironment : public ::testing::Environment {
public:
  void TearDown() override { sharedBroker.reset(); }
};
const ::testing::Environment *const brokerEnvironment =
    ::testing::AddGlobalTestEnvironment(new BrokerEnvironment);

} // namespace

TarvoFramework::ObjectBroker &SharedBroker() {
  if (!sharedBroker)
    sharedBroker = std::make_unique<Brinewright::Testing::NamedBroker>();
  return sharedBroker->Get();
}

} // namespace Testing
} // namespace Shorecomm
} // namespace Brinewright
