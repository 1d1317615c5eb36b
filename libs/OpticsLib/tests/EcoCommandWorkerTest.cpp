/*
 * Runs an EcoCommandWorker against a pseudo-terminal sensor with scripted answers and checks its
 * results, its device state, the bytes sent and the power commands called. A test queues entries;
 * the worker thread writes to the port, the event source turns the sensor's replies into lines,
 * and ProgramStandIn turns those lines into results and state changes. The results are shared
 * between threads under a mutex, so tests poll for them with a deadline. Start() must come before
 * anything is queued, because it creates the worker.
 */
#include "OpticsLib/EcoCommandWorker.h"
#include "OpticsLib/EcoSensorEventSource.h"

#include "OpticsTesting.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

using namespace Brinewright::EcoSensorLib;
using namespace Brinewright::Testing;
using Brinewright::TarvoFramework::ISerialPort;
using Brinewright::TarvoFramework::Logger;
using Brinewright::TarvoFramework::ObjectBroker;
using Brinewright::TarvoFramework::SerialPortSettings;
using Worker = EcoCommandWorker;
using namespace std::chrono_literals;

namespace {

const std::string &Menu = OpticsTesting::SensorMenu;
// OnLine knows a sample by its leading "99/", so the date has to start that way.
const std::string Sample = "99/12/17\t12:00:00\t700\t1234\r\n";

// Stands in for the program around the worker: reports results as the result reporter does
// (recording them and posting the reply semaphore), and completes the waiting command
// when the sensor's menu ends ("Pkt", "done") or its first sample arrives.
class ProgramStandIn : public Worker::Client {
public:
  void ResultWrapper(const std::string &text, const std::string &acknowledgement) override {
    {
      // The result is stored and the lock released before the semaphore is posted, so whoever the
      // post wakes finds the result in place and the mutex free.
      std::lock_guard<std::mutex> guard(mutex);
      results.push_back(acknowledgement + "," + text);
    }
    worker->ReplySemaphore().Post();
  }
  std::string AddGPSInfo(const std::string &text) override { return text + ", <gps>"; }
  bool ScriptFailed() override { return scriptFailed; }
  void NACKScriptResult(const std::string &text) override { Record("script NACK," + text); }
  void EndScript() override { Record("end of script"); }
  // Offers the worker three outcomes: an output entry throws, a select entry is handled here, and
  // false leaves any other entry to the worker itself.
  bool RunEntry(const Worker::QueueEntry &entry) override {
    if (entry.type == Worker::ECO_OUTPUT)
      throw std::runtime_error("disk full");
    if (entry.type != Worker::ECO_SELECT)
      return false;
    Record("select");
    return true;
  }

  void OnLine(const std::string &line) {
    if (line.rfind("Pkt", 0) == 0 || line.rfind("done", 0) == 0) {
      // The state is set before the result is recorded. StopSensor() waits for the result and then
      // checks the state at once, so the other order would make it fail now and then.
      worker->SetDeviceState(Worker::STOP);
      ResultWrapper(worker->GetCurrent().command + "\t" + line, "ACK");
    } else if (line.rfind("99/", 0) == 0) {
      worker->SetDeviceState(Worker::RUN);
      // The test for a start entry comes first, so samples seen during other commands leave the
      // flag alone. exchange() then lets one sample through as the answer; the flag is not reset,
      // so one start is reported per fixture.
      if (worker->GetCurrent().type != Worker::ECO_START || firstSampleReported.exchange(true))
        return;
      ResultWrapper(worker->GetCurrent().command + "\t" + line, "ACK");
    }
  }

  // Returns a copy, so a test can look through the results while the worker adds more.
  std::vector<std::string> Results() {
    std::lock_guard<std::mutex> guard(mutex);
    return results;
  }
  bool WaitForResults(std::size_t count, std::chrono::milliseconds deadline = 10s) {
    return WaitUntil([&] { return Results().size() >= count; }, deadline);
  }

  // Set in Start() before lines can arrive, since ResultWrapper and OnLine use it without a null
  // check.
  Worker *worker = nullptr;
  std::atomic<bool> scriptFailed{false};
  std::atomic<bool> firstSampleReported{false};

private:
  void Record(const std::string &text) {
    std::lock_guard<std::mutex> guard(mutex);
    results.push_back(text);
  }

