#include "MagnetometerController.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "MagnetometerCommands.h"
#include "MagnetometerGetDataCmd.h"

#include "Tidings/server/SensorControllerRunFileCmd.h"

#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/filesets/CSVSample.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iomanip>
#include <sstream>
#include <vector>

namespace Brinewright {
namespace Magnetometer {

using TarvoFramework::Logger;
using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;

const std::string MagnetometerController::rawRecordType = "RAW";

namespace {

const char *const keyword = "MAG";
// Requester of the commands the controller raises itself.
const char *const ownRequester = "MagnetometerController";
const char *const noValue = "---";
// The instrument answers the cycle-off command within a fraction of a second; the orderly
// stop waits no longer than this, well inside the process monitor's kill time.
const unsigned orderlyStopCycleOffMs = 1500;

std::string DescribeException(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

MagnetometerTimeComponents TimeComponentsOf(const timeval &time) {
  return MagnetometerTimeComponents(boost::posix_time::from_time_t(time.tv_sec) +
                                    boost::posix_time::microseconds(time.tv_usec));
}

} // namespace

timeval MagnetometerController::SystemClock() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  return now;
}

MagnetometerController::MagnetometerController(
    const MagnetometerControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
    TarvoFramework::Logger &logger, const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
    const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
    const std::string &persistentSettingsFile, AlarmSinkPtr alarmReporter, Clock clock,
    MonotonicClock monotonic, TarvoFramework::SerialPortFactory openPort)
    : MagnetometerControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber),
      persistentSettingsFile(persistentSettingsFile), settings(settings),
      fileSet(settings.GetFileSetSettings()), alarmReporter(std::move(alarmReporter)),
      warningAlarms(MAGNETOMETER_WARNING, logger), clock(std::move(clock)),
      monotonic(std::move(monotonic)), openPort(std::move(openPort)),
      powerSwitch(broker.Stop(), "the magnetometer's power") {
  lastMinuteStamp = Now();
  lastMinuteMark = this->monotonic();
  // RAW records that cannot be stored are reported in the program's log.
  fileSet.SetLogger(logger);
}

MagnetometerController::~MagnetometerController() {
  try {
    Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void MagnetometerController::LogLine(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

void MagnetometerController::Initialize() {
  LogLine(Logger::LT_INFO, "Initialize()");
  if (controllerInitialized)
    throw std::runtime_error("Already initialized");
  bool loaded = false;
  if (TarvoFramework::IsFirstStart(persistentSettingsFile)) {
    LogLine(Logger::LT_INFO, TarvoFramework::FirstStartText(persistentSettingsFile));
  } else {
    try {
      persistentSettings.Load(persistentSettingsFile, true);
      loaded = true;
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "Caught exception " + DescribeException(e) +
                                    " while loading controller persistent configuration; "
                                    "defaults will be used");
    }
  }
  if (!loaded) {
    persistentSettings.SetDefaults();
    persistentSettings.SetAutoStart(settings.GetAutoStart());
  }
  MagnetometerControllerTemplate::Initialize();

  fileSet.Initialize();
  if (!fileSet.IsInitialized())
    LogLine(Logger::LT_ERROR, "The raw data file set could not be started; no RAW records will "
                              "be stored (see the file set's settings)");
  static const std::vector<std::string> fieldNames = {
      "Date (YY.JJJ)",   "Time (HH:MM:SS.s)", "Mag Field (nT)",          "Signal Strength (>80)",
      "Depth (m)",       "Leak (<9)",         "Measurement Time (ms)",   "Signal Quality",
      "Weak Signal (W)", "Poor Reading (P)",  "Instrument Mistuned (M)", "Gradient Conditions (G)"};
  fileSet.RegisterSampleHeaders(rawRecordType, TarvoFramework::CSVSample(fieldNames), true);

  // The instrument may have been left on by an earlier run.
  SetPower(false);
  if (persistentSettings.GetAutoStart()) {
    LogLine(Logger::LT_INFO, "Automatically starting sensor due to configuration");
    try {
      Start();
    } catch (const std::exception &e) {
      const bool cut = Stopping();
      LogLine(cut ? Logger::LT_NOTICE : Logger::LT_ERROR,
              "While attempting auto-start, caught " + DescribeException(e));
      try {
        Stop();
      } catch (...) {
      }
      if (cut) {
        // The stop came during the start-up: the start-up ends here and unwinds, the
        // instrument off, instead of going on to serve a program that is stopping.
        LogLine(Logger::LT_NOTICE, "The stop cut the auto-start short: the instrument is off; "
                                   "ending the start-up");
        controllerInitialized = true;
        Shutdown();
        throw;
      }
    }
  }
  controllerInitialized = true;
}

void MagnetometerController::Shutdown() {
  LogLine(Logger::LT_INFO, "(Mag) Shutdown()");
  const bool wasInitialized = controllerInitialized.exchange(false);
  // A start or a command under way (on the worker, or the auto-start of Initialize) ends now
  // rather than after its waits: neither the worker's end nor the cycle-off below waits on
  // a wake.
  if (boost::shared_ptr<MagnetometerProtocol> current = CurrentProtocol()) {
    shutdownBegun = true;
    current->Interrupt();
  }
  if (!wasInitialized)
    return;
  shutdownBegun = true;
  // The worker finishes the commands already queued before the instrument is
  // stopped, so that none of them can start it again behind Stop.
  try {
    MagnetometerControllerTemplate::Shutdown();
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "Shutdown of the command worker failed: " + DescribeException(e));
  }
  try {
    StopInstrument(true);
  } catch (...) {
  }
  try {
    fileSet.Shutdown();
  } catch (...) {
  }
}

void MagnetometerController::VerifyInitialized() const {
  if (!controllerInitialized)
    throw NotInitialized();
}

bool MagnetometerController::GetAutoStart() const {
  return persistentSettings.GetAutoStart();
}

void MagnetometerController::SetAutoStart(bool value) {
  LogLine(Logger::LT_INFO, "SetAutoStart(" + TarvoFramework::BooleanToString(value) + ")");
  if (value == persistentSettings.GetAutoStart())
    return;
  persistentSettings.SetAutoStart(value);
  try {
    persistentSettings.Save(persistentSettingsFile, true);
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "Caught exception " + DescribeException(e) +
                                  " while saving controller settings to persistent file "
                                  "(ignored)");
  }
}

bool MagnetometerController::Stopping() const {
  return shutdownBegun || broker.IsStopping();
}

bool MagnetometerController::SetPower(bool on) {
  const std::string &verb = on ? settings.GetPowerOnVerb() : settings.GetPowerOffVerb();
  const std::string prefix = "SetPower(" + TarvoFramework::BooleanToString(on) + "): ";
  if (!verb.empty())
    LogLine(Logger::LT_INFO, prefix + "executing '" + verb + "'");
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.GetPowerOnVerb(), settings.GetPowerOffVerb());
  switch (result.outcome) {
  case TarvoFramework::PowerResult::Outcome::NoVerb:
    LogLine(Logger::LT_INFO, prefix + "no power verb defined");
    return true;
  case TarvoFramework::PowerResult::Outcome::Abnormal:
    LogLine(Logger::LT_ERROR, prefix + "verb exited abnormally" + result.Note());
    return false;
  case TarvoFramework::PowerResult::Outcome::Failed:
    LogLine(Logger::LT_ERROR,
            prefix + "verb returned exit status " + std::to_string(result.ExitStatus()));
    return false;
  case TarvoFramework::PowerResult::Outcome::Switched:
    break;
  }
  LogLine(Logger::LT_INFO, prefix + "verb exited normally");
  return true;
}

