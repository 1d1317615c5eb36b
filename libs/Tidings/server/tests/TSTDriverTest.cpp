// The test driver "TST" as a whole program object: requests through the ORB,
// results in the instrument programs' byte form, failures as IDL exceptions,
// and asynchronous results as "CommandComplete" events at the event manager.

#include "RecordingLogger.h"
#include "TSTProgram.h"
#include "TarvoTesting/ControllerTestWorld.h"

#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/server/SensorProgramSettings.h"

#include "TarvoTesting/EventManagerFixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::Testing::EventManagerProcess;
using Brinewright::Testing::EventRecorder;

namespace {

// Each test starts with a program that is built and served but not initialized. The tests call
// Initialize themselves, which leaves room to check what a caller sees before a controller exists.
class TSTDriverTest : public ::testing::Test {
protected:
  void SetUp() override {
    world.StartEventManager();
    EventTransceiverSettings &transport = settings.GetEventTransceiverSettings();
    transport.eventServiceName = EventManagerProcess::Name();
    transport.eventServiceKind = EventManagerProcess::Kind();
    // With the filter off, no event is dropped by name or type on the receiving side.
    transport.SetEventFilterEnabled(false);
    program = std::make_unique<TSTProgram>(world.Broker(), settings, logger);
    // A tie built from a reference does not own its target: program stays with the fixture and
    // must outlive served.
    served = std::make_unique<ActivatedServant>(new TSTServant(*program));
    sensor = Tarvo::ISensorWithEvents::_narrow(served->Reference());
    recorder = std::make_unique<EventRecorder>(world.Broker().ORB().in(), "tst-recorder");
  }

  // The controller exists only once Initialize has run, so a test that stopped earlier skips
  // Shutdown. The servant goes last because it still refers to the program.
  void TearDown() override {
    recorder.reset();
    if (program->controller)
      program->Shutdown();
    served.reset();
  }

  // Inserting a const char pointer stores a copy as an IDL string, so the Any does not depend on
  // the argument's lifetime.
  static CORBA::Any Text(const std::string &text) {
    CORBA::Any any;
    any <<= text.c_str();
    return any;
  }

  // The result of a call, which comes as an array of octets.
  std::string Call(const std::string &text, const std::string &requester = "",
                   const std::string &transactionID = "") {
    // If SendCommand throws, the exception leaves Call before result is read; the failure tests
    // rely on that.
    CORBA::Any_var result;
    sensor->SendCommand(Text(text), requester.c_str(), transactionID.c_str(), result.out());
    std::vector<unsigned char> bytes;
    world.Broker().AnyToCppVector(bytes, result.in());
    return std::string(bytes.begin(), bytes.end());
  }

  ControllerTestWorld &world = ControllerTestWorld::Get();
  // Settings and logger are declared before program, which receives them by reference, so they are
  // destroyed after it.
  SensorProgramSettings settings;
  RecordingLogger logger;
  std::unique_ptr<TSTProgram> program;
  std::unique_ptr<ActivatedServant> served;
  Tarvo::ISensorWithEvents_var sensor;
  std::unique_ptr<EventRecorder> recorder;
};

TEST_F(TSTDriverTest, BlockingCallReturnsTheText) {
  program->Initialize(served->Reference(), {});
  const std::string result = Call("TST --echo hello");
  EXPECT_NE(result.find("value=\"hello\""), std::string::npos) << result;
  // The controller records the command without the "TST" prefix and the dashes: "TST --echo hello"
  // becomes "echo hello".
  EXPECT_EQ(program->controller->Executed(), std::vector<std::string>{"echo hello"});
}

TEST_F(TSTDriverTest, AsynchronousCallCompletesWithACommandCompleteEvent) {
  program->Initialize(served->Reference(), {});
  // With a requester and a transaction ID the call does not wait: it ends in
  // WillCompleteAsynchronously, and the result travels from the controller's completion signal
  // through FireCommandCompleteEvent to the recorder.
  EXPECT_THROW(Call("TST --echo later", "shore", "tx-17"), Tarvo::WillCompleteAsynchronously);
  auto isCompletion = [](const CosNotification::StructuredEvent &e) {
    return std::string(e.header.fixed_header.event_name.in()) == "CommandComplete";
  };
  // The event arrives some time after the call, and other events may come with it, so the
  // predicate searches all of them. ASSERT stops the test here, since the loop below would check
  // nothing without a completion.
  ASSERT_TRUE(recorder->WaitFor([&](const std::vector<CosNotification::StructuredEvent> &events) {
    for (const auto &e : events)
      if (isCompletion(e))
        return true;
    return false;
  })) << logger.Dump();
  for (const auto &e : recorder->Events()) {
    if (!isCompletion(e))
      continue;
    SendCommandCompleteEvent completion(world.Broker());
    completion.InitFromStructuredEvent(e);
    EXPECT_EQ(completion.Requester(), "shore");
    EXPECT_EQ(completion.TransactionID(), "tx-17");
    EXPECT_TRUE(completion.Complete());
    EXPECT_TRUE(completion.Successful());
    EXPECT_NE(completion.ResultVariantString().find("value=\"later\""), std::string::npos);
  }
}

TEST_F(TSTDriverTest, FailuresReachTheCallerAsIDLExceptions) {
  CORBA::Any_var result;
  // No controller yet.
  try {
    // This step has to precede Initialize, which creates the controller.
    sensor->SendCommand(Text("TST --echo x"), "", "", result.out());
    FAIL() << "accepted without a controller";
  } catch (const Tarvo::NotReady &e) {
    EXPECT_STREQ(e.message.in(), "The controller object has not been instantiated");
  }
  program->Initialize(served->Reference(), {});

  // Call wraps its argument as a string, so the wrong type has to go to the sensor directly.
  CORBA::Any number;
  number <<= CORBA::Long(7);
  try {
    sensor->SendCommand(number, "", "", result.out());
    FAIL() << "a number accepted as command";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "Incoming command type is not a string");
  }
  try {
    Call("TST --nonsense");
    FAIL() << "parse failure accepted";
  } catch (const Tarvo::BadParameter &e) {
    EXPECT_STREQ(e.parameterName.in(), "command");
    EXPECT_STREQ(e.message.in(), "TST: unknown verb '--nonsense'");
  }
  // A command that parses but fails gives CommFailure with its own text, unlike the parse failure
  // above, which is blamed on the parameter.
  try {
    Call("TST --fail silent");
    FAIL() << "failure reported as success";
  } catch (const Tarvo::CommFailure &e) {
    EXPECT_STREQ(e.message.in(), "silent");
  }
  // An aborted command reaches a blocking caller as NotReady with the abort text.
  try {
    Call("TST --throw boom");
    FAIL() << "failure reported as success";
  } catch (const Tarvo::NotReady &e) {
    EXPECT_STREQ(e.message.in(), "Caught std::runtime_error (boom)");
  }

  // Only the controller is shut down, so the servant still accepts the call and the message names
  // the controller type instead of reporting a missing one. TearDown later shuts the same
  // controller down a second time.
  program->controller->Shutdown();
  try {
    Call("TST --echo late");
    FAIL() << "accepted after Shutdown";
  } catch (const Tarvo::NotReady &e) {
    EXPECT_EQ(std::string(e.message.in()),
              "Not initialized (" + SensorControllerTypeName(typeid(TSTController)) + ")");
  }
}

} // namespace