  std::mutex mutex;
  std::vector<std::string> results;
};

class EcoCommandWorkerTest : public ::testing::Test {
protected:
  EcoCommandWorkerTest() {
    sensor.Answer("!!!!!", Menu);
    sensor.Answer("$mnu\r", Menu);
    sensor.Answer("$sto\r", "done\r\n");
    sensor.Answer("$run\r", Sample);
    // One second per try and two tries keep the timeout tests short. "$ave" is given no answer
    // here, which the menu command test relies on.
    settings.SetRXDelaySeconds(1);
    settings.SetTXRetries(2);
    settings.SetWakeUpDelaySeconds(0);
    settings.SetPowerOnVerb(power.Path() + " on");
    settings.SetPowerOffVerb(power.Path() + " off");
  }
  ~EcoCommandWorkerTest() override {
    // Shutdown() throws on a source that was never initialised, but Start() initialises the one it
    // creates, so the null check is enough.
    if (source)
      source->Shutdown();
  }

  // The sensor switched through the fake power verbs.
  void WithPowerVerbs() {
    OpticsTesting::SaveWithPowerVerbs(settings, temp.File("s.xml"));
    settings.Load(temp.File("s.xml"));
  }

  void Start(std::chrono::milliseconds powerOffPause = 0ms) {
    SerialPortSettings portSettings;
    portSettings.SetPortName(sensor.DevicePath().c_str());
    port = portSettings.CreatePort(logger);
    worker = std::make_unique<Worker>(settings, *port, logger, program);
    worker->SetPowerOffPause(powerOffPause);
    // The order of these steps matters: the worker pointer is set and the line handler connected
    // before Initialize() lets lines in, and the worker thread starts last, when its replies can
    // already be heard.
    program.worker = worker.get();
    source = std::make_unique<EcoSensorEventSource>(broker, *port, 1000,
                                                    boost::posix_time::milliseconds(25), logger);
    connection = source->lineSignal.connect(
        [this](EcoSensorEventSource &, const std::string &line) { program.OnLine(line); });
    source->Initialize();
    worker->StartThread();
  }

  // A negative value queues an entry that carries no value at all. The source parameter hides the
  // event source member of the same name.
  void Queue(Worker::ECO_COMMAND_T type, const std::string &command,
             int source = Worker::SOURCE_REQUESTER, long value = -1) {
    auto entry = std::make_shared<Worker::QueueEntry>(type, command, "req", "tx", source, 0);
    if (value >= 0)
      entry->pushback(value);
    worker->WriteToQueue(static_cast<std::uint8_t>(source), entry);
  }

  // Drives the worker to the menu without the power cycle of a wake-up.
  void StopSensor() {
    // Counted before queuing, because the stop may be answered before a later count is taken.
    const std::size_t before = program.Results().size();
    Queue(Worker::ECO_STOP, "ECO --stop");
    ASSERT_TRUE(program.WaitForResults(before + 1));
    ASSERT_EQ(worker->GetDeviceState(), Worker::STOP);
    // Drops what the stop sent, so a later check of the received text sees only what its own
    // commands wrote.
    sensor.Take();
  }

  // Members are destroyed in reverse order: first the connection, then the source and the worker,
  // and only then the program, port, settings and logger that they were given.
  TempDir temp;
  FakeCommand power{temp.Path(), "pelm"};
  PtyInstrument sensor;
  RecordingLogger logger;
  EcoSensorSettings settings;
  ObjectBroker broker{false};
  boost::shared_ptr<ISerialPort> port;
  ProgramStandIn program;
  std::unique_ptr<Worker> worker;
  std::unique_ptr<EcoSensorEventSource> source;
  boost::signals2::scoped_connection connection;
};

} // namespace

TEST_F(EcoCommandWorkerTest, TheStartEntryPowerCyclesThenStops) {
  WithPowerVerbs();
  Start();
  worker->WriteToQueue(
      Worker::SOURCE_INTERNAL,
      std::make_shared<Worker::QueueEntry>(Worker::ECO_WAKEUP, Worker::SOURCE_INTERNAL, 0));
  ASSERT_TRUE(program.WaitForResults(1));
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "on"}));
  EXPECT_EQ(sensor.Transcript(), "!!!!!");
  // The entry was built without a command text, and the result shows "Unknown command" in its
  // place.
  EXPECT_EQ(program.Results().front(), "ACK,Unknown command\tPkt 0");
  EXPECT_EQ(worker->GetDeviceState(), Worker::STOP);
  // The pause was set to 0 ms, so the message is logged without a minute being waited.
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Sleep 1 minute after power off"));
}

TEST_F(EcoCommandWorkerTest, RefusalsSendNothing) {
  Start();
  Queue(Worker::ECO_GETCONFIG, "ECO --getconfig");
  ASSERT_TRUE(program.WaitForResults(1));
  // The worker starts out in the RUN state, so a command that needs the menu is refused until a
  // stop has succeeded.
  EXPECT_EQ(program.Results()[0], "NACK,ECO --getconfig cannot be done at RUN state");
  StopSensor();
  Queue(Worker::ECO_STOP, "ECO --stop");
  ASSERT_TRUE(program.WaitForResults(3));
  // Result 0 is the refusal, result 1 the stop made by StopSensor(), and result 2 this second
  // stop.
  EXPECT_EQ(program.Results()[2], "ACK,ECO --stop already at STOP");
  EXPECT_EQ(sensor.Received(), "");
}

