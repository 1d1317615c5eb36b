/*
 * Runs one instrument over a serial line: opens the port, configures the instrument, stores and
 * publishes its samples, and marks it off when it stays silent. Bytes arrive on the listener's
 * thread, are split into lines and go to the dialogue, whose effects set the status and end
 * samples. Commands and life-cycle calls send text from other threads and wait for the status or
 * settings to change, so a wait for a reply must not run on the listener's thread. Nested locks
 * are taken in the order user settings, line, status. Shutdown() raises a stop flag that cuts
 * waits short before the port closes.
 */
#include "LaserdiffController.h"
#include "LaserdiffCommands.h"

#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "Tidings/server/SensorControllerRunFileCmd.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

using TarvoFramework::Logger;

namespace {

const int initialBreaks = 5;
const int sleepChecks = 14;
const int wakeUpBreaks = 90;
const int powerWaits = 8;
const std::uint32_t minCommunicationsPeriodSeconds = 300;
const char breakByte = 0x03;

std::string ExceptionTypeName(const std::exception &e) {
  // The reference is to a polymorphic type, so typeid gives the class that was thrown and the log
  // names it instead of std::exception.
  return TarvoFramework::RunTimeTypeName(typeid(e));
}

// The error_code overload does not throw on a file system error. Such an error reads as "no file",
// and the callers then try to save one.
bool FileExists(const std::string &path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

} // namespace

// Nothing is opened here: the port, the timers' start and the settings files wait for
// Initialize(). In the initializer list the name settings means the parameter, which hides the
// member.
LaserdiffController::LaserdiffController(
    const LaserdiffControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
    Logger &logger, const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
    const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber, Clock clock,
    TarvoFramework::SerialPortFactory openPort)
    : LaserdiffControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber),
      settings(settings), clock(std::move(clock)), openPort(std::move(openPort)),
      dataFiles(logger, settings.GetDataFilePath(), settings.GetMaxDataFileSizeBytes()),
      timers(boost::make_shared<Timers>(0)) {}

LaserdiffCommandPtr LaserdiffController::ParseCommand(ParsingContext &context, bool) {
  TarvoFramework::CmdLineParser line(context.commandText);
  typedef Tidings::SensorControllerRunFileCmd<LaserdiffControllerBase0, LaserdiffCommandBase,
                                              LaserdiffCommandID, LaserdiffExceptionPolicy>
      RunFileCmd;
  static const std::string runWords[] = {"Laserdiff", "--run"};
  // The run-file form is tried first, then the table's parsers in their order. A null result means
  // "not mine", so the first parser that returns a command wins, and text no parser takes ends in
  // the exception below.
  if (LaserdiffCommandPtr command = RunFileCmd::Parse(runWords, 2, *this, line, context, logger))
    return command;
  for (LaserdiffCommandParser parse : LaserdiffCommandParsers())
    if (LaserdiffCommandPtr command = parse(*this, line, context, logger, settings))
      return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

LaserdiffController::~LaserdiffController() {
  try {
    // Caught because an exception leaving a destructor would end the process.
    Shutdown();
  } catch (const std::exception &e) {
    LogException(Logger::LT_ERROR, "LaserdiffController::~LaserdiffController() ", e);
  }
  timers->Shutdown();
}

// Life cycle

void LaserdiffController::Initialize() {
  Log(Logger::LT_DEBUG, "LaserdiffController::Initialize()");
  SetInstrumentStatus(LASERDIFF_UNKNOWN);
  // Remembers how far the start came, so that the cleanup below shuts the template down only if
  // its own Initialize() returned.
  bool templateStarted = false;
  try {
    LaserdiffControllerTemplate::Initialize();
    templateStarted = true;
    // The timers and the sleep time must be ready before the port opens: the first bytes received
    // arm both timers from the listener's thread.
    timers->Initialize();
    timeToSleep = settings.GetTimeToSleepSeconds();
    OpenPort();
    for (int i = 0; i < initialBreaks; ++i) {
      SendBreak();
      Pause(timing.wakeBreakGap);
    }
    {
      Lock lock(userSettingsMutex);
      userSettingsFileName = settings.GetUserSettingsFileName();
      dataFiles.SetSampleFileName(settings.GetOutputFileName());
      dataFiles.SetRawFileName(settings.GetRawDataFileName());
      const std::string path = UserSettingsPath();
      // On a first start the configured settings are written out, so that the load that follows
      // finds a file.
      if (!FileExists(path))
        settings.Save(path, false);
      userSettings.Load(path, false);
    }
    {
      Lock lock(lineMutex);
      dialogue.SetReportInterval(settings.GetSummaryDataReportIntervalSeconds());
      dialogue.SetLastReportTime(clock());
    }
    Log(Logger::LT_DEBUG, "LaserdiffController::Initialize() start instrument sleep check");
    // Waits at most 14 times sleepCheckWait, and ends early as soon as the listener sets any known
    // status or a stop is asked for.
    AwaitStatus([](std::uint32_t s) { return s != LASERDIFF_UNKNOWN; },
                timing.sleepCheckWait * sleepChecks);
    Log(Logger::LT_DEBUG, "LaserdiffController::Initialize() end instrument sleep check");

    // An instrument that answered gets the user settings, and failing to load them fails the whole
    // start. One found sampling or sleeping is left as it is. If the status is still unknown after
    // the wait, it becomes off.
    if (status == LASERDIFF_ON) {
      if (!InitializeInstrumentSettings())
        throw std::runtime_error("unable to load instrument settings");
      // Asks the instrument itself instead of using cached values, so no answer here throws and
      // also fails the start.
      if (GetInstrumentSettings(false).GetAutoStart()) {
        const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
        // Running out of tries is not an error: the start completes with the instrument not
        // sampling.
        for (int i = 0; i < settings.GetNoResponseTries() && !stopping && !stop.Requested(); ++i) {
          SendBreak();
          Send("GO\n");
          if (AwaitStatus([](std::uint32_t s) { return s == LASERDIFF_SAMPLING; }, timing.goWait))
            break;
        }
      }
    } else if (status != LASERDIFF_SAMPLING && status != LASERDIFF_SLEEPING) {
      SetInstrumentStatus(LASERDIFF_OFF);
    }
    Log(Logger::LT_DEBUG, "Initialize() DONE");
  } catch (...) {
    // The port goes first, which ends the listener's thread before the template is taken down. A
    // standard exception from the cleanup is only logged, so the caller gets the one that stopped
    // the start.
    ClosePort();
    if (templateStarted) {
      try {
        LaserdiffControllerTemplate::Shutdown();
      } catch (const std::exception &e) {
        LogException(Logger::LT_WARNING, "LaserdiffController::Initialize() cleanup ", e);
      }
    }
    throw;
  }
}

void LaserdiffController::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    // The flag is set before anything is taken down. Pause(), the retry loops and ArmTimer() all
    // look at it, so they stop waiting, sending or arming while the rest of this method runs.
    stopping = true;
  }
  // Each waiter checks the flag under its own lock: taking it once here
  // means none can miss the news between its check and its wait.
  stopRequested.notify_all();
  { std::lock_guard<std::mutex> lock(statusMutex); }
  statusChanged.notify_all();
  {
    // No timer runs down after this; one that is firing finds no port.
    boost::unique_lock<TarvoFramework::ILockableConcept> lock(*timers);
    // ArmTimer() checks the flag under this same lock. It either sees the stop and arms nothing,
    // or has already put its timer in the collection, where this call removes it.
    timers->RemoveAll();
    sleepConnection.reset();
    communicationsConnection.reset();
    sleepTimer.reset();
    communicationsTimer.reset();
  }
  ClosePort();
  try {
    LaserdiffControllerTemplate::Shutdown();
  } catch (const std::exception &e) {
    LogException(Logger::LT_WARNING, "LaserdiffController::Shutdown() ", e);
  }
}

