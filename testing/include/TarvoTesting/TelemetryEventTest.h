#pragma once

#include "TarvoTesting/NamedBroker.h"

#include "Tidings/TelemetryEventBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace Brinewright::Testing {

// Tests of telemetry events, with one initialised broker for the suite: property values
// travel in CORBA Anys, which need the ORB.
class TelemetryEventTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { named = std::make_unique<NamedBroker>(); }
  static void TearDownTestSuite() { named.reset(); }
  static TarvoFramework::ObjectBroker &Broker() { return named->Get(); }

  // What the event adds to the telemetry base's description.
  static std::string DescribeOwnPart(const Tidings::TelemetryEventBase &event) {
    std::ostringstream base;
    event.TelemetryEventBase::Describe(base);
    std::ostringstream whole;
    event.Describe(whole);
    EXPECT_EQ(whole.str().rfind(base.str(), 0), 0u);
    return whole.str().substr(base.str().size());
  }

private:
  inline static std::unique_ptr<NamedBroker> named;
};

} // namespace Brinewright::Testing
