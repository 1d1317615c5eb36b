// The fluorometer controller on a pseudo-terminal: frames on the line, the
// receive path, the raw and export files with their archives, power verbs
// and the GPS position.
#include "TricolorController.h"
#include "TricolorCodec.h"
#include "TricolorSimulator.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/MemorySerialPort.h"
#include "TarvoTesting/NamedBroker.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <regex>

using namespace Brinewright;
using namespace Brinewright::Tricolor;
using Brinewright::Testing::FakeCommand;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::RecordingLogger;
using Brinewright::Testing::ThrownText;
using Brinewright::Testing::WaitUntil;
using Brinewright::TricolorSim::TricolorSimulator;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
namespace fs = std::filesystem;

namespace {

using Tricolor::TricolorFrame::Bytes;

// Built from the iterator pair, so zero bytes inside a frame stay in the string; a construction
// from a character pointer would stop at the first of them.
std::string BytesText(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string AsText(const std::vector<std::uint8_t> &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Every file in the directory whose name matches the pattern.
std::vector<std::string> Matching(const std::string &directory, const std::string &pattern) {
  // Only the directory itself is read, not what lies below it. The whole file name has to match,
  // so "raw_.*" does not find "raw.csv", and the order of the paths returned is not fixed.
  std::vector<std::string> found;
  for (const auto &entry : fs::directory_iterator(directory))
    if (std::regex_match(entry.path().filename().string(), std::regex(pattern)))
      found.push_back(entry.path().string());
  return found;
}

// A plain copy of what one event carried, taken inside the handler so that tests need not hold on
// to the event. With data false the event was a header event, and c1, pressure and temperature
// keep their zeros.
struct Published {
  std::string date, header;
  double c1 = 0, pressure = 0, temperature = 0, latitude = 0, longitude = 0;
  bool data = false;
};

class TricolorControllerTest : public Brinewright::Testing::TempDirTest {
protected:
  // Settings and the archive directory are ready before any controller exists. Each test may still
  // change the settings and then picks Make or Initialize itself.
  void SetUp() override {
    Configure(pty.DevicePath());
    fs::create_directories(tmp.File("archive"));
  }

  // The shutdown has to come first: mutex and published are declared after controller and so are
  // destroyed before it, and an event handled after that would touch dead members.
  void TearDown() override {
    if (controller)
      controller->Shutdown();
    // An empty savedPath means that FakeFirstOnPath did not run. Otherwise the search path is put
    // back, as the environment is shared by all tests of the process.
    if (!savedPath.empty())
      setenv("PATH", savedPath.c_str(), 1);
    if (HasFailure())
      std::cerr << logger.Dump();
  }

  // Changes the settings only, so a test can call it again with another device before Make. Every
  // output path lies in the temporary directory, and the limit of 100000 bytes keeps the raw file
  // from rolling in tests that do not lower it.
  void Configure(const std::string &device) {
    TarvoFramework::SerialPortSettings port;
    port.SetPortName(device.c_str());
    settings.SetSerialPortSettings(port);
    settings.SetDefaultOutfile(tmp.File("raw.csv"));
    settings.SetDefaultExportFile(tmp.File("export.csv"));
    settings.SetDefaultTarFile(tmp.File("raw"));
    settings.SetDefaultTarExportFile(tmp.File("export"));
    settings.SetDefaultTarDir(tmp.File("archive"));
    settings.SetOutfileSize(100000);
  }

  // Fake commands of these names come first on the search path; the real
  // sudo may prompt, and nothing may act on the machine itself.
  void FakeFirstOnPath(FakeCommand &command) {
    // Only the first call saves the path. A second call would otherwise save the path with the
    // fakes in it, and TearDown would restore that one.
    if (savedPath.empty())
      savedPath = std::getenv("PATH");
    setenv("PATH", command.SearchPath().c_str(), 1);
  }

  // Constructs and subscribes but does not initialize. Tests that call TarFile or SetExportOutput
  // directly stop here and need no open line. Settings and openPort must be set before this call,
  // since they are passed to the constructor.
  void Make() {
    controller = std::make_unique<TricolorController>(
        settings, broker, logger, nullptr, nullptr, [] { return std::time(nullptr); }, openPort);
    // The connection is kept in a member because it is a scoped one: dropping it would unsubscribe
    // the handler, and published would stay empty.
    events = controller->SubscribeReportedEvent(
        [this](TricolorEvent &event, const timeval &, double lat, double lon) {
          Published p;
          p.data = event.HasCompressedData();
          p.header = event.HasHeader() ? event.GetHeader() : "";
          // Reading a value that an event does not carry throws, as GetDate does on a header
          // event, so the sample values are read only when packed data is present.
          if (p.data) {
            p.date = event.GetDate();
            p.c1 = event.GetDataC1();
            p.pressure = event.GetPressure();
            p.temperature = event.GetTemperature();
          }
          p.latitude = lat;
          p.longitude = lon;
          // Events of received frames come while the test thread polls Events(), so both sides
          // take the lock. The copy is already finished here, and the lock covers just the push.
          std::lock_guard<std::mutex> guard(mutex);
          published.push_back(p);
        });
  }

  void Initialize() {
    Make();
    controller->Initialize();
  }

  // Returns a copy made under the lock, so a test can index the result while further events
  // arrive. Two calls in a row may therefore see different lengths.
  std::vector<Published> Events() {
    std::lock_guard<std::mutex> guard(mutex);
    return published;
  }

  // Replaces the whole file with filler that has neither header nor line end; only its size
  // matters, to put the file at or just over the archive limit.
  void FillRaw(std::size_t size) { tmp.Write("raw.csv", std::string(size, 'x')); }

  // The sample records in the raw file, its header line aside.
  std::size_t RawRecords() const {
    // A missing file counts as no records, as between a roll and the next block. An existing file
    // is expected to begin with its header line: five line ends, for example, mean four records.
    if (!fs::exists(tmp.File("raw.csv")))
      return 0;
    const std::string raw = ReadFile(tmp.File("raw.csv"));
    return static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '\n')) - 1;
  }

  // Header events are left out and the order of arrival is kept. The tests number their frames by
  // pressure, so comparing this list shows a lost, doubled or reordered sample at once.
  std::vector<double> PublishedPressures() {
    std::vector<double> pressures;
    for (const Published &p : Events())
      if (p.data)
        pressures.push_back(p.pressure);
    return pressures;
  }

  // The sample frames of the pressures, back to back.
  static std::string SampleFrames(std::uint16_t first, std::uint16_t last) {
    // All frames share the other readings and the time, and differ in pressure and check bytes.
    // Both ends are included: SampleFrames(2, 5) gives four frames.
    TricolorSimulator::Readings readings;
    std::string frames;
    for (std::uint16_t pressure = first; pressure <= last; ++pressure) {
      readings.pressure = pressure;
      frames += AsText(TricolorSimulator::SampleFrame(readings, 1481245200));
    }
    return frames;
  }

  // The line, the settings, the broker and the logger are declared before the controller and so
  // outlive it when the fixture is destroyed.
  PtyInstrument pty;
  // How the controller opens its line: the real port (the pseudo-terminal) unless a test
  // hands it an in-memory one.
  TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort;
  TricolorControllerSettings settings;
  Brinewright::Testing::NamedBroker named; // events carry their values in CORBA Anys
  // Bound to the broker inside named, which must therefore be declared first.
  TarvoFramework::ObjectBroker &broker = named.Get();
  RecordingLogger logger;
  std::unique_ptr<TricolorController> controller;
  boost::shared_ptr<boost::signals2::scoped_connection> events;
  // Guards published, the one member that the event handler writes and the test reads.
  std::mutex mutex;
  std::vector<Published> published;
  std::string savedPath;
};

// What a freshly started raw file holds and nothing more: the header constant has no line end of
// its own.
const std::string header = std::string(TricolorController::fileHeader) + "\n";

// Two cases spell out the bytes expected on the line. For {3, 0} the sum is 3, and the check bytes
// 0 and 0xFD (253) bring it to 256.
TEST_F(TricolorControllerTest, TransmitPutsTheWholeFrameOnTheLine) {
  Initialize();
  const struct {
    ByteArray frame;
    std::string line;
  } cases[] = {{Bytes({3, 0}), BytesText({3, 0, 0, 0xFD})},
               {Bytes({4, 1, 1}), BytesText({4, 1, 1, 0, 0xFA})},
               {Bytes({2, 4, 0x26, 0x8A, 0x47, 0xBF}), ""}};
  for (const auto &c : cases) {
    EXPECT_EQ(controller->Transmit(c.frame), 0);
    // Checksum appends behind its target, so the target starts as a copy of the frame and ends as
    // the whole frame. The third case has no literal and takes its expectation from here; the sum
    // below checks it independently.
    ByteArray whole(c.frame);
    controller->Checksum(c.frame, whole);
    const std::string expected = c.line.empty() ? std::string(whole.begin(), whole.end()) : c.line;
    ASSERT_TRUE(pty.Expect(expected)) << c.frame.ToString();
    unsigned sum = 0;
    for (unsigned char byte : expected)
      sum += byte;
    EXPECT_EQ(sum % 256, 0u);
  }
  controller->Ping();
  EXPECT_TRUE(pty.Expect(BytesText({0, 0, 0, 0})));

  EXPECT_EQ(controller->Transmit(Bytes({})), -1);
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR, "Transmit data is empty"));
  controller->Ping(); // a marker: nothing came before it
  // The line keeps its order, so anything the empty frame had sent would stand before the ping.
  // Four bytes, all zero, prove that nothing was written.
  ASSERT_TRUE(pty.WaitForReceived(4));
  EXPECT_EQ(pty.Take(), BytesText({0, 0, 0, 0}));
}

