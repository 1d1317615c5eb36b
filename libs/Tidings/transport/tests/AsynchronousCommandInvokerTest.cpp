/*
 * Tests how a command's outcome reaches the caller through a wait object: as results, as a
 * rethrown error or as a time-out. The first fixture serves a scripted commandable and leaves its
 * transceiver uninitialised, so outcomes come from the call itself or from the test completing the
 * wait by hand. The second runs a driver program and an event manager, so outcomes travel back as
 * events. Most tests follow one path: create a wait object, invoke, then await with a limit in
 * seconds.
 */
#include "RecordingLogger.h"
#include "TSTProgram.h"
#include "TarvoTesting/ControllerTestWorld.h"

#include "Tidings/transport/AsynchronousCommandInvoker.h"
#include "Tidings/transport/EventTransceiver.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SystemClocks.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/ScriptedCommandable.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <mutex>
#include <omniORB4/Naming.hh>
#include <regex>
#include <string>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::Testing::ScriptedCommandable;

namespace {

typedef AsynchronousCommandInvoker::InvokeWaitObject WaitObject;

class AsynchronousCommandInvokerTest : public ::testing::Test {
protected:
  // Serves a commandable that answers as told.
  Tarvo::ICommandable_var Serve(ScriptedCommandable::Answer answer) {
    // The raw pointer is kept beside the servant holder so that a test can read the recorded calls
    // afterwards. Serving again replaces both.
    fake = new ScriptedCommandable(answer);
    served = std::make_unique<ActivatedServant>(fake);
    return Tarvo::ICommandable::_narrow(served->Reference());
  }

  static double Now() { return TarvoFramework::GetSystemUpTimeSecondsDouble(); }