// Builds the port, the line splitter and the listener as locals and stores them as members only
// when all are wired. If opening the port throws, the members are unchanged.
void LaserdiffController::OpenPort() {
  boost::shared_ptr<TarvoFramework::ISerialPort> opened =
      TarvoFramework::OpenLine(openPort, settings.GetSerialPortSettings(), logger);
  auto machine = boost::make_shared<TarvoFramework::LineMachine>();
  auto reader = boost::make_shared<TarvoFramework::SerialListener>(
      *opened, settings.GetSerialListenerSettings(), logger);
  // Subscribed before the listener is started at the end, so the first bytes and the first line
  // fault have a receiver.
  listenerConnection =
      reader->Subscribe([this](TarvoFramework::SerialListener &l,
                               const TarvoFramework::ByteArray &b) { OnSerialReceive(l, b); });
  lineStateConnection = reader->SubscribeLine(
      [this](TarvoFramework::SerialListener &, const std::string &fault) { OnLine(fault); });
  // A line or a scan the line cuts short is dropped, never joined to what comes next. A scan
  // begins at its "{": the dialogue drops values up to the next one, so after an opening no
  // line is skipped and the instrument's first answer is kept.
  TarvoFramework::LineMachine *lines = machine.get();
  // The raw pointer stays valid because lineMachine owns the splitter and ClosePort() drops this
  // connection before it releases it. A shared pointer is not needed here as long as that order is
  // kept.
  cutConnection = reader->SubscribeCut([this, lines](TarvoFramework::SerialListener &, bool) {
    lines->Cut(false);
    Lock lock(lineMutex);
    dialogue.LineCut();
  });
  {
    std::lock_guard<std::mutex> lock(portMutex);
    port = opened;
    lineMachine = machine;
    listener = reader;
  }
  // Started last: from here on callbacks may run on the listener's thread, and OnSerialReceive()
  // uses lineMachine without checking it for null.
  reader->Initialize();
}

