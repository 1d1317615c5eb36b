/*
 * Runs a real controller against a simulated sensor on a serial line and checks set-up, streaming,
 * noise, a returned line, faults and shutdown. The simulator records the commands it receives and
 * the client records the callbacks as short texts, so the tests can compare both ends.
 * Construction finishes the set-up before it returns, so commands are compared at once, whereas
 * streamed packets come later and are polled for with WaitUntil. Thread and descriptor counts
 * taken around a construction show whether it left anything behind.
 */
#include "InertialLib/InertialController3DMGXX.h"

#include "InertialSimFields.h"
#include "InertialSimulator.h"
#include "TarvoFramework/serial/ISerialPort.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/ThreadWatch.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include "InertialTestText.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace Brinewright::Inertial3DXGXXLib {
namespace {

using InertialSim::Hex;
using InertialSim::InertialSimulator;
using Messages = Inertial3DMGXXCustomMessages;
using TarvoFramework::ByteArray;
using Iterator = Inertial3DMGXXProtocol::Iterator;
using Clock = std::chrono::steady_clock;

// Keeps what the controller hands on: "discard", "receive <set>", "ahrs" and "gps".
class RecordingClient : public InertialController3DMGXXClient {
public:
  void OnDiscard(Inertial3DMGXXProtocol &, Iterator, Iterator) override { Add("discard"); }
  void OnReceive(Inertial3DMGXXProtocol &, Iterator first, Iterator) override {
    // The third byte of a packet is its descriptor set, printed here in decimal: 75 65 80 .. gives
    // "receive 128" and 75 65 81 .. gives "receive 129".
    Add("receive " + std::to_string(first[2]));
  }
  void OnGPSReport(Messages &, Messages::GPSReport report) override {
    // A report lacking a part gets another text, so waiting for "gps" also proves that time,
    // position and velocity came together.
    Add(report.time && report.position && report.velocity ? "gps" : "gps incomplete");
  }
  void OnAHRSReport(Messages &, Messages::AHRSReport report) override {
    Add(report.eulerAngles && report.beaconedTimestamp ? "ahrs" : "ahrs incomplete");
  }

  std::vector<std::string> Events() const {
    // Hands out a copy made under the lock, so a test can walk the events while callbacks append
    // more.
    std::lock_guard<std::mutex> guard(mutex);
    return events;
  }
  bool Has(const std::string &event) const {
    // Events() takes the lock itself; holding it here too would deadlock, since std::mutex is not
    // recursive.
    for (const std::string &seen : Events())
      if (seen == event)
        return true;
    return false;
  }

private:
  void Add(const std::string &event) {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back(event);
  }
  mutable std::mutex mutex;
  std::vector<std::string> events;
};

// Descriptors of this process open on the path.
int OpenOn(const std::string &path) {
  char target[4096];
  // The entries in /proc/self/fd name the device itself, so a path that is a symbolic link is
  // resolved first. readlink writes no terminator, hence the explicit length; for a path that is
  // no link it returns -1 and the path is compared as it stands.
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  const std::string device = length > 0 ? std::string(target, length) : path;
  int count = 0;
  DIR *fds = ::opendir("/proc/self/fd");
  while (dirent *entry = ::readdir(fds)) {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // "." and ".." are not links, so readlink fails on them and they add 0. The descriptor opendir
    // holds is listed too, but points to the directory and not to the device.
    count += n > 0 && std::string(target, n) == device;
  }
  ::closedir(fds);
  return count;
}

// Members are built in this order and destroyed in reverse: the directory must exist before the
// simulator puts its link there, and the logger and client outlive the controllers, which are
// locals of the tests.
class InertialController : public ::testing::Test {
protected:
  TarvoFramework::SerialPortSettings Settings() {
    TarvoFramework::SerialPortSettings settings;
    settings.SetPortName(simulator.LinkPath().c_str());
    return settings;
  }