  // Declaration order matters from here on: the transceiver is built from the settings, broker and
  // logger, and the invoker from the transceiver. Destruction runs the other way, so the invoker
  // goes before what it refers to.
  TarvoFramework::IObjectBroker &broker = ControllerTestWorld::Get().Broker();
  EventTransceiverSettings settings;
  RecordingLogger logger;
  EventTransceiver transceiver{settings, broker, logger};
  AsynchronousCommandInvoker invoker{broker, transceiver, "tester", "P"};
  ScriptedCommandable *fake = nullptr; // owned by the POA
  std::unique_ptr<ActivatedServant> served;
};

TEST_F(AsynchronousCommandInvokerTest, TransactionIDsNameTheInvokerAndCount) {
  const std::string first = invoker.NextTransID();
  const std::string second = invoker.NextTransID();
  // Prefix, a hexadecimal part and a count, which is 2 for the first ID drawn.
  EXPECT_TRUE(std::regex_match(first, std::regex("P:[0-9A-F]+:2"))) << first;
  // Replacing one character is enough because the count is still a single digit: "P:1F:2" is
  // followed by "P:1F:3".
  EXPECT_EQ(second, first.substr(0, first.size() - 1) + "3");
  // Same requester and prefix, yet the IDs must differ, or one invoker's completion could be taken
  // for another's.
  AsynchronousCommandInvoker other(broker, transceiver, "tester", "P");
  EXPECT_NE(other.NextTransID(), first);
}

TEST_F(AsynchronousCommandInvokerTest, ImmediateAnswerCompletesTheWait) {
  Tarvo::ICommandable_var target = Serve(ScriptedCommandable::AnswerAtOnce);
  auto wait = boost::make_shared<WaitObject>();
  int signalled = 0;
  // Subscribed before Invoke, since an immediate answer may complete the wait before Invoke
  // returns.
  auto connection =
      wait->SubscribeCompletion([&](WaitObject &, const CORBA::Any &, const std::type_info *type,
                                    const std::string &, const std::string &, bool complete) {
        // A null type tells a completion with a result from one with an error.
        EXPECT_EQ(type, nullptr);
        EXPECT_TRUE(complete);
        ++signalled;
      });
  invoker.Invoke("TST --echo x", target.in(), wait);
  const auto results = wait->AwaitCompletion(10);
  ASSERT_EQ(results.size(), 1u);
  const char *text = nullptr;
  ASSERT_TRUE(results.front() >>= text);
  EXPECT_STREQ(text, "done: TST --echo x");
  EXPECT_EQ(signalled, 1);
  ASSERT_EQ(fake->Calls().size(), 1u);
  // A recorded call reads command|requester|transaction ID, so this also shows that the ID sent is
  // the one the wait object holds.
  EXPECT_EQ(fake->Calls()[0], "TST --echo x|tester|" + wait->GetTransactionID());
  EXPECT_EQ(wait->GetTransactionID().substr(wait->GetTransactionID().size() - 2), ":2");

  // Once complete, further completions change nothing and are not announced.
  wait->Complete(CORBA::Any(), true);
  // Neither a late result nor a late error may reach the subscriber: the count stays at 1.
  wait->CompleteWithError(std::runtime_error("late"));
  EXPECT_EQ(signalled, 1);
}

TEST_F(AsynchronousCommandInvokerTest, WithoutAnAnswerTheWaitTimesOut) {
  Tarvo::ICommandable_var target = Serve(ScriptedCommandable::AnswerLater);
  auto wait = boost::make_shared<WaitObject>();
  invoker.InvokeIOR("TST --gate", broker.GetStringizedReference(target.in()), wait);
  const double start = Now();
  // Caught by hand instead of with EXPECT_THROW, so that the message can be checked too.
  try {
    wait->AwaitCompletion(0.5f);
    FAIL() << "no time-out";
  } catch (const AsynchronousCommandInvoker::Timeout &e) {
    EXPECT_STREQ(e.what(),
                 "Wait for asynchronous completion of ICommandable::SendCommand timed out");
  }
  // Slightly less than the 0.5 seconds asked for, to leave room for clock and rounding
  // differences.
  EXPECT_GE(Now() - start, 0.45);
  // A later completion (as from a "CommandComplete" event) would end it.
  CORBA::Any later;
  later <<= "finally";
  // With false the result is added and the wait stays open; with true it is added and the wait
  // ends. That makes two results, and shows that a time-out does not use up the wait object.
  wait->Complete(later, false);
  wait->Complete(later, true);
  EXPECT_EQ(wait->AwaitCompletion(10).size(), 2u);
}

TEST_F(AsynchronousCommandInvokerTest, ErrorCompletesTheWaiter) {
  Tarvo::ICommandable_var target = Serve(ScriptedCommandable::RaiseBadParameter);
  auto wait = boost::make_shared<WaitObject>();
  std::string signalledName;
  auto connection = wait->SubscribeCompletion(
      [&](WaitObject &, const CORBA::Any &, const std::type_info *, const std::string &name,
          const std::string &, bool) { signalledName = name; });
  invoker.Invoke("TST --bad", target.in(), wait);
  // Checked without waiting: the error must have been signalled by the time Invoke returns, and
  // Invoke itself must not throw it.
  EXPECT_EQ(signalledName, "BadParameter");
  const double start = Now();
  try {
    // The limit of 30 seconds is far above the 10 allowed below, so a waiter that merely ran out
    // of time cannot pass for one woken by the error.
    wait->AwaitCompletion(30);
    FAIL() << "the error was not raised";
  } catch (const AsynchronousCommandInvoker::Timeout &) {
    // This handler stands before the one for runtime_error so that a time-out is not mistaken for
    // the rethrown error.
    FAIL() << "the waiter was not woken by the error";
  } catch (const std::runtime_error &e) {
    // The two spaces are expected: the exception's own message, empty here, belongs between them.
    EXPECT_STREQ(e.what(), "Re-throwing BadParameter exception:  (rethrown as runtime_error)");
  }
  EXPECT_LT(Now() - start, 10.0);

  // A local failure is named by its class.
  auto local = boost::make_shared<WaitObject>();
  // No invoker takes part here: the wait object is given a transaction ID and completed directly.
  local->ResetWaitable("t");
  local->CompleteWithError(std::logic_error("broken"));
  try {
    local->AwaitCompletion(30);
    FAIL() << "the error was not raised";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(),
                 "Re-throwing std::logic_error exception: broken (rethrown as runtime_error)");
  }
}

TEST_F(AsynchronousCommandInvokerTest, NotReadyLeavesTheOutcomeOpen) {
  Tarvo::ICommandable_var target = Serve(ScriptedCommandable::RaiseNotReady);
  auto wait = boost::make_shared<WaitObject>();
  invoker.Invoke("TST --echo x", target.in(), wait);
  // The refusal must neither escape from Invoke nor complete the wait, so only the time-out ends
  // it.
  EXPECT_THROW(wait->AwaitCompletion(0.2f), AsynchronousCommandInvoker::Timeout);
}

TEST_F(AsynchronousCommandInvokerTest, UnknownServerNameIsReported) {
  // A name that cannot be resolved throws out of Invoke itself, unlike a command's error, which is
  // raised by AwaitCompletion.
  EXPECT_THROW(invoker.Invoke(std::string("TST --echo x"), std::string("NoSuchProgram"),
                              std::string(""), boost::make_shared<WaitObject>()),
               CosNaming::NamingContext::NotFound);
}

// The invoker of a program that receives events, against the "TST" driver
// program: asynchronous results come back as "CommandComplete" events through
// the event manager stand-in.
class InvokerAgainstDriverTest : public ::testing::Test {
protected:
  // The tie forwards calls to a transceiver it holds by reference and does not own, so it has to
  // be gone before the transceiver is.
  typedef POA_Brinewright::Tarvo::IEventReceiver_tie<EventTransceiver> ReceiverServant;