// May be called again, or after an open that failed: the pointers are swapped out under the lock,
// so a later call finds them null and skips the listener's shutdown.
void LaserdiffController::ClosePort() {
  boost::shared_ptr<TarvoFramework::SerialListener> reader;
  boost::shared_ptr<TarvoFramework::ISerialPort> closing;
  {
    std::lock_guard<std::mutex> lock(portMutex);
    reader.swap(listener);
    closing.swap(port);
  }
  listenerConnection.reset();
  if (reader) {
    try {
      // Runs without portMutex held. A callback still at work on the listener's thread may call
      // Write(), which needs that mutex, while this call waits for the thread to end.
      reader->Shutdown();
    } catch (const std::exception &e) {
      LogException(Logger::LT_WARNING, "LaserdiffController::Shutdown() listener ", e);
    }
  }
  // The listener thread is gone: nothing feeds the line splitter any more.
  lineStateConnection.reset();
  cutConnection.reset();
  std::lock_guard<std::mutex> lock(portMutex);
  lineMachine.reset();
}

void LaserdiffController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  try {
    // Only keeps the position for later: OnSampleEnded() stamps a sample with the last one noted.
    // A failure is logged and does not reach the source of the event.
    position.Note(sample);
  } catch (const std::exception &e) {
    LogException(Logger::LT_WARNING, " OnGPSSampleEvent() caught exception", e);
  }
}

// Signals

TarvoFramework::SignalConnection LaserdiffController::SubscribeReceivedDataByteSignal(
    const ReceivedDataByteSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedDataByteSignal, slot);
}

// Slots run on the listener's thread with the line lock held. A slot that waits for the
// instrument's answer would hold up the thread that has to deliver it.
TarvoFramework::SignalConnection LaserdiffController::SubscribeReceivedDataStringSignal(
    const ReceivedDataStringSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedDataStringSignal, slot);
}

// Slots run on the listener's thread after the line lock is released and after the sample files
// have been dealt with.
TarvoFramework::SignalConnection
LaserdiffController::SubscribeProcessedSampleSignal(const ProcessedSampleSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(processedSampleSignal, slot);
}

// Slots run inside PowerOn() or PowerOff() with powerMutex held. That mutex is not recursive, so a
// slot must not call either method on the same thread.
TarvoFramework::SignalConnection
LaserdiffController::SubscribePowerSignal(const PowerSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(powerSignal, slot);
}

// The line

// Runs on the listener's thread. A line that is gone leaves the instrument unreachable. When it
// is back the instrument may have been power-cycled meanwhile: its prompt is asked for and, when
// it was sampling, it is started again, on the command worker (the exchanges need this thread
// to deliver the replies).
void LaserdiffController::OnLine(const std::string &fault) {
  bool restart = false;
  {
    std::lock_guard<std::mutex> lock(lineStateMutex);
    lineFault = fault;
    if (!fault.empty()) {
      // The flag sticks over repeated faults. The first fault while sampling sets it and the
      // status then turns to off; a second fault would read off, and without the "or" the restart
      // would be forgotten. The status must therefore be read here, before it is overwritten
      // below.
      startWhenBack = startWhenBack || status == LASERDIFF_SAMPLING;
    } else {
      restart = startWhenBack;
      startWhenBack = false;
    }
  }
  if (!fault.empty()) {
    SetInstrumentStatus(LASERDIFF_OFF);
    return;
  }
  // What the instrument is doing now is learnt from its prompt, which breaks bring.
  SetInstrumentStatus(LASERDIFF_UNKNOWN);
  Log(Logger::LT_INFO, restart ? "The instrument's line is back: starting it again"
                               : "The instrument's line is back: asking for its prompt");
  // Queued in this order so that the stop is ahead of the start in the queue.
  QueueOwnCommand("--stop");
  if (restart)
    QueueOwnCommand("--start");
}

std::string LaserdiffController::GetLineFault() const {
  std::lock_guard<std::mutex> lock(lineStateMutex);
  return lineFault;
}

void LaserdiffController::QueueOwnCommand(const std::string &verb) {
  EnqueueOwnCommand("Laserdiff " + verb, "LaserdiffController");
}

// Changed under statusMutex, so AwaitStatus() cannot miss a change between its test and its wait.
// It may be called with the line lock held, but not with statusMutex held.
void LaserdiffController::SetInstrumentStatus(std::uint32_t value) {
  {
    std::lock_guard<std::mutex> lock(statusMutex);
    status = value;
  }
  statusChanged.notify_all();
}

// Copies the shared pointer under the lock and writes after releasing it. ClosePort() can then
// take the port away meanwhile without destroying it under the write, and a slow write does not
// hold the mutex. Without a port the text is dropped with a log entry and no exception, so callers
// notice it only through a missing reply.
void LaserdiffController::Write(const std::function<void(TarvoFramework::ISerialPort &)> &write) {
  boost::shared_ptr<TarvoFramework::ISerialPort> target;
  {
    std::lock_guard<std::mutex> lock(portMutex);
    target = port;
  }
  if (!target) {
    Log(Logger::LT_DEBUG, " no serial port: nothing sent");
    return;
  }
  write(*target);
}