boost::shared_ptr<MagnetometerProtocol> MagnetometerController::CurrentProtocol() const {
  std::lock_guard<std::mutex> guard(protocolMutex);
  return protocol;
}

bool MagnetometerController::IsStarted() const {
  return static_cast<bool>(CurrentProtocol());
}

void MagnetometerController::DropProtocolConnection(MagnetometerProtocol &instrument) {
  Lock firing(instrument.FiringMutex());
  asynchConnection.reset();
}

void MagnetometerController::InitializeProtocol() {
  LogLine(Logger::LT_INFO, "InitializeProtocol()");
  if (IsStarted())
    return;
  // Nothing is switched on once the stop has begun (a start queued behind it, say).
  if (Stopping())
    throw MagnetometerProtocol::Interrupted(
        "MagnetometerController::InitializeProtocol: the instrument is not started: the "
        "program is stopping");
  boost::shared_ptr<MagnetometerProtocol> created;
  bool opened = false;
  bool cycleCommanded = false; // the instrument may cycle from here on
  try {
    SetPower(true);
    created = boost::make_shared<MagnetometerProtocol>(
        logger, settings.GetMagnetometerProtocolSettings(), alarmReporter, wakeUpTiming, openPort,
        broker.Stop());
    {
      std::lock_guard<std::mutex> guard(protocolMutex);
      protocol = created;
    }
    asynchConnection = created->SubscribeAsynchronousMessages(
        [this](MagnetometerProtocol &p, const timeval &t,
               const MagnetometerProtocol::Record &line) { OnAsynchMessage(p, t, line); });
    synchConnection = created->SubscribeSynchronousMessages(
        [this](MagnetometerProtocol &p, const timeval &t, const std::string &line) {
          OnSynchMessage(p, t, line);
        });
    lineConnection = created->SubscribeLine(
        [this](MagnetometerProtocol &p, const std::string &fault) { OnLine(p, fault); });
    if (const auto fix = position.Last())
      created->setLatAndLong(fix->latitude, fix->longitude);
    // Before the listener starts: from then on its thread alone touches the window.
    sampleWindow.clear();
    created->Initialize();
    opened = true;
    created->SetTime(TimeComponentsOf(clock()));
    cycleCommanded = true;
    created->StartCycle(MagnetometerProtocol::CYCLE_1HZ);
    {
      std::lock_guard<std::mutex> guard(clockMutex);
      clockStopRequested = false;
    }
    clockThread = boost::make_shared<boost::thread>([this] { BackgroundSetClock(); });
  } catch (const std::exception &) {
    if (created) {
      DropProtocolConnection(*created);
      if (opened) {
        // A start that the stop cut short once the cycle was commanded may have left the
        // instrument cycling: it is left as the orderly stop leaves it. Before, it heard
        // nothing but cycle-offs.
        if (cycleCommanded && Stopping()) {
          try {
            created->StopCycleWithin(orderlyStopCycleOffMs);
          } catch (const std::exception &e) {
            LogLine(Logger::LT_WARNING,
                    "The cycle-off of a start cut short failed: " + DescribeException(e));
          }
        }
        try {
          created->Shutdown();
        } catch (...) {
        }
      }
      std::lock_guard<std::mutex> guard(protocolMutex);
      protocol.reset();
    }
    SetPower(false);
    if (opened)
      RethrowSetUpFailure();
    throw;
  }
}