// The state numbers used throughout: -1 is off, as PowerOff leaves it, 0 is on, and 1 is sampling.
// Initialize alone leaves the state at -1, even with automatic start requested.
TEST_F(TricolorControllerTest, InitializeStartsTheRawFileAndSetsTheDefaults) {
  settings.SetAutoStart("1");
  Initialize();
  EXPECT_EQ(ReadFile(tmp.File("raw.csv")), header);
  EXPECT_EQ(controller->GetState(), -1);
  EXPECT_TRUE(controller->GetAutoStart());
  EXPECT_EQ(controller->GetCfgPeriod(), 1);
  EXPECT_EQ(controller->GetCfgPowerOnDelay(), 3500);
  EXPECT_EQ(controller->GetCfgChanMask(), 0x01C7);
  EXPECT_EQ(controller->GetCfgGainCtrl(), Bytes({3, 3, 3, 3, 3, 3, 3, 3}));
  // Hands the setter what the getter has just returned. Should both be the same object, a setter
  // that cleared its values before copying would lose them.
  controller->SetCfgGainCtrl(controller->GetCfgGainCtrl());
  EXPECT_EQ(controller->GetCfgGainCtrl(), Bytes({3, 3, 3, 3, 3, 3, 3, 3}));
  const ByteArray gains = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  controller->SetCfgGainCtrl(gains);
  EXPECT_EQ(controller->GetCfgGainCtrl(), gains);
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "TricolorController Initialization is done"));
}