void LaserdiffController::Send(const std::string &text) {
  Log(Logger::LT_INFO, " Send(): " + text);
  Write([&text](TarvoFramework::ISerialPort &p) { p.Write(text); });
}

void LaserdiffController::SendByteArray(const TarvoFramework::ByteArray &bytes) {
  Write([&bytes](TarvoFramework::ISerialPort &p) { p.Write(bytes); });
}

// Sends one control byte as data, not a break condition of the serial line, and then gives the
// instrument breakWait to react. The wait is also made when no port is open.
void LaserdiffController::SendBreak() {
  Log(Logger::LT_DEBUG, " SendBreak()");
  Write([](TarvoFramework::ISerialPort &p) { p.Write(std::string(1, breakByte)); });
  Pause(timing.breakWait);
}

void LaserdiffController::OnSerialReceive(TarvoFramework::SerialListener &,
                                          const TarvoFramework::ByteArray &bytes) {
  if (bytes.empty()) // the listener's mark of a quiet line, not a sign of life
    return;
  // Stored before the timers are armed, because their handlers measure the quiet time from this
  // value. The steady clock keeps that measure free of changes to the system time.
  lastReceivedMs =
      std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  // The timers run from the first bytes on. Later bytes only move the time
  // they measure from, so this thread never waits for a timer handler.
  if (!timersArmed.exchange(true)) {
    try {
      ResetCommunicationsTimer();
      ResetSleepTimer();
    } catch (const std::exception &e) {
      timersArmed = false;
      LogException(Logger::LT_ERROR, " OnSerialReceive() could not arm the timers ", e);
    }
  }
  std::vector<std::string> lines;
  // One burst may complete no line, one line or several. The beginning of an unfinished line stays
  // in the splitter until later bytes end it or a cut drops it.
  lineMachine->Feed(bytes, lines);
  for (const std::string &line : lines)
    OnLineMachineFeed(line);
}

// Turns one line into effects under the line lock and acts on a finished sample after releasing
// it. Failures are logged and end here, so the remaining lines of the burst are still handled.
void LaserdiffController::OnLineMachineFeed(const std::string &line) {
  // The sample is handled after the line lock is released: its subscribers
  // and the data files take the user-settings lock, which comes first.
  LaserdiffLineDialogue::Effects effects;
  std::vector<std::string> sample;
  std::string serialNumber;
  {
    Lock lock(lineMutex);
    Logger::Locked(logger)->Write(Logger::LT_INFO, ("Laserdiff Serial RX: " + line).c_str());
    TarvoFramework::RunLoggingFailures(logger, " OnLineMachineFeed() line subscriber",
                                       [&] { receivedDataStringSignal(*this, line); });
    try {
      // The status is read once, so the dialogue and the comparison below use the same value even
      // if another thread changes it meanwhile. Waiters are woken only when the line really
      // changed it.
      const std::uint32_t before = status;
      effects = dialogue.Handle(line, before, clock());
      if (effects.status != before)
        SetInstrumentStatus(effects.status);
      for (const std::string &fault : effects.faults)
        Log(Logger::LT_WARNING, " OnLineMachineFeed() " + fault);
      if (effects.commandNotRecognized)
        Log(Logger::LT_WARNING, " OnLineMachineFeed() caught Command not recognized");
      if (effects.sampleEnded) {
        // Copied while the lock is held, since the dialogue's own sample may change once other
        // threads or lines get at it.
        sample = dialogue.GetLastSample();
        serialNumber = dialogue.GetSerialNumber();
      }
    } catch (...) {
      // The rest of the burst is still handled.
      effects.sampleEnded = false;
      TarvoFramework::LogCaughtException(logger, " OnLineMachineFeed()");
    }
  }
  if (!effects.sampleEnded)
    return;
  try {
    OnSampleEnded(effects, sample, serialNumber);
  } catch (...) {
    TarvoFramework::LogCaughtException(logger, " OnLineMachineFeed()");
  }
}

// Without any position noted so far, the stamp carries the values of a default-made fix. The
// sample is taken by value, so subscribers work on this method's own copy.
void LaserdiffController::OnSampleEnded(const LaserdiffLineDialogue::Effects &effects,
                                        std::vector<std::string> sample,
                                        const std::string &serialNumber) {
  LaserdiffRawStamp stamp;
  stamp.serialNumber = serialNumber;
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  stamp.latitude = fix.latitude;
  stamp.longitude = fix.longitude;
  // The files first, made of the sample as it came: whatever becomes of the report (an
  // absent event manager, a subscriber changing its copy), the sample is kept.
  WriteSampleFiles(effects, stamp, sample);
  if (!effects.report)
    return;
  const bool fired =
      TarvoFramework::RunLoggingFailures(logger, " ParseLaserdiffSample(): sample subscriber", [&] {
        processedSampleSignal(*this, sample, stamp.serialNumber, stamp.latitude, stamp.longitude,
                              effects.sampleNumber);
      });
  if (fired)
    Log(Logger::LT_DEBUG, " ParseLaserdiffSample(): processedSampleSignal fired");
}

