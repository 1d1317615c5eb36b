/*
 * Runs a controller with its worker thread, from the request to the answer. A request goes in
 * through Send and is parsed and queued, and the worker executes it. The outcome goes back to a
 * blocking caller as a return value or exception, and to an asynchronous one through the
 * command-complete signals, which the fixture collects. Initialize has to come before the first
 * request. Tests that need a busy worker send "TST --gate", wait until it is being executed and
 * release it with OpenGate.
 */
#include "RecordingLogger.h"
#include "TSTController.h"

#include "Tidings/server/SensorProgram.h"
#include "Tidings/server/SensorProgramSettings.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::Testing::WaitUntil;
using TarvoFramework::Logger;
using X = SensorControllerExceptions;

namespace {

// One command-complete announcement.
struct Completion {
  std::string requester;
  std::string transactionID;
  std::string result;
  bool success;
};

// Collects the announcements of one controller. Broker and logger are declared ahead of the
// controller, so they exist before it and outlive it.
class SensorControllerTest : public ::testing::Test {
protected:
  // Subscribes before any test calls Initialize, so no announcement can be missed. Both forms of
  // the signal are taken; the one without the success flag is only counted.
  void SetUp() override {
    connection = controller.SubscribeCommandComplete2(
        [this](const CommandID &id, const std::string &result, bool success) {
          // The announcement arrives on another thread than the one that reads the list.
          std::lock_guard<std::mutex> guard(mutex);
          completions.push_back({id.GetRequester(), id.GetTransactionID(), result, success});
        });
    plainConnection = controller.SubscribeCommandComplete(
        [this](const CommandID &, const std::string &) { ++plainCompletions; });
  }

  // Returns a copy made under the lock, so a test can index it while further announcements arrive.
  std::vector<Completion> Completions() {
    std::lock_guard<std::mutex> guard(mutex);
    return completions;
  }
  // Waits for at least this many; a test that needs the exact number has to check it itself.
  bool WaitForCompletions(std::size_t count) {
    return WaitUntil([&] { return Completions().size() >= count; });
  }

  // Sends an asynchronous request, which must be accepted.
  void SendAsync(const std::string &text, const std::string &transactionID) {
    // Acceptance is itself reported by an exception. The requester is fixed, so the transaction ID
    // must not be empty, or the request would block.
    EXPECT_THROW(controller.Send(text, "X", transactionID), X::ReturnsAsynchronously) << text;
  }

  // Builds the class name with the same function as the expected messages need, so no test spells
  // it out.
  std::string TypeName() const { return SensorControllerTypeName(typeid(controller)); }