// "01" and "2" rule out reading the text as a number, "yes" and "true" rule out reading it as a
// word.
TEST_F(TricolorControllerTest, OnlyTheTextOneStartsAutomatically) {
  for (const char *text : {"yes", "true", "01", "", "2"}) {
    settings.SetAutoStart(text);
    Initialize();
    EXPECT_FALSE(controller->GetAutoStart()) << text;
    // Each round builds a new controller on the same pseudo-terminal, so the old one is shut down
    // before it is replaced. TearDown shuts the last one down a second time, which Shutdown has to
    // bear.
    controller->Shutdown();
  }
}

// Make is called apart from Initialize to show that construction does not touch the device. After
// the failure a command must be refused with NotReady instead of being queued for a worker that
// does not exist.
TEST_F(TricolorControllerTest, APortThatCannotOpenFailsInitializeAndLeavesNoWorker) {
  Configure(tmp.File("no-such-device"));
  Make();
  EXPECT_ANY_THROW(controller->Initialize());
  TricolorController::ParsingContext context(*controller, "Tricolor --status", TricolorCommandID());
  EXPECT_THROW(controller->SendCommand(context), Tidings::SensorControllerExceptions::NotReady);
}

TEST_F(TricolorControllerTest, EmptyPowerVerbsRunNothing) {
  Initialize();
  // State 1 is chosen because neither verb would leave it: PowerOn moves to 0 and PowerOff to -1,
  // so any change of state would show.
  controller->SetState(1);
  EXPECT_EQ(controller->PowerOn(), 0);
  EXPECT_EQ(controller->PowerOff(), 0);
  EXPECT_EQ(controller->GetState(), 1);
}