void LaserdiffController::WriteSampleFiles(const LaserdiffLineDialogue::Effects &effects,
                                           const LaserdiffRawStamp &stamp,
                                           const std::vector<std::string> &received) {
  std::string record;
  try {
    // A sample that cannot be turned into a record does not reach the data files. Its number, the
    // reason and its raw values are logged instead, and the report to subscribers still goes
    // ahead.
    record = ProcessSampleForLog(received);
  } catch (const std::exception &e) {
    // Never lost in silence: the values go to the log as they came.
    std::string values;
    for (const std::string &value : received)
      values += " " + value;
    Log(Logger::LT_ERROR, " ParseLaserdiffSample(): sample " +
                              std::to_string(effects.sampleNumber) + " not written (" + e.what() +
                              "), " + std::to_string(received.size()) + " values:" + values);
    return;
  }
  dataFiles.WriteSample(record, stamp);
}

// Settings of the instrument

bool LaserdiffController::PollLaserdiffForSettings() {
  if (status != LASERDIFF_ON) {
    Log(Logger::LT_WARNING,
        " PollLaserdiffForSettings(): unable to obtain settings, status=" + std::to_string(status));
    return false;
  }
  {
    Lock lock(lineMutex);
    // Begun before the first command goes out, so that even a quick answer arrives after it.
    dialogue.BeginSettingsPoll();
  }
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  for (int i = 0; i < settings.GetNoResponseTries() && !stopping && !stop.Requested(); ++i) {
    SendBreak();
    Send("SM\n");
    Pause(timing.pollCommandGap);
    SendBreak();
    Send("AS\n");
    Pause(timing.pollCommandGap);
    SendBreak();
    Send("DS 1 \n");
    // Polled: the stop's wait takes no recursive lock, and the listener delivers the
    // settings under this one.
    bool received = false;
    stop.PollUntil(TarvoFramework::StopWait::Until(Seconds(settings.GetResponseTimeoutSeconds())),
                   [&] {
                     Lock lock(lineMutex);
                     // Latched, so that once the settings have been taken the result stays true if
                     // the test runs again.
                     received = received || dialogue.TakeSettingsReceived();
                     return received || stopping;
                   });
    if (received)
      return true;
  }
  return false;
}

// With cached set, this returns what the dialogue holds and sends nothing. Otherwise it polls
// first and throws when the instrument is not on or does not answer.
LaserdiffSettings LaserdiffController::GetInstrumentSettings(bool cached) {
  if (!cached && !PollLaserdiffForSettings())
    throw std::runtime_error("Unable to get current instrument settings");
  Lock lock(lineMutex);
  return dialogue.GetInstrumentSettings();
}

// True means that the file was loaded and its lines were handed to Send(); no reply is checked
// here. The settings are copied under the lock and sent after its release, because the pauses
// between lines would otherwise keep other threads from the user settings.
bool LaserdiffController::InitializeInstrumentSettings() {
  try {
    LaserdiffSettings instrument;
    {
      // Without a file the configured settings become the user settings.
      Lock lock(userSettingsMutex);
      const std::string path = UserSettingsPath();
      if (!FileExists(path))
        settings.Save(path, false);
      userSettings.Load(path, false);
      instrument = userSettings.GetInstrumentSettings();
      dataFiles.SetSampleFileName(userSettings.GetOutputFileName());
      dataFiles.SetRawFileName(userSettings.GetRawDataFileName());
      Lock line(lineMutex);
      dialogue.SetReportInterval(userSettings.GetSummaryDataReportIntervalSeconds());
    }
    for (const std::string &line : instrument.SettingsToStringVector()) {
      SendBreak();
      Send(line + "\n");
      Pause(timing.settingsLineWait);
    }
    return true;
  } catch (const std::exception &e) {
    LogException(Logger::LT_WARNING, " InitializeInstrumentSettings(): unable to load settings", e);
    return false;
  }
}

bool LaserdiffController::SaveUserSettings(const std::string &fileName) {
  try {
    // Polled before the user-settings lock is taken: handling a sample needs that lock on the
    // listener's thread, which also has to deliver the reply.
    const LaserdiffSettings instrument = GetInstrumentSettings(false);
    Lock lock(userSettingsMutex);
    userSettings.SetInstrumentSettings(instrument);
    // Set before the save, since UserSettingsPath() builds the path from this name.
    userSettingsFileName = fileName;
    userSettings.Save(UserSettingsPath(), false);
    return true;
  } catch (const std::exception &e) {
    LogException(Logger::LT_ERROR, "LaserdiffController::SaveUserSettings ", e);
    return false;
  }
}

// Takes the path as given and leaves userSettingsFileName alone, so later changes are still saved
// to the file named there. A failure is logged and passed on to the caller.
LaserdiffSettings LaserdiffController::LoadUserSettings(const std::string &path) {
  try {
    Lock lock(userSettingsMutex);
    userSettings.Load(path, false);
    return userSettings.GetInstrumentSettings();
  } catch (const std::exception &e) {
    LogException(Logger::LT_ERROR, "LaserdiffController::LoadUserSettings ", e);
    throw;
  }
}