  Testing::TempDir directory;
  InertialSimulator simulator{directory.File("inertial")};
  Testing::RecordingLogger logger;
  RecordingClient client;
};

TEST_F(InertialController, StartsStreamsAndStops) {
  // The simulator runs in this process and may hold the device open itself, so the baseline is
  // this count and not zero.
  const int simulatorsOwn = OpenOn(simulator.LinkPath());
  auto controller = std::make_unique<InertialController3DMGXX>(Settings(), logger, 2000, client,
                                                               Messages::DefaultSpecification);
  // Expected order: idle, then for AHRS and for GPS a default format followed by the wanted one,
  // and streaming on last. The AHRS format has five items of three bytes, each at 0x00FA = 250 ms,
  // so its field length is 4 + 5 * 3 = 19 = 0x13.
  EXPECT_EQ(
      Texts(simulator.Commands()),
      Texts({Hex("75 65 01 02 02 02 E1 C7"), Hex("75 65 0C 04 04 08 05 00 FB F9"),
             Hex("75 65 0C 13 13 08 01 05 0F 00 FA 0C 00 FA 04 00 FA 05 00 FA 06 00 FA 26 F6"),
             Hex("75 65 0C 04 04 09 05 00 FC FC"),
             Hex("75 65 0C 0D 0D 09 01 03 08 00 01 03 00 01 05 00 01 20 32"),
             Hex("75 65 0C 0A 05 11 01 01 01 05 11 01 02 01 23 CA")}));
  ASSERT_TRUE(Testing::WaitUntil([&] { return client.Has("ahrs") && client.Has("gps"); }));

  const std::vector<std::string> events = client.Events();
  // No acknowledgement of the start-up reached the client, and each report follows its packet.
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_TRUE(events[i] == "receive 128" || events[i] == "receive 129" || events[i] == "ahrs" ||
                events[i] == "gps")
        << events[i];
    if (events[i] == "ahrs") {
      // For a report at index 0, i - 1 wraps to the largest size_t and at() throws, so a report
      // with no packet before it fails the test as well.
      EXPECT_EQ(events.at(i - 1), "receive 128");
    }
    if (events[i] == "gps") {
      EXPECT_EQ(events.at(i - 1), "receive 129");
    }
  }

  const auto stopping = Clock::now();
  controller.reset();
  EXPECT_GE(Clock::now() - stopping, std::chrono::seconds(1));
  EXPECT_EQ(simulator.Commands().back(), Hex("75 65 01 02 02 02 E1 C7"));
  EXPECT_FALSE(simulator.AHRSStreaming());
  EXPECT_EQ(OpenOn(simulator.LinkPath()), simulatorsOwn);
}

// The sensor's line hangs up and a sensor that lost its set-up (a power cycle) comes back at the
// same path: the line is reopened, its fault named meanwhile, and the sensor is configured and
// streams again without anyone asking.
TEST_F(InertialController, ASensorBehindAReturnedLineIsSetUpAndStreamsAgain) {
  // This test needs a simulator that it can destroy and replace halfway, which the fixture's
  // member does not allow.
  const std::string path = directory.File("ttyUSB0");
  auto usb = std::make_unique<InertialSimulator>(path);
  TarvoFramework::SerialPortSettings settings;
  settings.SetPortName(path.c_str());
  auto controller = std::make_unique<InertialController3DMGXX>(settings, logger, 2000, client,
                                                               Messages::DefaultSpecification);
  ASSERT_TRUE(Testing::WaitUntil([&] { return client.Has("ahrs"); }));
  // The replacement simulator counts from zero, so an equal count later means one set-up of the
  // same length was sent to it, not a partial or repeated one.
  const std::size_t setUp = usb->Commands().size();

  usb.reset();
  ASSERT_TRUE(Testing::WaitUntil([&] { return !controller->LineFault().empty(); }));
  EXPECT_NE(controller->LineFault().find("the line " + path + " has hung up"), std::string::npos)
      << controller->LineFault();
  usb = std::make_unique<InertialSimulator>(path);
  // The new sensor must start out idle; otherwise the streaming awaited next would not prove that
  // the controller configured it.
  ASSERT_FALSE(usb->AHRSStreaming());
  EXPECT_TRUE(Testing::WaitUntil([&] { return usb->AHRSStreaming() && usb->GPSStreaming(); }))
      << logger.Dump();
  EXPECT_EQ(usb->Commands().size(), setUp);
  EXPECT_TRUE(controller->LineFault().empty());
  // Older reports are still in the list, so only events past this index count towards the two that
  // show a continuing stream.
  const std::size_t before = client.Events().size();
  EXPECT_TRUE(Testing::WaitUntil([&] {
    const std::vector<std::string> events = client.Events();
    return std::count(events.begin() + before, events.end(), "ahrs") >= 2;
  }));
  EXPECT_EQ(logger.Count("reopening it until the device is back"), 1u) << logger.Dump();
  controller.reset();
}

TEST_F(InertialController, NoiseReachesTheClientAsDiscards) {
  InertialController3DMGXX controller(Settings(), logger, 2000, client, "AHRS:20ms,eulerAngles");
  simulator.Inject(InertialSimulator::Noise::Junk);
  simulator.Inject(InertialSimulator::Noise::BadChecksum);
  ASSERT_TRUE(Testing::WaitUntil([&] { return client.Has("discard"); }))
      << client.Events().size() << " events; " << logger.Dump().substr(0, 3000);
  ASSERT_TRUE(Testing::WaitUntil([&] { return client.Events().size() > 10; }));
  EXPECT_TRUE(client.Has("ahrs incomplete")); // no beaconed timestamp in this specification
}