void MagnetometerController::RethrowSetUpFailure() const {
  try {
    throw;
  } catch (const MagnetometerProtocol::Interrupted &) {
    throw; // the stop's own words
  } catch (const std::exception &e) {
    throw std::runtime_error(
        "The magnetometer on " +
        settings.GetMagnetometerProtocolSettings().GetSerialPortSettings().GetPortName() +
        " did not answer its set-up (" + e.what() + "); it is switched off again");
  }
}

void MagnetometerController::Start() {
  LogLine(Logger::LT_INFO, "Start()");
  VerifyStarted();
}

void MagnetometerController::VerifyStarted() {
  if (boost::shared_ptr<MagnetometerProtocol> instrument = CurrentProtocol()) {
    // Started, but not delivering while its line is away: the caller learns why.
    instrument->RequireLine();
    return;
  }
  InitializeProtocol();
}

void MagnetometerController::Stop() {
  StopInstrument(false);
}

void MagnetometerController::StopInstrument(bool promptly) {
  LogLine(Logger::LT_INFO, "Stop()");
  boost::shared_ptr<MagnetometerProtocol> stopping;
  {
    std::lock_guard<std::mutex> guard(protocolMutex);
    stopping.swap(protocol);
  }
  if (!stopping)
    return;
  LogLine(Logger::LT_INFO, "Stopping background clock set thread");
  {
    std::lock_guard<std::mutex> guard(clockMutex);
    clockStopRequested = true;
  }
  clockCondition.notify_all();
  if (clockThread) {
    clockThread->join();
    clockThread.reset();
  }
  // The port is closed and the power switched off even when the instrument
  // does not answer the cycle-off command; that failure is reported after.
  std::exception_ptr failure;
  LogLine(Logger::LT_INFO, "Stopping instrument cycle");
  try {
    // Once the program stops, the one short try even for a stop command: the stop would cut
    // the command's own tries before the instrument heard the cycle-off.
    if (promptly || Stopping())
      stopping->StopCycleWithin(orderlyStopCycleOffMs);
    else
      stopping->StopCycle();
  } catch (const std::exception &) {
    failure = std::current_exception();
  }
  DropProtocolConnection(*stopping);
  try {
    stopping->Shutdown();
  } catch (...) {
  }
  SetPower(false);
  stopping.reset();
  if (failure)
    std::rethrow_exception(failure);
}