TEST_F(TricolorControllerTest, PowerVerbsRunThroughTheShellAndMoveTheState) {
  FakeCommand power(tmp.Path(), "power");
  settings.SetPowerOnVerb(power.Path() + " on");
  // The "; exit 3" works only if a shell reads the verb, and it gives the power-off a status of
  // its own to look for.
  settings.SetPowerOffVerb(power.Path() + " off; exit 3");
  Initialize();
  EXPECT_EQ(controller->PowerOn(), 0);
  EXPECT_EQ(controller->GetState(), 0);
  const int status = controller->PowerOff();
  // PowerOff returns the wait status as the system gives it, not the exit code, so it has to be
  // unpacked. The state still goes to -1 although the verb ended with 3.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(controller->GetState(), -1);
  EXPECT_EQ(power.Calls(), (std::vector<std::string>{"on", "off"}));
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "Power ON returned status 0"));
}

TEST_F(TricolorControllerTest, BlocksMarkTheInstrumentOnAndSamplesAreRecordedWhileSampling) {
  Initialize();
  // The mutex and the list are declared before the subscription, so the scoped connection is gone
  // before they are.
  std::mutex blocksMutex;
  std::vector<ByteArray> blocks;
  auto subscription = controller->SubscribeReceivedDataSignal(
      [&](TricolorControllerBase0 &, const ByteArray &block) {
        std::lock_guard<std::mutex> guard(blocksMutex);
        blocks.push_back(block);
      });
  const TricolorSimulator::Readings readings;
  const std::string frame = AsText(TricolorSimulator::SampleFrame(readings, 1481245200));

  // Off: any block marks the instrument on, but only sampling records.
  pty.Send(frame);
  ASSERT_TRUE(WaitUntil([&] { return controller->GetState() == 0; }));
  // The state and the received-data signal are two separate effects of one block, so each gets its
  // own wait; no order between them is assumed.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> guard(blocksMutex);
    return blocks.size() == 1;
  }));
  EXPECT_EQ(ReadFile(tmp.File("raw.csv")), header);
  EXPECT_TRUE(Events().empty());

  controller->SetState(1);
  pty.Send(frame);
  ASSERT_TRUE(WaitUntil([&] { return Events().size() == 1; }));
  // Copied by value, since the vector that Events() returns is gone at the end of the statement.
  const Published sample = Events().front();
  EXPECT_TRUE(sample.data);
  EXPECT_EQ(sample.date, "12/09/2016");
  EXPECT_DOUBLE_EQ(sample.c1, 4936);
  EXPECT_DOUBLE_EQ(sample.pressure, 291);
  EXPECT_DOUBLE_EQ(sample.temperature, 10.03);
  EXPECT_EQ(sample.header, "");
  // The default readings at 1481245200 seconds, which is 01:00:00 on 9 December 2016 in UTC. The
  // position and the controller's own clock come in front, and the clock can be checked only by
  // its shape.
  const std::string line = "12/09/2016,01:00:00,4936,493.6,49.36,291,10.03\n";
  // Before the first fix the records carry 100 and 200.
  const std::regex record("100,200,\\d\\d-\\d\\d-\\d{4},\\d\\d:\\d\\d:\\d\\d," + line);
  const std::string raw = ReadFile(tmp.File("raw.csv"));
  // An assertion that ends the test, because substr(header.size()) below throws on a text shorter
  // than the header. The match then covers all the rest, so exactly one record may follow.
  ASSERT_EQ(raw.compare(0, header.size(), header), 0) << raw;
  EXPECT_TRUE(std::regex_match(raw.substr(header.size()), record)) << raw;
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(tmp.File("export.csv")); }));
  const std::string exported = ReadFile(tmp.File("export.csv"));
  EXPECT_TRUE(std::regex_match(exported.substr(header.size()), record)) << exported;

  // A header event carries only the header; later samples repeat it.
  controller->HandleSampleHeader("nsamples 0");
  pty.Send(frame);
  ASSERT_TRUE(WaitUntil([&] { return Events().size() == 3; }));
  EXPECT_FALSE(Events()[1].data);
  EXPECT_EQ(Events()[1].header, "nsamples 0");
  EXPECT_TRUE(Events()[2].data);
  EXPECT_EQ(Events()[2].header, "nsamples 0");
}