TEST_F(InertialController, MalformedSpecificationLeavesNothingRunning) {
  const Testing::ThreadWatch threads;
  const int simulatorsOwn = OpenOn(simulator.LinkPath());
  EXPECT_EQ(Testing::ThrownText<std::invalid_argument>(
                [&] { InertialController3DMGXX(Settings(), logger, 2000, client, "AHRS:100ms"); }),
            "Time interval specified, but no items: AHRS:100ms");
  // The specification is rejected before the first command goes out, so the sensor is never
  // touched.
  EXPECT_TRUE(simulator.Commands().empty());
  EXPECT_TRUE(threads.AllEnded());
  EXPECT_EQ(OpenOn(simulator.LinkPath()), simulatorsOwn);
  EXPECT_TRUE(client.Events().empty());
}

// A sensor that leaves its set-up unanswered has not started: the construction fails at the
// first command it did not acknowledge, naming the sensor's line and the command, and sends
// nothing after it; nothing is left running.
TEST_F(InertialController, ASensorThatDoesNotAnswerItsSetUpFailsTheStart) {
  // The two specifications differ in their first command: the default begins with idle, while a
  // delta item makes the controller read the signal conditioning before that.
  const struct {
    const char *spec;
    const char *unanswered;
  } cases[] = {
      {Messages::DefaultSpecification, "BASIC_SET_TO_IDLE"},
      {"AHRS:10ms,deltaThetaVector", "the signal-conditioning read"},
  };
  // A silent simulator still records what it receives, so unanswered commands can be counted.
  simulator.SetSilent(true);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.spec);
    const Testing::ThreadWatch threads;
    const int simulatorsOwn = OpenOn(simulator.LinkPath());
    // Both cases share one simulator, so the second starts with the first one's command already in
    // the list.
    const std::size_t before = simulator.Commands().size();
    EXPECT_EQ(Testing::ThrownText<std::runtime_error>(
                  [&] { InertialController3DMGXX(Settings(), logger, 200, client, c.spec); }),
              "The inertial sensor on " + simulator.LinkPath() +
                  " did not answer its set-up: no acknowledgement of " + c.unanswered +
                  " within 200 ms");
    EXPECT_EQ(simulator.Commands().size(), before + 1);
    EXPECT_TRUE(threads.AllEnded());
    EXPECT_EQ(OpenOn(simulator.LinkPath()), simulatorsOwn);
  }
  EXPECT_TRUE(client.Events().empty());
}

// The program's stop during the set-up of a silent sensor ends the command on the line and
// sends no other: the construction fails at once rather than after each command's time-out.
TEST_F(InertialController, TheStopCutsTheSetUpShort) {
  TarvoFramework::StopWait stop;
  // The controller takes no stop as an argument; it is reached through the process-wide stop,
  // which this keeper registers.
  const TarvoFramework::StopWait::Keeper process = TarvoFramework::StopWait::MakeProcessStop(stop);
  simulator.SetSilent(true);
  const unsigned hourMs = 3600 * 1000; // no acknowledgement wait could end by itself
  // The construction blocks waiting for its first acknowledgement, so it runs on another thread
  // while this one begins the stop.
  auto start = std::async(std::launch::async, [&] {
    return Testing::ThrownText<std::runtime_error>([&] {
      InertialController3DMGXX(Settings(), logger, hourMs, client, Messages::DefaultSpecification);
    });
  });
  ASSERT_TRUE(Testing::WaitUntil([&] { return simulator.Commands().size() == 1; }));
  stop.Begin(TarvoFramework::StopWait::Until(std::chrono::seconds(10)));
  // Thirty seconds is far below the hour allowed for an acknowledgement, so a future that is ready
  // in time did not end by that time-out.
  ASSERT_EQ(start.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(start.get(), "The inertial sensor on " + simulator.LinkPath() +
                             " had its set-up cut short by the stop");
  EXPECT_EQ(simulator.Commands().size(), 1u);
}

TEST_F(InertialController, MissingPortThrowsBeforeAnyThread) {
  const Testing::ThreadWatch threads;
  TarvoFramework::SerialPortSettings settings;
  settings.SetPortName(directory.File("no-such-port").c_str());
  EXPECT_THROW(
      InertialController3DMGXX(settings, logger, 2000, client, Messages::DefaultSpecification),
      std::exception);
  // Stricter than AllEnded(): the port is opened before a thread is created, so there is none to
  // end.
  EXPECT_EQ(threads.Started(), 0u);
}

} // namespace
} // namespace Brinewright::Inertial3DXGXXLib