std::string MagnetometerController::SyncClock() {
  LogLine(Logger::LT_INFO, "SyncClock()");
  VerifyStarted();
  boost::shared_ptr<MagnetometerProtocol> instrument = CurrentProtocol();
  // Setting the time stops the cycle first.
  LogLine(Logger::LT_INFO, "Temporarily stopping cycle while synchronizing clock");
  LogLine(Logger::LT_INFO, "Setting the time on the instrument");
  instrument->SetTime(TimeComponentsOf(clock()));
  LogLine(Logger::LT_INFO, "Resuming cycle after setting time");
  instrument->StartCycle(MagnetometerProtocol::CYCLE_1HZ);
  return std::string();
}

void MagnetometerController::ZeroPressure() {
  LogLine(Logger::LT_INFO, "ZeroPressure()");
  VerifyStarted();
  boost::shared_ptr<MagnetometerProtocol> instrument = CurrentProtocol();
  LogLine(Logger::LT_INFO, "Temporarily stopping cycle while zeroing pressure");
  instrument->StopCycle();
  const std::uint16_t millivolts = instrument->ZeroPressureSensor();
  std::ostringstream text;
  text << "ZeroPressureMV = " << std::setw(4) << std::setfill('0') << millivolts;
  LogLine(Logger::LT_INFO, text.str());
  LogLine(Logger::LT_INFO, "Resuming cycle after zeroing pressure");
  instrument->StartCycle(MagnetometerProtocol::CYCLE_1HZ);
}

std::string MagnetometerController::GetData(const std::string &recordType,
                                            const TarvoFramework::TimeRange &range) {
  std::ostringstream out;
  fileSet.FilterSamples(recordType, range, out);
  return out.str();
}

MagnetometerCommandPtr MagnetometerController::ParseCommand(ParsingContext &context,
                                                            bool internal) {
  LogLine(Logger::LT_INFO,
          std::string("ParseCommand(") + (internal ? "internal" : "external") + ")");
  TarvoFramework::CmdLineParser parser(context.commandText);
  typedef Tidings::SensorControllerRunFileCmd<MagnetometerControllerBase0, MagnetometerCommandBase,
                                              MagnetometerCommandID,
                                              Tidings::SensorControllerExceptions>
      RunFileCmd;
  static const std::string runWords[] = {keyword, "--run"};
  if (MagnetometerCommandPtr command =
          RunFileCmd::Parse(runWords, 2, *this, parser, context, logger))
    return command;
  if (MagnetometerCommandPtr command =
          MagnetometerAutoStartCmd::Parse(keyword, "--autostart", *this, parser, context, logger))
    return command;
  if (MagnetometerCommandPtr command =
          MagnetometerGetDataCmd::Parse(keyword, "--getdata", *this, parser, context, logger))
    return command;
  if (MagnetometerCommandPtr command =
          MagnetometerStartCmd::Parse(keyword, "--start", *this, parser, context, logger))
    return command;
  if (MagnetometerCommandPtr command =
          MagnetometerStopCmd::Parse(keyword, "--stop", *this, parser, context, logger))
    return command;
  if (MagnetometerCommandPtr command =
          MagnetometerSyncClockCmd::Parse(keyword, "--syncclock", *this, parser, context, logger))
    return command;
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  if (MagnetometerCommandPtr command =
          MagnetometerZeroPressureCmd::Parse(keyword, "--zeropressure", *this, parser, context,
                                             logger, alarmReporter, fix.latitude, fix.longitude))
    return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

void MagnetometerController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  if (!position.Note(sample))
    return;
  // The copy keeps the protocol alive should the instrument stop meanwhile.
  if (boost::shared_ptr<MagnetometerProtocol> instrument = CurrentProtocol())
    instrument->setLatAndLong(sample.GetLatitude(), sample.GetLongitude());
}