TEST_F(TricolorControllerTest, AnInMemoryLineCarriesSamplesInAndFramesOut) {
  const auto line = boost::make_shared<Brinewright::Testing::MemorySerialPort>();
  // The factory returns the same port object the test holds, so both ends are in the test's hands.
  // It must be set before Initialize, which passes it on through Make.
  openPort = [line](const TarvoFramework::SerialPortSettings &, Logger &) { return line; };
  Initialize();
  controller->SetState(1);
  TricolorSimulator::Readings readings;
  readings.pressure = 300;
  // Two frames in one piece, the second split across two feeds.
  const std::string frames = SampleFrames(301, 302);
  // A sample frame has 24 bytes. The first feed holds frame 300, frame 301 and the first 19 bytes
  // of frame 302, 67 bytes together; the second feed brings the last 5.
  line->Feed(AsText(TricolorSimulator::SampleFrame(readings, 1481245200)) +
             frames.substr(0, frames.size() - 5));
  line->Feed(frames.substr(frames.size() - 5));
  ASSERT_TRUE(WaitUntil([&] { return PublishedPressures().size() == 3; }));
  EXPECT_EQ(PublishedPressures(), (std::vector<double>{300, 301, 302}));
  // Not a wait: the check relies on each record being in the file by the time its event is
  // published.
  EXPECT_EQ(RawRecords(), 3u);

  EXPECT_EQ(controller->Transmit(Bytes({3, 0})), 0);
  EXPECT_TRUE(line->WaitForWritten(BytesText({3, 0, 0, 0xFD})));
}

TEST_F(TricolorControllerTest, AFailingEventHandlerDoesNotStopTheListener) {
  Initialize();
  // Counted on the thread that publishes and read by the test, hence atomic.
  std::atomic<int> refused{0};
  auto failing = controller->SubscribeReportedEvent(
      [&refused](TricolorEvent &, const timeval &, double, double) {
        ++refused;
        throw std::runtime_error("event manager refused");
      });
  controller->SetState(1);
  const std::string frame = AsText(TricolorSimulator::SampleFrame({}, 1481245200));
  pty.Send(frame);
  ASSERT_TRUE(WaitUntil([&] { return logger.Count("event manager refused") == 1; }));
  // Sent only after the first refusal has been logged, so the second log line can come only from a
  // listener that survived the exception.
  pty.Send(frame);
  EXPECT_TRUE(WaitUntil([&] { return logger.Count("event manager refused") == 2; }));
  EXPECT_EQ(refused, 2);
}