  TarvoFramework::ObjectBroker broker{false};
  RecordingLogger logger;
  // The two empty arguments mean that this controller gets no GPS or shutdown subscriber.
  TSTController controller{broker, logger, {}, {}};
  TarvoFramework::SignalConnection connection;
  TarvoFramework::SignalConnection plainConnection;
  std::mutex mutex;
  std::vector<Completion> completions;
  // Atomic, as the callback counts on one thread while the test reads on another.
  std::atomic<int> plainCompletions{0};
};

// An identity with one part missing makes the caller wait and get its result as the return value.
TEST_F(SensorControllerTest, BlockingRequestReturnsItsTextAndAnnouncesNothing) {
  controller.Initialize();
  const std::string result = controller.Send("TST --echo hello");
  EXPECT_NE(result.find("hello"), std::string::npos) << result;
  EXPECT_NE(result.find("TST --echo hello"), std::string::npos) << result; // the command name
  // Either part of the identity missing still blocks.
  EXPECT_NE(controller.Send("TST --echo a", "X", "").find('a'), std::string::npos);
  EXPECT_NE(controller.Send("TST --echo b", "", "42").find('b'), std::string::npos);
  // Shut down before checking that nothing was announced, so that a late announcement would still
  // be counted.
  controller.Shutdown();
  EXPECT_TRUE(Completions().empty());
  EXPECT_EQ(plainCompletions, 0);
}

// The result cannot be returned, so it has to be matched to its request by requester and
// transaction ID.
TEST_F(SensorControllerTest, AsynchronousRequestAnnouncesItsResultWithItsIdentity) {
  controller.Initialize();
  try {
    controller.Send("TST --echo later", "X", "42");
    FAIL() << "the request did not return asynchronously";
  } catch (const X::ReturnsAsynchronously &e) {
    EXPECT_STREQ(e.what(), "Command will return asynchronously");
  }
  ASSERT_TRUE(WaitForCompletions(1));
  const Completion c = Completions()[0];
  EXPECT_EQ(c.requester, "X");
  EXPECT_EQ(c.transactionID, "42");
  EXPECT_TRUE(c.success);
  EXPECT_NE(c.result.find("later"), std::string::npos) << c.result;
  // Waited for separately: the first subscriber having been told does not mean that the second
  // already has.
  EXPECT_TRUE(WaitUntil([&] { return plainCompletions == 1; }));
}

// Three ways to fail: a failure the command records, an exception out of Execute, and a command
// that reports no success. The last request shows that none of them ends the worker.
TEST_F(SensorControllerTest, AsynchronousFailuresAreAnnouncedUnsuccessful) {
  controller.Initialize();
  SendAsync("TST --fail silent", "1");
  SendAsync("TST --throw boom", "2");
  SendAsync("TST --unsuccessful", "3");
  SendAsync("TST --echo still-running", "4");
  ASSERT_TRUE(WaitForCompletions(4));
  // Indexing by position relies on commands being run and announced in the order they were sent.
  const auto c = Completions();
  // A recorded failure: the formatter's text, which carries the error.
  EXPECT_FALSE(c[0].success);
  EXPECT_NE(c[0].result.find("silent"), std::string::npos) << c[0].result;
  // An Execute that raises still completes, with the error text.
  EXPECT_EQ(c[1].transactionID, "2");
  EXPECT_FALSE(c[1].success);
  EXPECT_EQ(c[1].result, "Caught std::runtime_error (boom)");
  // The command's own success flag.
  EXPECT_FALSE(c[2].success);
  // The worker keeps running after failures.
  EXPECT_TRUE(c[3].success);
}

// An exception out of Execute reaches a waiting caller as Aborted, with the same text that an
// asynchronous caller gets as its result. A recorded failure keeps its own class.
TEST_F(SensorControllerTest, BlockingCallerLearnsOfARaisingExecute) {
  controller.Initialize();
  try {
    controller.Send("TST --throw boom");
    FAIL() << "failure reported as success";
  } catch (const X::Aborted &e) {
    EXPECT_STREQ(e.what(), "Caught std::runtime_error (boom)");
  }
  EXPECT_THROW(controller.Send("TST --fail silent"), X::CommFailure);
}

TEST_F(SensorControllerTest, TextIsSplitIntoLines) {
  controller.Initialize();
  // One line with blanks and a trailing line end reaches ParseCommand untouched.
  controller.Send("  TST --echo one  \n");
  // CR LF separates two commands; the empty piece between them is skipped.
  controller.Send("TST --echo a\r\nTST --echo b");
  // A single line keeps its blanks and its line end, while the pieces of a split text come without
  // theirs.
  EXPECT_EQ(controller.ParsedTexts(),
            (std::vector<std::string>{"  TST --echo one  \n", "TST --echo a", "TST --echo b"}));
  EXPECT_EQ(controller.Executed(), (std::vector<std::string>{"echo one", "echo a", "echo b"}));
}

// All of the text is parsed before anything is queued, so a bad second line also keeps a good
// first one from running.
TEST_F(SensorControllerTest, UnparsableTextIsRejected) {
  controller.Initialize();
  try {
    controller.Send(" \r\n ");
    FAIL() << "blank text accepted";
  } catch (const std::invalid_argument &e) {
    // The message repeats the text exactly as sent, with its line ends.
    EXPECT_EQ(std::string(e.what()), TypeName() + "::Parse: unrecognized command:  \r\n ");
  }
  EXPECT_THROW(controller.Send("TST --what"), std::invalid_argument);
  EXPECT_THROW(controller.Send("TST --echo a\nOTHER thing"), std::invalid_argument);
  EXPECT_TRUE(controller.Executed().empty());
}

// A controller refuses requests with the same message before Initialize and after Shutdown.
TEST_F(SensorControllerTest, LifecycleAndNotReady) {
  const std::string notInitialized = "Not initialized (" + TypeName() + ")";
  try {
    controller.Send("TST --echo early");
    FAIL() << "accepted before Initialize";
  } catch (const X::NotReady &e) {
    EXPECT_EQ(std::string(e.what()), notInitialized);
  }
  EXPECT_FALSE(controller.Initialized());
  controller.Initialize();
  EXPECT_TRUE(controller.Initialized());
  try {
    // Refused with an exception, not ignored as a second Shutdown is.
    controller.Initialize();
    FAIL() << "second Initialize accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()),
              "Unexpected call to " + TypeName() + "::Initialize when already initialized");
  }
  controller.Shutdown();
  controller.Shutdown(); // does nothing
  EXPECT_FALSE(controller.Initialized());
  try {
    // Although its identity is complete, this request gets NotReady and not the asynchronous
    // answer, so nobody waits for an announcement that will not come.
    controller.Send("TST --echo late", "X", "1");
    FAIL() << "accepted after Shutdown";
  } catch (const X::NotReady &e) {
    EXPECT_EQ(std::string(e.what()), notInitialized);
  }
}