void MagnetometerController::OnShutdownEvent() {
  LogLine(Logger::LT_INFO, "OnShutdownEvent()");
  Shutdown();
}

boost::shared_ptr<boost::signals2::scoped_connection>
MagnetometerController::SubscribeRawDataCollection(const RawDataSignal::slot_type &slot) {
  Lock firing(firingMutex);
  return boost::make_shared<boost::signals2::scoped_connection>(rawDataSignal.connect(slot));
}

void MagnetometerController::RaiseAlarm(MagnetometerAlarmSet number) {
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  MagnetometerAlarms(number, logger).callAlarm(alarmReporter, fix.latitude, fix.longitude);
}

template <class Command>
void MagnetometerController::EnqueueOwnCommand(const std::string &text,
                                               const MagnetometerCommandID &id) {
  boost::shared_ptr<Command> command = boost::make_shared<Command>(*this, text, logger);
  command->SetCompletionParams(id);
  boost::shared_ptr<TarvoFramework::CmdOutputFormatterBase> formatter =
      formatterFactory.Create(GetDefaultOutputFormatter());
  formatter->SetCommandName(text);
  command->SetOutputFormatter(formatter);
  try {
    EnqueueCommand(command, false);
  } catch (const std::exception &e) {
    // Only while shutting down; the instrument is being stopped anyway.
    LogLine(Logger::LT_WARNING, "Could not queue '" + text + "': " + DescribeException(e));
  }
}

void MagnetometerController::OnSynchMessage(MagnetometerProtocol &, const timeval &,
                                            const std::string &line) {
  if (line.compare(0, 13, "Serial Number") != 0)
    return;
  LogLine(Logger::LT_INFO, "MagnetometerController found a Magnetometer hot swap or restart.");
  RaiseAlarm(MAGNETOMETER_RESTARTED);
  EnqueueOwnCommand<MagnetometerStartCmd>(
      "MagnetometerController calling start command because of Magnetometer restart",
      MagnetometerCommandID(ownRequester, noValue));
}

// An instrument whose line came back may have lost power, and with it its clock and its
// cycle, meanwhile: its clock is set and its cycle resumed, on the command worker (this runs
// on the listener's thread, which the exchanges need).
void MagnetometerController::OnLine(MagnetometerProtocol &, const std::string &fault) {
  if (!fault.empty())
    return;
  EnqueueOwnCommand<MagnetometerSyncClockCmd>(
      "MagnetometerController clock synch command because the Magnetometer's line is back",
      MagnetometerCommandID(ownRequester, noValue));
}

