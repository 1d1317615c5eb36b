/*
 * Runs small manual trials chosen by the first command-line word: a session with the instrument on
 * a serial port, a writer of sample files and two clock printers. Each mode does all its work in
 * its constructor and leaves an exit code in result, which RunWithDefaults returns. FindBenchMode
 * matches the word against a table, and RunBenchMode calls the function found there. Pauses go
 * through the process-wide StopWait, so a stop request ends the repeating modes early.
 */
#include "MagnetometerBenchModes.h"

#include "TarvoFramework/concurrency/TimeRange.h"
#include "TarvoFramework/filesets/CSVSample.h"
#include "TarvoFramework/filesets/CSVSampleFileSet.h"
#include "TarvoFramework/filesets/FileSetSettings.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>

namespace Brinewright {
namespace Magnetometer {

namespace {

// The listener thread prints received lines while the main thread prints
// results; one line at a time.
std::mutex outputMutex;

// The mutex is not recursive, so this must not be called while outputMutex is already held.
void PrintLine(const std::string &line) {
  std::lock_guard<std::mutex> guard(outputMutex);
  std::cout << line << std::endl;
}

// If the clock can't be read the result is zero seconds and microseconds, not a partly filled
// value.
timeval TimeOfDay() {
  timeval now{};
  if (::gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  return now;
}

// All parts but the seconds are printed in hexadecimal, so a value of 31 shows as 1f.
void PrintTimeComponents(const std::string &prefix, const MagnetometerProtocol::TimeComponents &t) {
  auto hex = [&prefix](const char *name, unsigned value, int digits) {
    PrintLine(prefix + name + " = " +
              TarvoFramework::LowerHexText(value, static_cast<unsigned>(digits)));
  };
  hex("year", t.GetYear(), 2);
  hex("julianDay", t.GetJulianDay(), 3);
  hex("hours", t.GetHours(), 2);
  hex("minutes", t.GetMinutes(), 2);
  std::ostringstream seconds;
  seconds << prefix << "seconds = " << t.GetSeconds();
  PrintLine(seconds.str());
}

// Stops whatever the protocol delivers to the printers, then the protocol:
// run on success and on failure alike, since the protocol's owner must shut
// it down before it goes.
class ProtocolRun {
public:
  explicit ProtocolRun(MagnetometerProtocol &protocol) : protocol(protocol) {}
  // The printers are disconnected under the firing mutex, and the inner block releases it before
  // Shutdown is called. The IsInitialized test covers a run that failed before the protocol was
  // up.
  ~ProtocolRun() {
    {
      boost::unique_lock<TarvoFramework::ILockableConcept> firing(protocol.FiringMutex());
      synchronous.reset();
      asynchronous.reset();
    }
    if (protocol.IsInitialized())
      protocol.Shutdown();
  }

  MagnetometerProtocol &protocol;
  // Both are null until the subscriptions are made, and resetting a null pointer does nothing.
  // Dropping the last reference to a scoped_connection disconnects it.
  boost::shared_ptr<boost::signals2::scoped_connection> synchronous;
  boost::shared_ptr<boost::signals2::scoped_connection> asynchronous;
};

// Gives every mode the same plain signature, so that the table below can hold them as function
// pointers. Constructing the temporary is what runs the mode.
template <class Mode> int RunWithDefaults() {
  return Mode().Result();
}

} // namespace

// ---- SampleTimeToStrings ------------------------------------------------------

SampleTimeToStrings::SampleTimeToStrings(const timeval &t) {
  const TarvoFramework::TimeRange::GetTimevalStrings parts(t);
  date = parts.date;
  time = parts.timeOfDay;
  milliseconds = parts.milliseconds;
}

std::string SampleTimeToStrings::ToString() const {
  return date + " " + time + "." + milliseconds;
}

// ---- test ---------------------------------------------------------------------

const char *const Test::defaultPortName = "/dev/ttyUSB1";

Test::Test(const std::string &portName, boost::posix_time::time_duration cycleTime,
           const MagnetometerProtocol::WakeUpTiming &wakeUp) {
  using TarvoFramework::ISerialPort;
  TarvoFramework::StdOutLogger logger("Magnetometer", 1, TarvoFramework::Logger::LT_DEBUG);

  MagnetometerProtocolSettings settings;
  const TarvoFramework::SerialPortSettings port(
      portName.c_str(), ISerialPort::BR_9600, ISerialPort::PAR_NONE, ISerialPort::CS_8,
      ISerialPort::SB_1, ISerialPort::FC_NONE, true, true, 1.0f);
  {
    std::ostringstream line;
    line << port;
    PrintLine(line.str());
  }
  settings.SetSerialPortSettings(port);
  settings.SetSerialListenerSettings(
      TarvoFramework::SerialListenerSettings(1024, boost::posix_time::milliseconds(20)));
  {
    std::ostringstream line;
    line << settings.GetSerialPortSettings();
    PrintLine(line.str());
  }

  MagnetometerProtocol protocol(logger, settings, AlarmSinkPtr(), wakeUp);
  // Declared after the protocol and so destroyed before it, also when a call below throws. The
  // logger, declared earlier still, outlives both.
  ProtocolRun run(protocol);
  // Both subscriptions are made before Initialize, so the printers are in place when the protocol
  // starts.
  run.synchronous = protocol.SubscribeSynchronousMessages([](MagnetometerProtocol &,
                                                             const timeval &received,
                                                             const std::string &line) {
    PrintLine("Received synch message (" + SampleTimeToStrings(received).ToString() + "): " + line);
  });
  run.asynchronous =
      protocol.SubscribeAsynchronousMessages([](MagnetometerProtocol &, const timeval &received,
                                                const MagnetometerProtocol::Record &record) {
        PrintLine("Received Asynch message (" + SampleTimeToStrings(received).ToString() +
                  "): " + record.text);
      });
  protocol.Initialize();

  const MagnetometerProtocol::TimeComponents instrumentTime = protocol.GetTime();
  PrintTimeComponents("TimeComponents.", instrumentTime);

  PrintLine("zeroPressureMV = " + std::to_string(protocol.ZeroPressureSensor()));

  // Sends back the time read from the instrument above, not the host's clock.
  PrintTimeComponents("New TimeComponents.", protocol.SetTime(instrumentTime));

  protocol.StartCycle(MagnetometerProtocol::CYCLE_1HZ);
  // The boost duration is converted through microseconds: 2 seconds become 2000000. The outcome of
  // the sleep is ignored on purpose of order: StopCycle must follow whether the pause ran out or a
  // stop cut it short.
  TarvoFramework::StopWait::Process().SleepFor(
      std::chrono::microseconds(cycleTime.total_microseconds()));
  protocol.StopCycle();
  result = 0;
}

// ---- testwriter ---------------------------------------------------------------

std::string TestWriter::DefaultOutputDirectory() {
  // Without a known current directory the name stays relative.
  const std::string current = TarvoFramework::CurrentDirectory();
  return current.empty() ? "testwriter" : current + "/testwriter";
}

// A recordLimit of 0 means no limit: the loop then runs until the process is told to stop. The
// directory is created first, and one that already exists is no error.
TestWriter::TestWriter(const std::string &outputDirectory, std::size_t recordLimit) {
  std::filesystem::create_directories(outputDirectory);
  TarvoFramework::FileSetSettings settings(outputDirectory, "TMPDATA", ".csv", 1, 1500);
  settings.SetPurgeStrategy(TarvoFramework::IFileSetSettings::PS_NONE);
  settings.SetArchiveCompressionType(TarvoFramework::IFileSetSettings::CT_BZIP2);

  TarvoFramework::CSVSampleFileSet fileSet(settings);
  fileSet.Initialize();
  TarvoFramework::CSVSample headers;
  headers += "Speed";
  headers += "Elevation";
  fileSet.RegisterSampleHeaders("A", headers, true);

  TarvoFramework::CSVSample fields;
  fields += "speed";
  fields += "elev";
  for (std::size_t written = 0; recordLimit == 0 || written < recordLimit; ++written) {
    fileSet.WriteSample("A", TimeOfDay(), 1.001, 2.002, fields);
    // The stop ends the run: past it every pause would return at once.
    if (!TarvoFramework::StopWait::Process().SleepFor(std::chrono::milliseconds(50)))
      break;
  }
  // Reached after the limit and after a stop alike, so the file set is shut down in both cases.
  fileSet.Shutdown();
  result = 0;
}

// ---- testtimecode, testtimecode2 ----------------------------------------------

TestTimeCode::TestTimeCode(std::size_t rounds) {
  // Counting starts at 1 and the test follows the printing, so 3 rounds give three lines with two
  // pauses between them. A count of 0 is not matched, which leaves the stop to end the loop.
  for (std::size_t round = 1;; ++round) {
    PrintLine(SampleTimeToStrings(TimeOfDay()).ToString());
    if (round == rounds || !TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(1)))
      break;
  }
  result = 0;
}

TestTimeCode2::TestTimeCode2(std::size_t rounds) {
  using TimeComponents = MagnetometerProtocol::TimeComponents;
  for (std::size_t round = 1;; ++round) {
    const TimeComponents now(TimeComponents::FromClock);
    const boost::posix_time::ptime instant = now.GetPTime();
    // A special value such as not-a-date-time is passed on without arithmetic. Otherwise the 1.5
    // seconds exercise the carry between fields: 10:00:59.0 becomes 10:01:00.5.
    const TimeComponents later(
        instant.is_special() ? instant : instant + boost::posix_time::milliseconds(1500));
    PrintLine(now.ToHumanReadableString() + " // " + later.ToHumanReadableString());
    if (round == rounds || !TarvoFramework::StopWait::Process().SleepFor(std::chrono::seconds(1)))
      break;
  }
  result = 0;
}

// ---- Choice of mode -----------------------------------------------------------

namespace {

const struct {
  const char *word;
  int (*run)();
} benchModes[] = {{"test", RunWithDefaults<Test>},
                  {"testtimecode", RunWithDefaults<TestTimeCode>},
                  {"testtimecode2", RunWithDefaults<TestTimeCode2>},
                  {"testwriter", RunWithDefaults<TestWriter>}};

} // namespace

// Compares the whole word without regard to case, so "TEST" finds "test" but not "testwriter". It
// returns the table's own spelling, which RunBenchMode can then compare exactly; an empty string
// means no mode.
std::string FindBenchMode(int argc, char **argv) {
  if (argc < 2 || argv[1] == nullptr)
    return std::string();
  for (const auto &mode : benchModes)
    if (boost::algorithm::iequals(argv[1], mode.word))
      return mode.word;
  return std::string();
}

// The caller needs ran to tell a mode that returned 0 from no mode at all, since both give 0. It
// is set before the mode starts.
int RunBenchMode(int argc, char **argv, bool &ran) {
  const std::string word = FindBenchMode(argc, argv);
  ran = !word.empty();
  for (const auto &mode : benchModes)
    if (word == mode.word)
      return mode.run();
  return 0;
}

} // namespace Magnetometer
} // namespace Brinewright