// Asynchronous commands have no caller to release, so Shutdown lets them run to the end. Blocking
// ones are treated differently, as the next test shows.
TEST_F(SensorControllerTest, ShutdownDrainsTheQueue) {
  controller.Initialize();
  SendAsync("TST --gate", "0"); // holds the worker
  // From here the worker is held, so the five requests that follow pile up in the queue.
  ASSERT_TRUE(controller.WaitForGate(10000));
  for (int i = 1; i <= 5; ++i)
    SendAsync("TST --echo " + std::to_string(i), std::to_string(i));
  // Shutdown waits for the worker, which is held at the gate, so the gate has to be opened from
  // another thread.
  std::thread opener([&] { controller.OpenGate(); });
  controller.Shutdown();
  opener.join();
  // Every command queued before Shutdown ran and was announced before it returned.
  const auto c = Completions();
  // No waiting is needed: Shutdown has returned, so all six announcements, 0 to 5, must be there
  // already.
  ASSERT_EQ(c.size(), 6u);
  for (int i = 0; i <= 5; ++i)
    EXPECT_EQ(c[i].transactionID, std::to_string(i));
}

// Shutdown releases the blocking callers queued behind a stalled instrument:
// they are told NotReady and their commands never run. The caller of the
// command already running gets its result once the instrument answers.
TEST_F(SensorControllerTest, ShutdownReleasesQueuedCallersAndDropsTheirCommands) {
  controller.Initialize();
  // A blocking Send needs a thread of its own, or the test could not go on to open the gate.
  auto stalled = std::async(std::launch::async, [&] { return controller.Send("TST --gate"); });
  ASSERT_TRUE(controller.WaitForGate(10000));
  auto queued =
      std::async(std::launch::async, [&] { return controller.Send("TST --echo behind"); });
  // The running command is not counted, so 1 means that the second request is queued. Stopping
  // earlier could refuse it as not initialized instead.
  ASSERT_TRUE(WaitUntil([&] { return controller.QueuedCommands() == 1; }));
  // On its own thread, as it cannot finish while the gate is closed.
  std::thread stopper([&] { controller.Shutdown(); });
  // The gate is still closed here, so the release does not depend on the running command.
  ASSERT_EQ(queued.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  try {
    queued.get();
    ADD_FAILURE() << "a released caller got a result";
  } catch (const X::NotReady &e) {
    EXPECT_EQ(std::string(e.what()), "Shut down before the command ran (" + TypeName() + ")");
  }
  // Only now can the running command end, and with it the Shutdown on the other thread.
  controller.OpenGate();
  ASSERT_EQ(stalled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NO_THROW(stalled.get());
  stopper.join();
  EXPECT_EQ(controller.Executed(), std::vector<std::string>{"gate"});
  EXPECT_FALSE(controller.Initialized());
}

// The program's stop answers a blocking caller whose command has not started at once, as a
// failure, and its command never runs; the caller of the command that runs gets its result.
TEST_F(SensorControllerTest, TheStopReleasesCallersOfCommandsNotStarted) {
  controller.Initialize();
  auto running = std::async(std::launch::async, [&] { return controller.Send("TST --gate"); });
  ASSERT_TRUE(controller.WaitForGate(10000));
  auto queued =
      std::async(std::launch::async, [&] { return controller.Send("TST --echo behind"); });
  ASSERT_TRUE(WaitUntil([&] { return controller.QueuedCommands() == 1; }));
  // Called on this thread with the gate closed, so it must return without waiting for the running
  // command.
  broker.BeginStop(TarvoFramework::ObjectBroker::StopClock::now() + std::chrono::seconds(30));
  ASSERT_EQ(queued.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  try {
    queued.get();
    ADD_FAILURE() << "a caller released by the stop got a result";
  } catch (const X::NotReady &e) {
    // Differs from the message after Shutdown, so a caller can tell which of the two released it.
    EXPECT_EQ(std::string(e.what()),
              "The program is stopping: the command will not run (" + TypeName() + ")");
  }
  controller.OpenGate();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NO_THROW(running.get());
  // Once Shutdown has returned, the list is final, and the released command is not in it.
  controller.Shutdown();
  EXPECT_EQ(controller.Executed(), std::vector<std::string>{"gate"});
}

// Eight callers share one queue, and a result handed to the wrong caller would carry another
// caller's word.
TEST_F(SensorControllerTest, ConcurrentBlockingCallersEachGetTheirOwnResult) {
  controller.Initialize();
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Unique for each thread and round: thread 3 in round 12 sends "w3x12y".
        const std::string word = "w" + std::to_string(t) + "x" + std::to_string(i) + "y";
        const std::string result = controller.Send("TST --echo " + word);
        // The quotes make it match the whole value and not part of a longer one.
        if (result.find("value=\"" + word + "\"") == std::string::npos)
          ++wrong;
      }
    });
  for (auto &caller : callers)
    caller.join();
  EXPECT_EQ(wrong, 0);
  // 8 callers with 20 requests each: every request ran once.
  EXPECT_EQ(controller.Executed().size(), 160u);
}

