#pragma once

#include "TarvoTesting/NamedBroker.h"

#include "Tidings/events/TelemetryEventBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace Brinewright::Testing {

// What the event's description adds to the telemetry base's; a failure when it does not
// begin with that.
inline std::string OwnDescription(const Tidings::TelemetryEventBase &event) {
  std::ostringstream base;
  event.TelemetryEventBase::Describe(base);
  const std::string whole = event.Describe();
  EXPECT_EQ(whole.rfind(base.str(), 0), 0u) << whole;
  return whole.substr(base.str().size());
}

// Tests of telemetry events, with one initialised broker for the suite: property values
// travel in CORBA Anys, which need the ORB.
class TelemetryEventTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { named = std::make_unique<NamedBroker>(); }
  static void TearDownTestSuite() { named.reset(); }
  static TarvoFramework::ObjectBroker &Broker() { return named->Get(); }

  static std::string DescribeOwnPart(const Tidings::TelemetryEventBase &event) {
    return OwnDescription(event);
  }

private:
  inline static std::unique_ptr<NamedBroker> named;
};

} // namespace Brinewright::Testing