TEST_F(EcoCommandWorkerTest, MenuCommandsAreAnsweredByTheSensor) {
  Start();
  StopSensor();
  Queue(Worker::ECO_SETCONFIG, "ECO --setconfig");
  Queue(Worker::ECO_SETAVG, "ECO --setavg 12", Worker::SOURCE_REQUESTER, 12);
  ASSERT_TRUE(sensor.Expect("$sto\r"));
  ASSERT_TRUE(sensor.Expect("$ave 12\r"));
  ASSERT_TRUE(program.WaitForResults(2));
  // "$sto" is answered with "done", which OnLine takes as the end of the reply.
  EXPECT_EQ(program.Results()[1], "ACK,ECO --setconfig\tdone");
  // "$ave" stays unanswered: its two tries time out and a kick-start follows.
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("KickStart(): cmd = $ave 12\r") == 1; }));
  // Two tries of one second each log one error apiece.
  EXPECT_EQ(logger.Matching(Logger::LT_ERROR, "$ave 12 1 seconds timed out").size(), 2u);

  Queue(Worker::ECO_START, "ECO --start");
  ASSERT_TRUE(sensor.Expect("$run\r"));
  // The state is polled instead of a number of results, as the kick-start before it may add
  // results of its own.
  ASSERT_TRUE(WaitUntil([&] { return worker->GetDeviceState() == Worker::RUN; }));
}

TEST_F(EcoCommandWorkerTest, ASilentSensorTimesOutThenIsKickStarted) {
  WithPowerVerbs();
  Start();
  StopSensor();
  sensor.SetSilent(true);
  Queue(Worker::ECO_GETCONFIG, "ECO --getconfig");
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("KickStart(): cmd = $mnu\r") == 1; }));
  // The sensor speaks again once the kick-start is logged: both tries have timed out by then, and
  // the kick-start's own dialogue can be answered.
  sensor.SetSilent(false);
  const auto timeouts = logger.Matching(Logger::LT_ERROR, "timed out");
  ASSERT_EQ(timeouts.size(), 2u) << logger.Dump();
  EXPECT_EQ(timeouts[0], "$mnu 1 seconds timed out without a correct response from sensor");

  // The kick-start power-cycles the sensor, stops it and sends the command again.
  ASSERT_TRUE(program.WaitForResults(3)) << logger.Dump();
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "on"}));
  ASSERT_TRUE(sensor.Expect("!!!!!"));
  ASSERT_TRUE(sensor.Expect("$mnu\r"));
  // Result 0 came from StopSensor() and result 1 from the menu that answers the kick-start's stop,
  // so the repeated command's answer is result 2.
  EXPECT_EQ(program.Results()[2], "ACK,ECO --getconfig\tPkt 0");
}

// The wake-up every start begins with, against a silent sensor: the power cycle switches it on,
// it does not answer the stop, and it is switched off again; the result names it, for the
// program's own start entry and for an operator's wake-up alike.
TEST_F(EcoCommandWorkerTest, AWakeUpASilentSensorLeavesUnansweredSwitchesItOff) {
  WithPowerVerbs();
  sensor.SetSilent(true);
  Start();
  // Built from the device path and the retry setting, so the text follows the fixture's values.
  const std::string told =
      ": the optical sensor on " + sensor.DevicePath() + " did not answer its wake-up (\"!!!!!\" " +
      std::to_string(settings.GetTXRetries()) + " times); it is switched off again";
  worker->WriteToQueue(
      Worker::SOURCE_INTERNAL,
      std::make_shared<Worker::QueueEntry>(Worker::ECO_WAKEUP, Worker::SOURCE_INTERNAL, 0));
  ASSERT_TRUE(program.WaitForResults(1));
  EXPECT_EQ(program.Results()[0], "NACK,Unknown command" + told);
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "on", "off"}));
  EXPECT_EQ(worker->GetDeviceState(), Worker::SLEEP);
  Queue(Worker::ECO_WAKEUP, "ECO --wakeup");
  ASSERT_TRUE(program.WaitForResults(2));
  EXPECT_EQ(program.Results()[1], "NACK,ECO --wakeup" + told);
  // The second wake-up repeats the same three calls, off, on and off, after the first three.
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off", "on", "off", "off", "on", "off"}));
}