// A request is traced on entry and on exit even when it is refused, as the first one here is, sent
// before Initialize.
TEST_F(SensorControllerTest, TraceLinesFrameEachRequestAndCommand) {
  EXPECT_THROW(controller.Send("TST --echo early", "X", ""), X::NotReady);
  controller.Initialize();
  SendAsync("TST --echo traced", "9");
  ASSERT_TRUE(WaitForCompletions(1));
  // The worker may still be writing its exit line when the announcement arrives; after Shutdown
  // the log is complete.
  controller.Shutdown();
  const auto debug = logger.Lines(Logger::LT_DEBUG);
  auto has = [&](const std::string &text) {
    for (const auto &line : debug)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(has("Entering SendCommand command='TST --echo early' requester='X' "
                  "transactionID=''"))
      << logger.Dump();
  EXPECT_TRUE(has("Exiting SendCommand command='TST --echo early' requester='X' "
                  "transactionID='': NotReady(Not initialized)"));
  // The names come from typeid, so the test does not depend on how a class name is printed.
  const std::string asyncName = SensorControllerTypeName(typeid(X::ReturnsAsynchronously));
  const std::string echoName = SensorControllerTypeName(typeid(TSTEchoCommand));
  EXPECT_TRUE(has("Exiting SendCommand command='TST --echo traced' requester='X' "
                  "transactionID='9': Caught " +
                  asyncName + "(Command will return asynchronously)"));
  EXPECT_TRUE(has("Entering OnProcessCommand " + echoName));
  // Only the start of the formatted result is compared, enough to show that the output was traced.
  EXPECT_TRUE(has("Exiting OnProcessCommand " + echoName + ": '<root"));
}

// These commands are built directly and bypass Send, so nobody gives them a formatter.
TEST_F(SensorControllerTest, CommandWithoutFormatterHasAnEmptyResult) {
  controller.Initialize();
  auto queued = boost::make_shared<TSTEchoCommand>(controller, "queued");
  queued->SetCompletionParams(CommandID("X", "5"));
  // The return value tells whether the command was waited for: false with a full identity, true
  // without one.
  EXPECT_FALSE(controller.EnqueueCommand(queued, false));
  ASSERT_TRUE(WaitForCompletions(1));
  EXPECT_EQ(Completions()[0].result, "");
  EXPECT_TRUE(Completions()[0].success);
  // A blocking one is traced as "Success".
  auto waited = boost::make_shared<TSTEchoCommand>(controller, "waited");
  EXPECT_TRUE(controller.EnqueueCommand(waited, false));
  controller.Shutdown();
  const std::string echoName = SensorControllerTypeName(typeid(TSTEchoCommand));
  // The asynchronous command is traced with its empty result in quotes, the blocking one with the
  // word alone.
  EXPECT_EQ(
      logger.Matching(Logger::LT_DEBUG, "Exiting OnProcessCommand " + echoName + ": ''").size(), 1u)
      << logger.Dump();
  EXPECT_EQ(logger.Matching(Logger::LT_DEBUG, "Exiting OnProcessCommand " + echoName + ": Success")
                .size(),
            1u);
}

// The name is looked up before the command is queued, so the caller gets the error and nothing is
// executed.
TEST_F(SensorControllerTest, UnknownFormatterNameIsRejected) {
  struct OddController : TSTController {
    using TSTController::TSTController;
    std::string GetDefaultOutputFormatter() const override { return "fancy"; }
  } odd(broker, logger, {}, {});
  // A controller of its own, so it needs its own Initialize; the fixture's one is not used.
  odd.Initialize();
  try {
    odd.Send("TST --echo x");
    FAIL() << "unknown formatter accepted";
  } catch (const std::invalid_argument &e) {
    EXPECT_EQ(std::string(e.what()),
              "No match for 'fancy' in command output formatter class factory");
  }
  EXPECT_TRUE(odd.Executed().empty());
}

// The subscribers tie the program's signals to the lock of the program, and a controller connects
// through them.
TEST_F(SensorControllerTest, ProgramSignalsReachTheController) {
  boost::signals2::signal<void(const GPSSampleEvent &)> gpsSignal;
  boost::signals2::signal<void()> shutdownSignal;
  TarvoFramework::LockableConceptMutex programLock;
  auto gps = boost::make_shared<TSTController::GPSSampleSubscriber>(gpsSignal, programLock);
  auto shutdown =
      boost::make_shared<TSTController::ShutdownSubscriber>(shutdownSignal, programLock);

  TSTController subscribed(broker, logger, gps, shutdown);
  // Connects to both signals without starting the worker, so requests are not yet accepted.
  EXPECT_TRUE(subscribed.TryInitialize());
  EXPECT_FALSE(subscribed.Initialized()); // no worker yet
  EXPECT_EQ(shutdownSignal.num_slots(), 1u);
  EXPECT_EQ(gpsSignal.num_slots(), 1u);

  TSTController driver(broker, logger, gps, shutdown);
  driver.Initialize();
  // Two controllers are connected now, this one and the one above that has no worker.
  EXPECT_EQ(shutdownSignal.num_slots(), 2u);
  // The slots run on this thread before the call returns, so the state can be checked at once.
  shutdownSignal(); // the program's shutdown event
  EXPECT_FALSE(driver.Initialized());
  EXPECT_THROW(driver.Send("TST --echo x"), X::NotReady);
}

// The program's side of the GPS and shutdown events, delivered as
// SensorProgram delivers them: on the caller's thread, under its firing lock.
// Its broker is never initialised, so the shutdown event stops no ORB.
class EventDeliveringProgram : public SensorProgram {
public:
  using SensorProgram::SensorProgram;

  // Each call makes a new subscriber on the same signal and lock that the deliveries below use, so
  // any number of controllers can listen to one program.
  boost::shared_ptr<GPSSampleSubscriber> NewGPSSubscriber() {
    return boost::make_shared<GPSSampleSubscriber>(gpsSampleSignal, programLock);
  }
  boost::shared_ptr<ShutdownSubscriber> NewShutdownSubscriber() {
    return boost::make_shared<ShutdownSubscriber>(shutdownSignal, programLock);
  }
  void DeliverGPSSample() { GPSSampleHandlerAsSample(*this, GPSSampleEvent(objectBroker)); }
  void DeliverShutdown() { ShutdownHandler(*this, EventBase(objectBroker)); }
};

// GPS samples and a "Shutdown" event arriving on another thread while the
// controller initialises, many times over; a deadlock ends the test process
// with a failure instead of hanging it.
TEST_F(SensorControllerTest, EventsDuringInitializeNeverDeadlock) {
  // Settings and program are shared by all rounds; each round has its own controller and
  // subscribers.
  SensorProgramSettings settings;
  EventDeliveringProgram program(broker, settings, logger);
  // Runs apart from the test's thread, which is then free to notice that no progress is made.
  auto rounds = std::async(std::launch::async, [&] {
    for (int round = 0; round < 300; ++round) {
      TSTController driver(broker, logger, program.NewGPSSubscriber(),
                           program.NewShutdownSubscriber());
      std::atomic<bool> initialized{false};
      // Samples keep coming while Initialize runs. The shutdown is delivered only once the flag is
      // set, after Initialize has returned, so the controller must end up shut down in each round.
      std::thread events([&] {
        while (!initialized)
          program.DeliverGPSSample();
        program.DeliverShutdown();
      });
      driver.Initialize();
      initialized = true;
      // Joined before the state is checked and before the controller goes out of scope, as the
      // thread may still be delivering to it.
      events.join();
      EXPECT_FALSE(driver.Initialized()) << "round " << round;
    }
  });
  // The limit is for all 300 rounds together, not for one.
  if (rounds.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::cerr << "EventsDuringInitializeNeverDeadlock: deadlock, no progress in 60 s" << std::endl;
    // A failed assertion would not do: the future of std::async waits for its thread when
    // destroyed, so returning would hang too. _Exit ends the process without running destructors.
    std::_Exit(EXIT_FAILURE);
  }
  // Raises here any exception that ended the rounds early, so that it fails the test.
  rounds.get();
}

} // namespace