std::string LaserdiffController::GetSerialNumber() {
  Lock lock(lineMutex);
  return dialogue.GetSerialNumber();
}

std::vector<std::string> LaserdiffController::GetLastSample() {
  Lock lock(lineMutex);
  return dialogue.GetLastSample();
}

std::vector<std::vector<std::string>> LaserdiffController::GetBackgroundSamples() {
  Lock lock(lineMutex);
  return dialogue.GetBackgroundSamples();
}

// Power

bool LaserdiffController::WakeUp() {
  for (int i = 0; i < wakeUpBreaks && !stopping && !TarvoFramework::StopWait::Process().Requested();
       ++i) {
    SendBreak();
    if (status == LASERDIFF_ON) {
      GetInstrumentSettings(false);
      return true;
    }
  }
  return false;
}

// Only announces the change through powerSignal and then watches the status. A 5-second delay
// gives the instrument up to 8 × 5 = 40 seconds. Sleeping counts as powered. A stop cuts the
// pauses short, so the loop runs out quickly and ends in the exception unless the status already
// fits.
void LaserdiffController::PowerOn() {
  std::lock_guard<std::mutex> lock(powerMutex);
  Log(Logger::LT_INFO, "Laserdiff power on");
  powerSignal(*this, true);
  for (int i = 0; i < powerWaits; ++i) {
    PauseSeconds(settings.GetPowerDelaySeconds());
    if (status == LASERDIFF_ON || status == LASERDIFF_SLEEPING)
      return;
  }
  throw std::runtime_error("Power On to Sub Payload Failed");
}

void LaserdiffController::PowerOff() {
  std::lock_guard<std::mutex> lock(powerMutex);
  Log(Logger::LT_INFO, "Laserdiff power off");
  powerSignal(*this, false);
  for (int i = 0; i < powerWaits; ++i) {
    // Silence is the proof of power off. The status is set to off first, then a break is sent; an
    // answer makes the listener change the status again, and the next round starts over. It must
    // be reset in each round, or one late answer would spoil all that follow.
    SetInstrumentStatus(LASERDIFF_OFF);
    PauseSeconds(settings.GetPowerDelaySeconds());
    SendBreak();
    PauseSeconds(settings.GetResponseTimeoutSeconds());
    if (status == LASERDIFF_OFF)
      return;
  }
  throw std::runtime_error("Power Off to Sub Payload Failed");
}

// Direct commands

template <class Command>
void LaserdiffController::RunDirectly(const std::vector<std::string> &tokens) {
  TarvoFramework::CmdLineParser line("");
  line.SetTokens(tokens);
  // Shared like a queued command: the listener shares it while it listens.
  boost::make_shared<Command>(*this, line, logger, settings)->Execute();
}

void LaserdiffController::Start() {
  RunDirectly<LaserdiffStartCommand>({"Laserdiff", "--start"});
}

void LaserdiffController::Stop() {
  RunDirectly<LaserdiffStopCommand>({"Laserdiff", "--stop"});
}

void LaserdiffController::Sleep() {
  RunDirectly<LaserdiffSleepCommand>({"Laserdiff", "--sleep"});
}

void LaserdiffController::SetVal(const std::vector<std::string> &values) {
  std::vector<std::string> tokens = {"Laserdiff", "--setVal"};
  tokens.insert(tokens.end(), values.begin(), values.end());
  RunDirectly<LaserdiffSetValCommand>(tokens);
}

void LaserdiffController::SensorCommand(const std::string &command) {
  RunDirectly<LaserdiffSensorCommand>({"Laserdiff", "--start", command});
}

// Timers

std::uint32_t LaserdiffController::CommunicationsPeriodSeconds(std::int32_t sampleInterval) {
  return sampleInterval < static_cast<std::int32_t>(minCommunicationsPeriodSeconds)
             ? minCommunicationsPeriodSeconds
             : static_cast<std::uint32_t>(sampleInterval);
}

LaserdiffController::Millis LaserdiffController::QuietTime() const {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch()) -
         Millis(lastReceivedMs.load());
}

// Replaces the given timer with one that runs for the given delay. Handlers arm their successor
// through it too, which is how the timers keep going.
void LaserdiffController::ArmTimer(boost::shared_ptr<TarvoFramework::Timer> &timer,
                                   TarvoFramework::SignalConnection &connection, Millis delay,
                                   void (LaserdiffController::*handler)()) {
  boost::unique_lock<TarvoFramework::ILockableConcept> lock(*timers);
  if (stopping)
    return;
  if (timer)
    timers->RemoveTimer(timer);
  connection.reset();
  // Keeps the count between 1 and the largest unsigned value: a delay of zero or less becomes 1
  // millisecond, and a very long one is capped instead of wrapping round to a short one.
  const auto count = static_cast<unsigned>(std::min<std::int64_t>(
      std::max<std::int64_t>(delay.count(), 1), std::numeric_limits<unsigned>::max()));
  timer = timers->InsertTimer(new TarvoFramework::Timer(count, false, true));
  // Subscribed under the collection's lock, which the timer thread needs to fire it.
  connection = timer->SubscribeTimerExpired([this, handler](TarvoFramework::Timer &) {
    try {
      (this->*handler)();
    } catch (const std::exception &e) {
      LogException(Logger::LT_ERROR, " timer handler caught exception ", e);
    }
  });
}