TEST_F(EcoCommandWorkerTest, WithoutRetriesOnlyAnUndelayedRunIsWritten) {
  settings.SetTXRetries(0);
  // The first line after the opening may be a tail and is no sample: a running sensor's
  // next sample answers the start.
  sensor.Answer("$run\r", Sample + Sample);
  Start();
  Queue(Worker::ECO_STOP, "ECO --stop");
  Queue(Worker::ECO_START, "ECO --start");
  ASSERT_TRUE(program.WaitForResults(2));
  EXPECT_EQ(program.Results()[0].rfind("NACK,ECO --stop: the optical sensor on ", 0), 0u)
      << program.Results()[0];
  EXPECT_EQ(program.Results()[1], "ACK,ECO --start\t99/12/17\t12:00:00\t700\t1234");
  // The stop was refused without a byte being sent, so the run command stands alone.
  EXPECT_EQ(sensor.Transcript(), "$run\r");
}

TEST_F(EcoCommandWorkerTest, AFailingOperationDoesNotEndTheWorker) {
  Start();
  Queue(Worker::ECO_OUTPUT, "ECO --output x");
  Queue(Worker::ECO_SELECT, "SELECT -s 3");
  // This type is logged as an unknown command and brings no result, so the five entries give four
  // results.
  Queue(static_cast<Worker::ECO_COMMAND_T>(3), "three");
  // No value is passed, so the entry has none and the operation throws; the sleep after it shows
  // that the worker goes on.
  Queue(Worker::ECO_SETAVG, "ECO --setavg");
  Queue(Worker::ECO_SLEEP, "ECO --sleep");
  ASSERT_TRUE(program.WaitForResults(4));
  const auto results = program.Results();
  EXPECT_EQ(results[0], "NACK,ECO --output x failed: disk full");
  EXPECT_EQ(results[1], "select");
  EXPECT_EQ(results[2], "NACK,ECO --setavg failed: SetAvg: the entry carries no value");
  EXPECT_EQ(results[3], "ACK,ECO --sleep");
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Unknown command"));
  EXPECT_EQ(worker->GetDeviceState(), Worker::SLEEP);
}

TEST_F(EcoCommandWorkerTest, AfterAFailedScriptLineTheRestIsReportedNotRun) {
  Start();
  // Set before the entries reach the command queue, so the first of them already counts as
  // following a failed line.
  program.scriptFailed = true;
  worker->WriteToQueue(Worker::SOURCE_SCRIPT,
                       std::make_shared<Worker::QueueEntry>(Worker::ECO_START, "ECO --start", "req",
                                                            "tx", Worker::SOURCE_SCRIPT, 0));
  worker->WriteToQueue(Worker::SOURCE_SCRIPT, std::make_shared<Worker::QueueEntry>(
                                                  Worker::ECO_ENDSCRIPT, "ECO --endscript", "req",
                                                  "tx", Worker::SOURCE_SCRIPT, 0));
  // Script entries wait in the staging queue and are not run from there; the test moves them to
  // the command queue itself.
  EXPECT_EQ(worker->StagingQueue().Size(), 2u);
  while (!worker->StagingQueue().IsEmpty())
    worker->CommandQueue().Write(worker->StagingQueue().Read(), false);
  ASSERT_TRUE(program.WaitForResults(2));
  // The skipped line is stamped by AddGPSInfo and reported, while the end of the script is still
  // carried out.
  EXPECT_EQ(program.Results(),
            (std::vector<std::string>{"script NACK,ECO --start, <gps>", "end of script"}));
  EXPECT_EQ(sensor.Transcript(), "");
}

TEST_F(EcoCommandWorkerTest, ShutdownEndsAPauseAndRefusesLaterEntries) {
  WithPowerVerbs();
  // A pause of a full minute, so that finishing within 5 seconds proves that Shutdown() cut it
  // short.
  Start(std::chrono::minutes(1));
  worker->WriteToQueue(
      Worker::SOURCE_INTERNAL,
      std::make_shared<Worker::QueueEntry>(Worker::ECO_WAKEUP, Worker::SOURCE_INTERNAL, 0));
  // Waits behind the wake-up, which is still in its pause when the shutdown comes.
  Queue(Worker::ECO_SLEEP, "ECO --sleep");
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("Sleep 1 minute after power off") == 1; }));

  const auto begin = std::chrono::steady_clock::now();
  worker->Shutdown();
  worker->Join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  // The sensor stays off, the queued sleep never ran, and nothing more is taken.
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"off"}));
  EXPECT_EQ(program.Results().size(), 0u);
  EXPECT_EQ(worker->GetDeviceState(), Worker::STOP);
  EXPECT_TRUE(worker->CommandQueue().IsEmpty());
  EXPECT_THROW(Queue(Worker::ECO_STOP, "ECO --stop"), Worker::ShutDown);
  // A second shutdown is accepted, unlike a new entry, which throws ShutDown.
  EXPECT_NO_THROW(worker->Shutdown());
}