bool MagnetometerController::checkClockSynch(long sampleTime) {
  const long tolerance = settings.GetAutoClockSyncSeconds();
  const long now = Now();
  if (now >= sampleTime - tolerance && now <= sampleTime + tolerance) {
    if (outOfStepRecords > 0) {
      LogLine(Logger::LT_INFO, "(Mag) The Magnetometer clock is in step again after " +
                                   std::to_string(outOfStepRecords) +
                                   " records stored with their reception time and " +
                                   std::to_string(outOfStepSyncs) + " clock settings");
      outOfStepRecords = outOfStepSyncs = 0;
    }
    return false;
  }
  // A clock that does not take the setting would otherwise be set for every record, each
  // setting stopping the cycle: it is set again at a bounded rate while it stays out.
  const auto mark = monotonic();
  if (outOfStepRecords++ > 0 && mark - lastOutOfStepSync < outOfStepSyncInterval)
    return true;
  lastOutOfStepSync = mark;
  RaiseAlarm(CLOCK_AUTOMATICALLY_RESET);
  if (outOfStepSyncs++ == 0)
    LogLine(Logger::LT_INFO,
            "MagnetometerController found a clock desync: enqueuing clock synch command; until "
            "the clock is in step its records are stored with their reception time, and it is "
            "set again every " +
                std::to_string(outOfStepSyncInterval.count()) + " minutes");
  EnqueueOwnCommand<MagnetometerSyncClockCmd>(
      "MagnetometerController clock synch command because of a clock desync",
      MagnetometerCommandID(ownRequester, noValue));
  return true;
}

timeval MagnetometerController::LineTime(const MagnetometerData &record, const timeval &received) {
  // The stamp columns as the record read them, "*YY.JJJ/HH:MM:SS.s" with its marks in place.
  const std::string &text = record.getRawMessage();
  if (!record.hasValidTime() || text.size() < 18 || text[0] != '*' || text[7] != '/')
    return received;
  timeval stamp{};
  stamp.tv_sec = static_cast<time_t>(record.getTime());
  stamp.tv_usec = static_cast<suseconds_t>(record.getMicroseconds());
  return stamp;
}

void MagnetometerController::OnAsynchMessage(MagnetometerProtocol &, const timeval &received,
                                             const MagnetometerProtocol::Record &line) {
  const long now = Now();
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  const double lat = fix.latitude;
  const double lon = fix.longitude;

  // Columns that do not parse fail the delivery as their parse did.
  MagnetometerData record(line.Record());
  if (record.isInitialized() && !record.hasValidTime()) {
    // An impossible stamp says nothing about the clock's offset, and setting the clock for it
    // would restart the cycle for every record: the record is kept with its reception time.
    record.useReceptionTime(received.tv_sec);
    Logger::Locked(logger)->Write(impossibleStamps++ == 0 ? Logger::LT_WARNING : Logger::LT_DEBUG,
                                  ("(Mag) Record with an impossible instrument time '" +
                                   record.getRawDate() + " " + record.getRawTime() +
                                   "': stored with its reception time")
                                      .c_str());
  } else if (record.isInitialized() && impossibleStamps > 0) {
    LogLine(Logger::LT_WARNING, "(Mag) Records carry a possible instrument time again after " +
                                    std::to_string(impossibleStamps) + " that did not");
    impossibleStamps = 0;
  }
  bool outOfStep = false;
  if (record.isValid()) {
    if (record.hasValidTime() && checkClockSynch(record.getTime())) {
      // Kept, with its reception time, as a record with an impossible time is: the data do
      // not depend on the instrument's clock.
      record.useReceptionTime(received.tv_sec);
      outOfStep = true;
    }
    AddToWindow(record);
  } else {
    Logger::Locked(logger)->Write(Logger::LT_DEBUG, "(Mag) Invalid data not used in filter.");
    warningAlarms.trackMagnetometerWarnings(record);
  }

  if (record.isInitialized()) {
    const timeval stamp = outOfStep ? received : LineTime(record, received);
    dataFilter.setStartTime(stamp.tv_sec);
    std::vector<std::string> fields;
    record.getStringVector(fields);
    fileSet.WriteSample(rawRecordType, stamp, lat, lon, TarvoFramework::CSVSample(fields));
  }

  if (!sampleWindow.empty()) {
    const auto span =
        static_cast<std::uint32_t>(sampleWindow.back().getTime() - sampleWindow.front().getTime());
    if (span > 90)
      sampleWindow.pop_front();
  }

  const int filterType = settings.GetMagnetometerDataFilterSettings().getFilterType();
  const auto mark = monotonic();
  if (mark - lastMinuteMark < std::chrono::seconds(60) ||
      !dataFilter.hasBeenLongEnoughSinceStartup(now, filterType))
    return;
  lastMinuteStamp = now / 60 * 60;
  lastMinuteMark = mark - std::chrono::seconds(now - lastMinuteStamp);
  MagnetometerData result;
  const double filtered =
      dataFilter.filterMagneticFieldData(MagnetometerDataFilter::numberOfCoefficients, sampleWindow,
                                         filterType, lastMinuteStamp, result);
  LogLine(Logger::LT_NOTICE, "Sending per-minute Magnetometer event");
  Lock firing(firingMutex);
  timeval minute{};
  minute.tv_sec = lastMinuteStamp;
  rawDataSignal(*this, minute, lat, lon, filtered, result);
  const Tidings::LastPosition::Fix stored = position.LastOr({});
  warningAlarms.handleMagnetometerWarnings(alarmReporter, stored.latitude, stored.longitude);
}