TEST_F(TricolorControllerTest, FramesJoinedBehindASlowHandlerAreAllKept) {
  Initialize();
  std::atomic<bool> released{false};
  auto stalled = controller->SubscribeReportedEvent(
      [&released](TricolorEvent &, const timeval &, double, double) {
        // Holds the event until the test releases it. The limit of 60 seconds lets a failed test
        // end instead of hanging.
        WaitUntil([&released] { return released.load(); }, std::chrono::seconds(60));
      });
  controller->SetState(1);
  pty.Send(SampleFrames(1, 1));
  // The recording handler was connected first and so is called first: once pressure 1 is recorded,
  // the stalled handler is the next to run.
  ASSERT_TRUE(WaitUntil([&] { return PublishedPressures().size() == 1; }));
  // Four frames in one write while the first event is still being handled: the listener
  // reads them joined.
  pty.Send(SampleFrames(2, 5));
  released = true;
  EXPECT_TRUE(WaitUntil([&] { return RawRecords() == 5; })) << RawRecords();
  EXPECT_TRUE(WaitUntil([&] { return PublishedPressures().size() == 5; }));
  EXPECT_EQ(PublishedPressures(), (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(controller->GetJobsDropped(), 0u);
}

TEST_F(TricolorControllerTest, ArchivingDoesNotHoldUpTheLine) {
  // Both fakes are made in the same directory, so putting one of them on the search path below
  // serves for both.
  FakeCommand sudo(tmp.Path(), "sudo");
  FakeCommand tar(tmp.Path(), "tar");
  // The archiver waits for the test; then packs for real.
  tar.Run("while [ ! -e '" + tmp.File("release") +
          "' ]; do sleep 0.05; done; exec /bin/tar \"$@\"");
  FakeFirstOnPath(tar);
  settings.SetOutfileSize(1000); // four records fit in the fresh raw file
  Initialize();
  controller->SetState(1);
  // Comes after Initialize, which writes the fresh raw file that this replaces. At 1001 bytes it
  // is one over the limit, so the next block starts a roll.
  FillRaw(1001);
  pty.Send(SampleFrames(1, 1));
  // A recorded call means that tar has started and is waiting for the release file, so the archive
  // is under way while the next three frames are sent.
  ASSERT_TRUE(WaitUntil([&] { return tar.Calls().size() == 1; }));
  pty.Send(SampleFrames(2, 4));
  // Record 1 belongs to the fresh file too: the block that caused the roll is written after the
  // full file has been moved aside.
  EXPECT_TRUE(WaitUntil([&] { return RawRecords() == 4; })) << RawRecords();
  EXPECT_TRUE(WaitUntil([&] { return PublishedPressures().size() == 4; }));
  tmp.Write("release", "");
  EXPECT_TRUE(WaitUntil([&] { return Matching(tmp.File("archive"), "raw_.*").size() == 1; }));
}

// The limit itself still fits: 100 bytes with a limit of 100 stay, and the next test shows that
// 101 go.
TEST_F(TricolorControllerTest, ARawFileOfExactlyTheLimitIsNotArchived) {
  settings.SetOutfileSize(100);
  Make();
  FillRaw(100);
  controller->TarFile(tmp.File("raw.csv"));
  EXPECT_EQ(fs::file_size(tmp.File("raw.csv")), 100u);
  EXPECT_TRUE(Matching(tmp.File("archive"), ".*").empty());
}

TEST_F(TricolorControllerTest, OneByteMoreArchivesBothFilesAndStartsAFreshRawFile) {
  FakeCommand sudo(tmp.Path(), "sudo");
  FakeFirstOnPath(sudo);
  settings.SetOutfileSize(100);
  Make();
  FillRaw(101);
  // Written by the test, yet archived: the default export file is rolled even when the controller
  // did not create it.
  tmp.Write("export.csv", header + "exported\n");
  controller->TarFile(tmp.File("raw.csv"));

  const auto rawArchives = Matching(tmp.File("archive"), "raw_\\d{8}_\\d{6}\\.tar\\.bzip2");
  const auto exportArchives = Matching(tmp.File("archive"), "export_\\d{8}_\\d{6}\\.tar\\.bzip2");
  // Exactly one of each, asserted before the first elements are used below.
  ASSERT_EQ(rawArchives.size(), 1u);
  ASSERT_EQ(exportArchives.size(), 1u);
  // Cutting off "raw" (3 characters) and "export" (6) leaves the stamp and the ending, which must
  // be equal: both files of one roll carry the same time.
  EXPECT_EQ(fs::path(rawArchives[0]).filename().string().substr(3),
            fs::path(exportArchives[0]).filename().string().substr(6));
  // Packed, copied, and gone from where they were made.
  EXPECT_TRUE(Matching(tmp.Path(), "(raw|export)_.*").empty());
  EXPECT_FALSE(fs::exists(tmp.File("export.csv")));
  // Before each copy, as the archive directory lies outside /mnt/XDATA.
  const std::vector<std::string> mkdirs{"-n mkdir /mnt/XDATA",
                                        "-n mkdir -- " + tmp.File("archive")};
  std::vector<std::string> twice(mkdirs);
  twice.insert(twice.end(), mkdirs.begin(), mkdirs.end());
  // The whole list is compared, so sudo is used for these four calls and nothing else. Its option
  // -n makes it fail rather than ask for a password.
  EXPECT_EQ(sudo.Calls(), twice);
  // The next block finds the raw file missing and starts it again.
  EXPECT_FALSE(fs::exists(tmp.File("raw.csv")));
  controller->TarFile(tmp.File("raw.csv"));
  EXPECT_EQ(ReadFile(tmp.File("raw.csv")), header);
}

TEST_F(TricolorControllerTest, TwoRollsInOneSecondKeepBothArchives) {
  FakeCommand sudo(tmp.Path(), "sudo");
  FakeFirstOnPath(sudo);
  settings.SetOutfileSize(100);
  Make();
  // However fast the rolls come, none replaces an archive made before it.
  for (int roll = 0; roll < 3; ++roll) {
    // Filled anew each round because the roll has taken the raw file away. Stamps count whole
    // seconds, so rolls in the same second need the "-1" kind of ending that the pattern below
    // allows.
    FillRaw(101);
    controller->TarFile(tmp.File("raw.csv"));
  }
  EXPECT_EQ(Matching(tmp.File("archive"), "raw_\\d{8}_\\d{6}(-\\d)?\\.tar\\.bzip2").size(), 3u);
}

TEST_F(TricolorControllerTest, OnlyExportFilesItCreatedAreRolledAway) {
  FakeCommand sudo(tmp.Path(), "sudo");
  FakeFirstOnPath(sudo);
  settings.SetOutfileSize(100);
  Make();
  // A file of someone else's that a caller named: written to, never moved or deleted.
  tmp.Write("theirs.csv", "their text\n");
  // A plain name stands for a file beside the default export file, which is why the checks look
  // for it in the temporary directory.
  controller->SetExportOutput("theirs.csv");
  FillRaw(101);
  controller->TarFile(tmp.File("raw.csv"));
  EXPECT_EQ(ReadFile(tmp.File("theirs.csv")), "their text\n");
  EXPECT_TRUE(Matching(tmp.File("archive"), "export_.*").empty());

  // A file the program made for the caller is its own to roll.
  controller->SetExportOutput("fresh.csv");
  // The file does not exist before this write, and that makes it the controller's own. Its archive
  // is still named "export_", after the configured archive name and not after "fresh".
  controller->WriteFile(0, "sample", tmp.File("fresh.csv"));
  FillRaw(101);
  controller->TarFile(tmp.File("raw.csv"));
  EXPECT_FALSE(fs::exists(tmp.File("fresh.csv")));
  EXPECT_EQ(Matching(tmp.File("archive"), "export_.*\\.tar\\.bzip2").size(), 1u);
}

TEST_F(TricolorControllerTest, ExportOutputNamesOnlyPlainFilesThatAreNotTheProgramsOwn) {
  Make();
  const struct {
    std::string name;
    std::string refusal;
  } cases[] = {
      {"/etc/passwd", "file name must be a plain name, without a directory: /etc/passwd"},
      {"../export.csv", "file name must be a plain name, without a directory: ../export.csv"},
      {"-x", "file name must not start with \"-\": -x"},
      {"raw.csv", "file name names one of the program's own files: raw.csv"},
      {"raw.csv.md5", "file name names one of the program's own files: raw.csv.md5"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ThrownText<std::invalid_argument>([&] { controller->SetExportOutput(c.name); }),
              c.refusal)
        << c.name;
  {
    // With a default export file that has no directory, exports go to the working directory, where
    // the name of the program's configuration file has to be refused as well. The directory is
    // restored at the closing brace.
    const Brinewright::Testing::ScopedWorkingDirectory inTemp(tmp.Path());
    settings.SetDefaultExportFile("export.csv");
    EXPECT_EQ(ThrownText<std::invalid_argument>(
                  [&] { controller->SetExportOutput("Tricolor-config.xml"); }),
              "file name names one of the program's own files: Tricolor-config.xml");
  }
  // Back to the full path, so that the accepted name below ends up in the temporary directory.
  settings.SetDefaultExportFile(tmp.File("export.csv"));
  controller->SetExportOutput("mine.csv");
  controller->WriteFile(0, "sample", tmp.File("mine.csv"));
  EXPECT_TRUE(fs::exists(tmp.File("mine.csv")));
}

TEST_F(TricolorControllerTest, AMissingExportFileIsSkippedWithALogLine) {
  FakeCommand sudo(tmp.Path(), "sudo");
  FakeFirstOnPath(sudo);
  settings.SetOutfileSize(100);
  Make();
  FillRaw(101);
  controller->TarFile(tmp.File("raw.csv"));
  // The missing export file does not keep the raw file from being archived.
  EXPECT_EQ(Matching(tmp.File("archive"), "raw_.*\\.tar\\.bzip2").size(), 1u);
  EXPECT_TRUE(Matching(tmp.File("archive"), "export_.*").empty());
  EXPECT_EQ(logger.Count("No export file '" + tmp.File("export.csv") + "' to archive"), 1u);
}

TEST_F(TricolorControllerTest, AFailingTarLeavesTheStampedFileInPlace) {
  FakeCommand tar(tmp.Path(), "tar");
  FakeCommand sudo(tmp.Path(), "sudo");
  // The fake prints nothing and exits with 2, so no archive is made.
  tar.Answer("", 2);
  FakeFirstOnPath(tar);
  settings.SetOutfileSize(100);
  Make();
  FillRaw(101);
  controller->TarFile(tmp.File("raw.csv"));
  // The pattern has no ending, so it finds the renamed raw file and not an archive. All its 101
  // bytes are still there: a failed pack loses no data.
  const auto stamped = Matching(tmp.Path(), "raw_\\d{8}_\\d{6}");
  ASSERT_EQ(stamped.size(), 1u);
  EXPECT_EQ(fs::file_size(stamped[0]), 101u);
  ASSERT_EQ(tar.Calls().size(), 1u);
  EXPECT_EQ(tar.Calls()[0], "-cvjf " + stamped[0] + ".tar.bzip2 " + stamped[0]);
  EXPECT_TRUE(Matching(tmp.File("archive"), ".*").empty());
  // Not even the archive directory is prepared, since the copy is not attempted after a failed
  // pack.
  EXPECT_TRUE(sudo.Calls().empty());
}

TEST_F(TricolorControllerTest, GpsValidityChangesAreLoggedOnceAndThePositionStays) {
  Initialize();
  Tidings::GPSSampleEvent fix(broker);
  timeval when{1481245200, 0};
  fix.SetTime(when);
  fix.SetGPS(47.5, -122.25, 9);
  // Never given a position, so it counts as invalid.
  Tidings::GPSSampleEvent noFix(broker);
  for (const Tidings::GPSSampleEvent *gps : {&fix, &fix, &noFix, &noFix, &fix})
    controller->OnGPSSampleEvent(*gps);
  EXPECT_EQ(logger.Count("invalid GPS"), 1u);
  // The text "valid GPS" is also part of "invalid GPS", so this count takes in both kinds: the
  // changes to valid at events 1 and 5 and the change to invalid at event 3. The repeats at 2 and
  // 4 log nothing.
  EXPECT_EQ(logger.Matching(Logger::LT_WARNING, "valid GPS").size(), 3u); // 2 valid, 1 invalid
  controller->HandleSampleHeader("h");
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_DOUBLE_EQ(Events()[0].latitude, 47.5);
  EXPECT_DOUBLE_EQ(Events()[0].longitude, -122.25);
}

} // namespace