void LaserdiffController::ResetSleepTimer() {
  ArmTimer(sleepTimer, sleepConnection, Seconds(timeToSleep), &LaserdiffController::OnSleepTimer);
}

// The line lock is released on return, so ResetCommunicationsTimer() does not hold it while
// ArmTimer() takes the timers' lock.
LaserdiffController::Millis LaserdiffController::CommunicationsPeriod() {
  Lock lock(lineMutex);
  return Seconds(CommunicationsPeriodSeconds(dialogue.GetInstrumentSettings().GetSampleInterval()));
}

void LaserdiffController::ResetCommunicationsTimer() {
  ArmTimer(communicationsTimer, communicationsConnection, CommunicationsPeriod(),
           &LaserdiffController::OnCommunicationsTimer);
}

void LaserdiffController::OnSleepTimer() {
  // The instrument spoke since the timer was armed: its period counts from then.
  const Millis period = Seconds(timeToSleep);
  const Millis quiet = QuietTime();
  // With a period of 600 seconds and the last byte 200 seconds ago, the timer is armed again for
  // the remaining 400 and nothing is sent.
  if (quiet < period) {
    ArmTimer(sleepTimer, sleepConnection, period - quiet, &LaserdiffController::OnSleepTimer);
    return;
  }
  Log(Logger::LT_DEBUG, " OnSleepTimer");
  // Only an instrument that is on and idle is sent to sleep. In other states the timer just starts
  // a new full period.
  if (status == LASERDIFF_ON) {
    SendBreak();
    Send("ZZ\n");
    PauseSeconds(settings.GetResponseTimeoutSeconds());
  }
  ResetSleepTimer();
}

void LaserdiffController::OnCommunicationsTimer() {
  const Millis period = CommunicationsPeriod();
  const Millis quiet = QuietTime();
  if (quiet < period) {
    ArmTimer(communicationsTimer, communicationsConnection, period - quiet,
             &LaserdiffController::OnCommunicationsTimer);
    return;
  }
  Log(Logger::LT_DEBUG, " OnCommunicationsTimer");
  // A sampling or sleeping instrument is not disturbed, and its silence does not turn the status
  // to off.
  if (status != LASERDIFF_SAMPLING && status != LASERDIFF_SLEEPING) {
    SendBreak();
    PauseSeconds(settings.GetResponseTimeoutSeconds());
    // An answer to the break resets the quiet time. With a period of 300 seconds and a 10-second
    // wait, no answer leaves at least 310 and the status turns to off; an answer leaves less than
    // 10. After a stop the wait was cut short and proves nothing, so the status is left alone.
    if (!stopping && QuietTime() >= period)
      SetInstrumentStatus(LASERDIFF_OFF);
  }
  ResetCommunicationsTimer();
}

// Waits

LaserdiffController::Millis LaserdiffController::Seconds(std::int64_t seconds) const {
  // A negative time in the settings waits not at all rather than for ever.
  return timing.second * std::max<std::int64_t>(seconds, 0);
}

// Ends early on this controller's own stop or on a stop of the whole process. The own flag is set
// under stopMutex, so it cannot slip in unseen between the test and the wait.
bool LaserdiffController::Pause(Millis duration) {
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  std::unique_lock<std::mutex> lock(stopMutex);
  return !stop.WaitFor(lock, stopRequested, duration,
                       [&] { return stopping.load() || stop.Requested(); });
}

bool LaserdiffController::PauseSeconds(std::int32_t seconds) {
  return Pause(Seconds(seconds));
}

// The test runs with statusMutex held and must not call SetInstrumentStatus(). The status is
// tested once more after the wait, so the result tells whether it fits now, whether the wait ended
// by a change, the deadline or a stop.
bool LaserdiffController::AwaitStatus(const std::function<bool(std::uint32_t)> &test,
                                      Millis deadline) {
  std::unique_lock<std::mutex> lock(statusMutex);
  TarvoFramework::StopWait::Process().WaitFor(lock, statusChanged, deadline,
                                              [&] { return stopping || test(status); });
  return test(status);
}

// Files and user settings

std::string LaserdiffController::UserSettingsPath() const {
  Lock lock(userSettingsMutex);
  return settings.GetInstrumentFilePath() + userSettingsFileName;
}

// Changes and saves under one lock, so two callers cannot mix their changes in the file. The
// function passed in runs with that lock held and may take the line lock, which comes after it.
// Exceptions go to the caller.
void LaserdiffController::ChangeUserSettings(
    const std::function<void(LaserdiffControllerSettings &)> &change) {
  Lock lock(userSettingsMutex);
  change(userSettings);
  userSettings.Save(UserSettingsPath(), false);
}