void MagnetometerController::AddToWindow(const MagnetometerData &record) {
  sampleWindow.push_back(record);
  const std::size_t dropped = TrimWindow(sampleWindow);
  if (dropped > 0) {
    if (windowDrops == 0)
      LogLine(Logger::LT_WARNING, "(Mag) The sample window is full (" +
                                      std::to_string(maxWindowRecords) +
                                      " records): dropping its oldest records");
    windowDrops += dropped;
  } else if (windowDrops > 0) {
    LogLine(Logger::LT_WARNING,
            "(Mag) The sample window dropped " + std::to_string(windowDrops) + " records");
    windowDrops = 0;
  }
}

void MagnetometerController::BackgroundSetClock() {
  LogLine(Logger::LT_INFO, "BackgroundSetClock thread starting");
  const boost::posix_time::time_duration interval = settings.GetClockUpdateInterval();
  if (interval < boost::posix_time::milliseconds(1)) {
    LogLine(Logger::LT_INFO,
            "BackgroundSetClock setting is zero, therefore not going to reset the clock.");
    return;
  }
  // Raised to two minutes; held below the semaphore's "no limit".
  const auto period = static_cast<unsigned>(
      std::clamp<long long>(interval.total_milliseconds(), 120000, 0xFFFFFFFEll));
  TarvoFramework::TimeCounter counter(0, true);
  for (;;) {
    const long now = Now();
    const long target = now + static_cast<long>(counter.Remaining(period) / 1000);
    long wake = target - target % 86400;
    // Never a wait of zero or less: that would set the clock again and again.
    if (wake <= now)
      wake = now - now % 86400 + 86400;
    const time_t wakeTime = wake;
    std::tm utc{};
    gmtime_r(&wakeTime, &utc);
    char text[32] = {};
    asctime_r(&utc, text);
    std::string when(text);
    if (!when.empty() && when.back() == '\n')
      when.pop_back();
    LogLine(Logger::LT_INFO, "BackgroundSetClock sleeping until UTC " + when);
    const auto wait = std::min<long long>((wake - now) * 1000ll, 0xFFFFFFFEll);
    {
      std::unique_lock<std::mutex> lock(clockMutex);
      // Ends when the instrument is stopped or the program's stop begins.
      if (broker.Stop().WaitFor(lock, clockCondition, std::chrono::milliseconds(wait),
                                [this] { return clockStopRequested; }) ||
          broker.Stop().Requested())
        break;
    }
    counter.Reset(0, true);
    LogLine(Logger::LT_INFO, "BackgroundSetClock woke up: enqueuing clock synch command");
    EnqueueOwnCommand<MagnetometerSyncClockCmd>("BackgroundSetClock generated command",
                                                MagnetometerCommandID(noValue, noValue));
    RaiseAlarm(BACKGROUND_CLOCK_RESET);
  }
  // It ends only at the instrument's or the program's stop, each an orderly one.
  LogLine(Logger::LT_INFO, "BackgroundSetClock thread exiting");
}

} // namespace Magnetometer
} // namespace Brinewright