  void SetUp() override {
    ControllerTestWorld::Get().StartEventManager();
    // Driver and invoker must name the same event manager, or the completion events would never
    // meet their receiver. This is set before either side is initialised.
    for (EventTransceiverSettings *s : {&driverSettings.GetEventTransceiverSettings(), &settings}) {
      s->eventServiceName = Brinewright::Testing::EventManagerProcess::Name();
      s->eventServiceKind = Brinewright::Testing::EventManagerProcess::Kind();
      s->SetEventFilterEnabled(false);
    }
    driver = std::make_unique<TSTProgram>(broker, driverSettings, driverLogger);
    // The servant comes before Initialize because the driver is handed its reference.
    driverServant = std::make_unique<ActivatedServant>(new TSTServant(*driver));
    driver->Initialize(driverServant->Reference(), {});
    target = Tarvo::ICommandable::_narrow(driverServant->Reference());
    receiver = std::make_unique<ActivatedServant>(new ReceiverServant(transceiver));
    invoker.Initialize();
    transceiver.Initialize(receiver->Reference());
  }

  void TearDown() override {
    transceiver.Shutdown();
    // A test that ended early may have left a command waiting at the gate; it is let go before the
    // driver shuts down. The servants are released last, after both sides have stopped.
    driver->controller->OpenGate();
    driver->Shutdown();
    receiver.reset();
    driverServant.reset();
  }

  // The one result of a completed call, as text.
  static std::string OnlyText(const WaitObject::Results &results) {
    // EXPECT lets the function go on, so the empty case is tested again before front() is called.
    EXPECT_EQ(results.size(), 1u);
    const char *text = nullptr;
    if (results.empty() || !(results.front() >>= text))
      return "<no text>";
    // The text belongs to the Any inside results, so it is returned as a copy that outlives them.
    return text;
  }

  TarvoFramework::IObjectBroker &broker = ControllerTestWorld::Get().Broker();
  SensorProgramSettings driverSettings;
  RecordingLogger driverLogger;
  std::unique_ptr<TSTProgram> driver;
  // Declared after the driver its servant refers to, so it is also destroyed before it.
  std::unique_ptr<ActivatedServant> driverServant;
  Tarvo::ICommandable_var target;
  EventTransceiverSettings settings;
  RecordingLogger logger;
  EventTransceiver transceiver{settings, broker, logger};
  std::unique_ptr<ActivatedServant> receiver;
  AsynchronousCommandInvoker invoker{broker, transceiver, "invoker-test", "IT"};
};

TEST_F(InvokerAgainstDriverTest, AsynchronousCommandCompletesThroughItsEvent) {
  auto wait = boost::make_shared<WaitObject>();
  invoker.Invoke("TST --echo later", target.in(), wait);
  const std::string result = OnlyText(wait->AwaitCompletion(10));
  // The log is added to the message because a missing or wrong event shows up there first.
  EXPECT_NE(result.find("value=\"later\""), std::string::npos) << result << logger.Dump();
  EXPECT_EQ(driver->controller->Executed(), std::vector<std::string>{"echo later"});
}

TEST_F(InvokerAgainstDriverTest, UnsuccessfulCommandEndsTheWaitWithItsFailure) {
  for (const char *command : {"TST --fail silent", "TST --unsuccessful"}) {
    auto wait = boost::make_shared<WaitObject>();
    invoker.Invoke(command, target.in(), wait);
    try {
      wait->AwaitCompletion(10);
      // ADD_FAILURE does not return, unlike FAIL, so the second command is still tried.
      ADD_FAILURE() << command << ": a failed command reported as complete";
    } catch (const AsynchronousCommandInvoker::Timeout &) {
      ADD_FAILURE() << command << ": the failure never arrived\n" << logger.Dump();
    } catch (const std::runtime_error &e) {
      // The transaction ID in the message ties the failure to this very command.
      EXPECT_NE(std::string(e.what()).find("Command " + wait->GetTransactionID() + " failed: "),
                std::string::npos)
          << command << ": " << e.what();
    }
  }
}

TEST_F(InvokerAgainstDriverTest, CompletionForAnotherRequesterIsIgnored) {
  auto wait = boost::make_shared<WaitObject>();
  invoker.Invoke("TST --gate", target.in(), wait);
  // Once the command is held at the gate it cannot complete by itself, so whatever ended the wait
  // next would have to be the foreign event.
  ASSERT_TRUE(driver->controller->WaitForGate(10000));
  // Same transaction ID, another caller: not this command's end.
  driver->FireCommandCompleteEvent("not mine", "someone-else", wait->GetTransactionID(), true,
                                   true);
  // The half second is the time the foreign event is given to arrive and wrongly end the wait.
  EXPECT_THROW(wait->AwaitCompletion(0.5f), AsynchronousCommandInvoker::Timeout);
  driver->controller->OpenGate();
  // The same wait object is awaited again after its time-out. Its single result must be the
  // command's own, with nothing kept from the foreign event.
  const std::string result = OnlyText(wait->AwaitCompletion(10));
  EXPECT_EQ(result.find("not mine"), std::string::npos) << result;
}

} // namespace