// The directory comes from the configured settings, the file name from the user settings, which
// can change at run time. The name is therefore read under the lock.
std::string
LaserdiffController::InstrumentPath(const std::string &(LaserdiffControllerSettings::*name)()
                                        const) {
  Lock lock(userSettingsMutex);
  return settings.GetInstrumentFilePath() + (userSettings.*name)();
}

void LaserdiffController::SetSampleFilename(const std::string &name) {
  ChangeUserSettings([&](LaserdiffControllerSettings &user) {
    user.SetOutputFileName(name);
    // The file writer is told as well, since it keeps a sample file name of its own besides the
    // one in the user settings.
    dataFiles.SetSampleFileName(name);
  });
}

std::string LaserdiffController::GetUserSettingsFileName() {
  Lock lock(userSettingsMutex);
  return userSettingsFileName;
}

// Changes only the name in memory. No file is loaded or written until a later call uses the new
// path.
void LaserdiffController::SetUserSettingsFileName(const std::string &name) {
  Lock lock(userSettingsMutex);
  userSettingsFileName = name;
}

std::string LaserdiffController::GetTelemetryFileName() {
  return settings.GetDataFilePath() + settings.GetTelemteryFileName();
}

std::string LaserdiffController::GetBackgroundFileNameAndPath() {
  return InstrumentPath(&LaserdiffControllerSettings::GetBackgroundFileName);
}

std::string LaserdiffController::GetFactoryFileNameAndPath() {
  return InstrumentPath(&LaserdiffControllerSettings::GetFactoryFileName);
}

std::string LaserdiffController::GetInstrumentDataFileNameAndPath() {
  return InstrumentPath(&LaserdiffControllerSettings::GetInstrumentDataFileName);
}

std::string LaserdiffController::GetRingAreaFileNameAndPath() {
  return InstrumentPath(&LaserdiffControllerSettings::GetRingAreaFileName);
}

void LaserdiffController::SetBackgroundFileName(const std::string &name) {
  ChangeUserSettings([&](LaserdiffControllerSettings &user) { user.SetBackgroundFileName(name); });
}

void LaserdiffController::SetFactoryFileName(const std::string &name) {
  ChangeUserSettings([&](LaserdiffControllerSettings &user) { user.SetFactoryFileName(name); });
}

void LaserdiffController::SetInstrumentDataFileName(const std::string &name) {
  ChangeUserSettings(
      [&](LaserdiffControllerSettings &user) { user.SetInstrumentDataFileName(name); });
}

void LaserdiffController::SetRingAreaFileName(const std::string &name) {
  ChangeUserSettings([&](LaserdiffControllerSettings &user) { user.SetRingAreaFileName(name); });
}

// Takes the text after the last underscore and cuts off its last four characters, meant for a dot
// and a three-letter extension: "Bg_SN77_0815.asc" gives "0815". Without an underscore the whole
// name is used, and a tail shorter than four characters gives an empty string. Names without "SN"
// give one of two fixed texts.
std::string LaserdiffController::BackgroundFileTimeStamp(const std::string &name) {
  if (name.find("SN") == std::string::npos)
    return name.empty() ? "noBgFileSpecified" : "noTimeStampOnBgFile";
  const std::size_t underscore = name.rfind('_');
  const std::string tail = underscore == std::string::npos ? name : name.substr(underscore + 1);
  return tail.substr(0, tail.size() < 4 ? 0 : tail.size() - 4);
}

std::string LaserdiffController::GetBackgroundFileTimeStamp() {
  Lock lock(userSettingsMutex);
  return BackgroundFileTimeStamp(userSettings.GetBackgroundFileName());
}

void LaserdiffController::SetTelemetryRate(std::uint32_t seconds) {
  ChangeUserSettings([&](LaserdiffControllerSettings &user) {
    user.SetSummaryDataReportIntervalSeconds(seconds);
    // Taken inside the user-settings lock, the same order as in InitializeInstrumentSettings().
    // Taking the two the other way round elsewhere could deadlock.
    Lock lock(lineMutex);
    dialogue.SetReportInterval(seconds);
  });
}

// Held by the dialogue only: unlike the rate, the state is not saved with the user settings.
void LaserdiffController::SetTelemetryState(bool on) {
  Lock lock(lineMutex);
  dialogue.SetTelemetryState(on);
}

void LaserdiffController::SetTimeToSleep(std::uint32_t seconds) {
  ChangeUserSettings([&](LaserdiffControllerSettings &user) {
    user.SetTimeToSleepSeconds(seconds);
    // The armed timer is not touched; OnSleepTimer() reads the new value when it fires. Raised
    // from 60 to 600 seconds, the timer still fires after 60, finds 60 seconds of quiet and arms
    // itself for the other 540.
    timeToSleep = seconds;
  });
}

// Logging

void LaserdiffController::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

void LaserdiffController::LogException(Logger::LogType type, const std::string &front,
                                       const std::exception &e) {
  Log(type, front + ExceptionTypeName(e) + " '" + e.what() + "'");
}

} // namespace Laserdiff
} // namespace Brinewright
