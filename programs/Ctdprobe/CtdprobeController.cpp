/*
 * Runs one CTD instrument on a serial port, from loading its settings to switching it off, and
 * writes its samples and traffic to a data file set. Initialize loads the persistent settings,
 * starts the base class and the file set and creates the sensor object; a second thread then
 * waits, configures block reporting and starts sampling if auto-run is set. GetSensorPtr creates
 * the sensor and establishes communication on demand, and a failed establishment is kept as a flag
 * and a text instead of being thrown. Callbacks from the sensor pass through the On... methods,
 * which write records and fire signals. Shutdown ends the second thread, the command worker, the
 * sensor and the file set, in that order.
 */
#include "CtdprobeController.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/filesets/CSVSample.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <map>

// A relative name is resolved against the working directory at the time of the call. A failure
// gives an empty string, which the rest of the code treats as having no settings file, so nothing
// is loaded or saved.
std::string absfilename(const std::string &name) {
  try {
    return boost::filesystem::absolute(name).string();
  } catch (const std::exception &) {
    return std::string();
  }
}

namespace Brinewright {
namespace Ctdprobe {

using TarvoFramework::BooleanToString;
using TarvoFramework::Logger;

namespace {

// "<type>/<what>".
std::string Slashed(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + "/" + e.what();
}

// "<type>: <what>".
std::string Coloned(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what();
}

// Takes the timestamp that a newly constructed Sample carries, so records without a sample of
// their own (DEVINFO, SEND, RECV) get their time from the same type as CTDO records.
timeval Now() {
  CtdprobeSensor::Sample scratch;
  return scratch.timestamp;
}

struct RecordType {
  const char *name;
  std::vector<std::string> fields;
};

// The order of the fields is the order in which callers of WriteRecord must pass their values:
// OnAsynchronousSample passes conductivity, temperature, pressure and oxygen, and
// EstablishCommunication passes serial number and version. Changing a row here means changing its
// caller too.
const RecordType recordTypes[] = {
    {"CTDO", {"Conductivity(S/m)", "Temperature(C)", "Pressure(decibars)", "Oxygen(Hz)"}},
    {"DEVINFO", {"SerialNumber", "SoftwareVersion"}},
    {"RECV", {"Message"}},
    {"SEND", {"Message"}},
    {"START", {"Period(sec)", "BlockSize", "FlushTime(sec)", "OffTime(sec)"}}};

} // namespace

// Neither the port nor a thread is started here; that is left to Initialize. The four subscribers
// share signalMutex, which is also held while a signal fires. The settings file name is made
// absolute now, so a later change of working directory does not move the file.
CtdprobeController::CtdprobeController(
    const CtdprobeControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
    Logger &logger, const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
    const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber, const Timing &timing,
    TarvoFramework::SerialPortFactory openPort)
    : CtdprobeControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber),
      sampleSubscriber(sampleSignal, signalMutex),
      serialNumberSubscriber(serialNumberSignal, signalMutex),
      telemetryChangedSubscriber(telemetryChangedSignal, signalMutex),
      collectedSampleSubscriber(collectedSampleSignal, signalMutex), settings(settings),
      timing(timing), openPort(std::move(openPort)), wakeSemaphore(0, false),
      fileSet(settings.GetFileSetSettings()),
      persistentFileName(settings.GetPersistentXMLFileName().empty()
                             ? std::string()
                             : absfilename(settings.GetPersistentXMLFileName())) {
  // Records that the file set cannot write are reported in the program's log.
  fileSet.SetLogger(logger);
}

// Shutdown rethrows a failed stop or power-off, and an exception leaving a destructor would end
// the program.
CtdprobeController::~CtdprobeController() {
  try {
    Shutdown();
  } catch (...) {
    // Nothing may leave a destructor; the owner's Shutdown reported it.
  }
}

// The Locked object holds the logger for this one write and releases it on return, so lines from
// different threads do not mix.
void CtdprobeController::LogLine(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

std::string CtdprobeController::GetDefaultOutputFormatter() const {
  return settings.GetDefaultOutputFormatter();
}

// The last fallback of Initialize: the defaults are written back when they can be, and the
// program starts either way.
void CtdprobeController::SaveDefaultsQuietly() {
  if (persistentFileName.empty())
    return;
  try {
    persistSettings->Save(persistentFileName);
  } catch (const std::exception &) {
    // Initialize has already logged the failure that led here.
  }
}

// Problems with the settings file do not stop the program: it goes on with defaults. A failure to
// start the base class, the file set or the sensor object is logged and rethrown, and the second
// thread is then not started.
void CtdprobeController::Initialize() {
  LogLine(Logger::LT_INFO, "CtdprobeController::Initialize()");
  try {
    persistSettings = boost::make_shared<CtdprobeControllerPersistSettings>();
    if (!persistentFileName.empty()) {
      // The defaults are written at once, so that the next start finds a file.
      bool defaults = TarvoFramework::IsFirstStart(persistentFileName);
      // On a first start nothing is loaded, and the newly constructed settings are saved as they
      // are.
      try {
        if (defaults)
          LogLine(Logger::LT_INFO, TarvoFramework::FirstStartText(persistentFileName));
        else
          persistSettings->Load(persistentFileName);
      } catch (const std::exception &e) {
        LogLine(Logger::LT_WARNING,
                std::string("Failed to load persistent settings; loading default values (") +
                    e.what() + ")");
        // Load may have thrown after some values were already taken over, so all are set back.
        // Marking them as defaults makes the next step overwrite the file that could not be read.
        persistSettings->SetDefaults();
        defaults = true;
      }
      // Saving has its own try block because a read-only location, for example, should cost a
      // warning and not lead to the outer handler, which would reset the settings again.
      if (defaults)
        try {
          persistSettings->Save(persistentFileName);
        } catch (const std::exception &saving) {
          LogLine(Logger::LT_WARNING, std::string("Failed to save persistent settings (ignored; ") +
                                          saving.what() + ")");
        }
    }
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "CtdprobeController::Initialize: caught exception while "
                              "creating/loading persistant settings (" +
                                  Slashed(e) + ")");
    // The pointer is still null only if creating the settings object itself failed; there is then
    // nothing to set defaults on, and the start is given up.
    if (!persistSettings)
      throw std::runtime_error("Failed to allocate the persistent settings class (" + Slashed(e) +
                               ")");
    persistSettings->SetDefaults();
    SaveDefaultsQuietly();
  }
  // Stays false until EstablishCommunication has read the list of external sensors.
  oxygenInstalled = false;

  // Tells the handler below whether the base class got as far as needing a Shutdown of its own.
  bool templateStarted = false;
  try {
    CtdprobeControllerTemplate::Initialize();
    templateStarted = true;
    fileSet.Initialize();
    // The headers are registered before the sensor exists, because the callbacks subscribed in
    // GetSensorPtr can write SEND and RECV records as soon as there is traffic.
    for (const RecordType &type : recordTypes)
      fileSet.RegisterSampleHeaders(type.name, TarvoFramework::CSVSample(type.fields), true);
    // With false the sensor object is created and its power switched off, but communication is not
    // established. That can take long and is left to the second thread or to the first command.
    GetSensorPtr(false);
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "CtdprobeController::Initialize: caught exception while "
                              "initializing base and getting sensor pointer (" +
                                  Slashed(e) + ")");
    if (templateStarted) {
      try {
        CtdprobeControllerTemplate::Shutdown();
      } catch (const std::exception &) {
        // The failure above is the one to report.
      }
    }
    throw;
  }
  // The new thread takes the same mutex before its wait, so it cannot go past that point until
  // stage2Thread has been assigned and StopStage2 can find it.
  std::lock_guard<std::mutex> guard(stage2Mutex);
  stage2Stopping = false;
  stage2Thread = boost::make_shared<boost::thread>([this] { StartupStage2(); });
}

// Runs on its own thread so that Initialize returns without waiting for the delay or the
// instrument. Both handlers are needed, since an exception leaving the thread function would
// terminate the program.
void CtdprobeController::StartupStage2() {
  try {
    LogLine(Logger::LT_INFO, "Starting stage 2 construction thread");
    bool stopped;
    {
      const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
      std::unique_lock<std::mutex> lock(stage2Mutex);
      // The delay is given in seconds and may be fractional: 2.5 becomes 2500 ms in the clock's
      // own ticks. StopStage2 ends the wait early through stage2Stopping, and a stop of the whole
      // process is checked once more afterwards.
      stopped = stop.WaitFor(lock, stage2Stop,
                             std::chrono::duration_cast<TarvoFramework::StopWait::Clock::duration>(
                                 std::chrono::duration<double>(timing.stage2DelaySec)),
                             [this] { return stage2Stopping; }) ||
                stop.Requested();
    }
    // The mutex is already released here, so StopStage2 can set its flag while the instrument is
    // being configured. Its join then waits until this work is finished.
    if (!stopped && persistSettings) {
      ConfigureBlockReporting();
      if (persistSettings->GetAutoRun())
        StartSampling();
    }
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "Stage 2 construction failed: " + Coloned(e));
  } catch (...) {
    LogLine(Logger::LT_ERROR, "Stage 2 construction failed with an exception of unknown type");
  }
  LogLine(Logger::LT_INFO, "Exiting stage 2 construction thread");
}

// The thread pointer is swapped out under the mutex, so a second caller finds it empty and the
// same thread is not joined twice. The flag is set under that mutex before the notification, so
// the waiting thread cannot miss it. A thread cannot join itself, hence the comparison of ids in
// case the call comes from the second thread.
void CtdprobeController::StopStage2() {
  boost::shared_ptr<boost::thread> thread;
  {
    std::lock_guard<std::mutex> guard(stage2Mutex);
    stage2Stopping = true;
    thread.swap(stage2Thread);
  }
  stage2Stop.notify_all();
  if (thread && thread->get_id() != boost::this_thread::get_id())
    thread->join();
}

// The order matters: the second thread goes first because it can start sampling, and the file set
// goes last because stopping and switching off the sensor can still produce records. A failure
// from the sensor is held back until the file set is closed and only then rethrown.
void CtdprobeController::Shutdown() {
  StopStage2();
  // Commands already queued run first, so that none starts sampling behind the stop.
  try {
    CtdprobeControllerTemplate::Shutdown();
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "Shutdown of the command worker failed: " + Coloned(e));
  }
  boost::shared_ptr<CtdprobeSensor> existing;
  {
    // The lock covers just the copying of the pointer; it is not held while sampling is stopped
    // and the power switched off.
    Lock lock(sensorMutex);
    existing = sensor;
  }
  std::exception_ptr failure;
  if (existing)
    failure = ShutdownSensor(*existing);
  // What is queued is written before the program goes.
  fileSet.Shutdown();
  if (failure)
    std::rethrow_exception(failure);
}

// Returns the failure instead of throwing it, so that the callbacks are released and the sensor is
// shut down even when stopping or switching off went wrong. A null result means both succeeded.
std::exception_ptr CtdprobeController::ShutdownSensor(CtdprobeSensor &existing) {
  std::exception_ptr failure;
  try {
    StopSampling();
    existing.SetPower(false);
    communicating = false;
  } catch (const std::exception &) {
    failure = std::current_exception();
  }
  {
    // The callbacks are released after the power-off, so that its traffic can still be recorded,
    // and before the sensor's own Shutdown.
    Lock lock(sensorMutex);
    existing.asynchronousSampleSubscriber.Release(sampleConnection);
    existing.rawReceiveSubscriber.Release(rawReceiveConnection);
    existing.rawSendSubscriber.Release(rawSendConnection);
    existing.lineSubscriber.Release(lineConnection);
  }
  try {
    existing.Shutdown();
  } catch (const std::exception &) {
    // The port is gone either way.
  }
  return failure;
}

boost::shared_ptr<CtdprobeSensor> CtdprobeController::GetSensorPtr(bool turnOn) {
  return GetSensorPtr(turnOn, CtdprobeEstablishBound());
}

// For callers that wait for an answer: the attempt to establish communication is bounded by
// commandEstablishMs. The pointer comes back even if the attempt fails, so the caller has to ask
// CommunicationFailure whether the instrument can be used.
boost::shared_ptr<CtdprobeSensor> CtdprobeController::GetSensorPtrForCaller() {
  CtdprobeEstablishBound bound;
  bound.milliseconds = timing.commandEstablishMs;
  return GetSensorPtr(true, bound);
}

// An empty string means that communication is established. The general text is used when no
// attempt has left a reason, for example before the first attempt or after a deliberate power-off
// that followed a successful one.
std::string CtdprobeController::CommunicationFailure() {
  Lock lock(sensorMutex);
  if (communicating)
    return std::string();
  return communicationFailure.empty()
             ? "communication with the CTD instrument on " +
                   settings.GetSensorSettings().GetSerialPortSettings().GetPortName() +
                   " is not established"
             : communicationFailure;
}

// The lock is held through creation and establishment, so two callers cannot do either at the same
// time. PowerOffAfterFailure takes sensorMutex again on the same thread, so the mutex has to be
// recursive. Failing to create the sensor throws; failing to establish communication does not.
boost::shared_ptr<CtdprobeSensor> CtdprobeController::GetSensorPtr(bool turnOn,
                                                                   CtdprobeEstablishBound bound) {
  Lock lock(sensorMutex);
  LogLine(Logger::LT_INFO,
          "CtdprobeController::GetSensorPtr(turnOn=" + BooleanToString(turnOn) + ")");
  bool created = false;
  if (!sensor) {
    communicating = false;
    auto made = boost::make_shared<CtdprobeSensor>(settings.GetSensorSettings(), logger,
                                                   timing.sensor, openPort);
    // The callbacks are connected before Initialize, so that traffic and line faults during the
    // opening are not missed.
    try {
      sampleConnection = made->asynchronousSampleSubscriber.Subscribe(
          [this](CtdprobeSensor &s, const CtdprobeSensor::Sample &sample) {
            OnAsynchronousSample(s, sample);
          });
      rawReceiveConnection = made->rawReceiveSubscriber.Subscribe(
          [this](CtdprobeSensor &s, const std::string &text) { OnRawReceive(s, text); });
      rawSendConnection = made->rawSendSubscriber.Subscribe(
          [this](CtdprobeSensor &s, const std::string &text) { OnRawSend(s, text); });
      lineConnection = made->lineSubscriber.Subscribe(
          [this](CtdprobeSensor &, const std::string &fault) { OnLine(fault); });
      made->Initialize();
    } catch (...) {
      // The connections belong to the object that is being given up. As sensor has not been
      // assigned yet, the next call starts again with a new object.
      sampleConnection.reset();
      rawReceiveConnection.reset();
      rawSendConnection.reset();
      lineConnection.reset();
      throw;
    }
    sensor = made;
    {
      // GetStatus reads this second pointer under its own mutex, so it need not wait for
      // sensorMutex, which stays locked during an establishment.
      std::lock_guard<std::mutex> guard(statusSensorMutex);
      statusSensor = made;
    }
    created = true;
  }
  // Lost power leads to a new establishment even if communicating is still true. With turnOn false
  // an existing sensor is left as it is; only a newly created one is switched off, and a failure
  // to do so is merely logged.
  if (turnOn && (!communicating || !sensor->IsPowered())) {
    EstablishCommunication(*sensor, bound);
  } else if (!turnOn && !communicating && created) {
    try {
      sensor->SetPower(false);
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "CtdprobeController::GetSensorPtr: caught exception while "
                                "turning power off (ignored; " +
                                    Slashed(e) + ")");
    }
  }
  LogLine(Logger::LT_INFO, "CtdprobeController::GetSensorPtr: " + BooleanToString(bool(sensor)));
  return sensor;
}

// Leaves its result in communicating and communicationFailure; a standard exception during the
// set-up is logged and turned into such a failure. The caller holds sensorMutex.
void CtdprobeController::EstablishCommunication(CtdprobeSensor &instrument,
                                                CtdprobeEstablishBound bound) {
  std::string serial, version;
  try {
    communicating = instrument.EstablishComms(true, bound);
    if (!communicating) {
      // What the walk switched on is switched off again, as after any failed set-up.
      communicationFailure = instrument.EstablishFailure() + "; it is switched off again";
      LogLine(Logger::LT_ERROR, communicationFailure);
      PowerOffAfterFailure("CtdprobeController::GetSensorPtr");
      return;
    }
    communicationFailure.clear();
    // Sampling that the instrument was left doing on its own is stopped and the pump switched off
    // before its hardware data is read.
    instrument.StopAutonomousSampling(true);
    instrument.SetPump(CtdprobeSensor::PUMP_OFF);
    const CtdprobeSensor::HardwareData hardware = instrument.GetHarwareData();
    oxygenInstalled = IsO2Installed(hardware);
    serial = GetSerialNumber(hardware);
    version = hardware.firmwareVersion + " " + hardware.firmwareDate;
    if (persistSettings && persistSettings->GetLoggingEnabled())
      WriteRecord("DEVINFO", Now(), {serial, version});
    ++establishments;
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "CtdprobeController::GetSensorPtr: caught " + Coloned(e));
    // EstablishComms had already succeeded if a later step threw, so communicating may be true
    // here; PowerOffAfterFailure sets it back to false.
    communicationFailure = "The CTD instrument on " +
                           settings.GetSensorSettings().GetSerialPortSettings().GetPortName() +
                           " failed its set-up (" + e.what() + "); it is switched off again";
    PowerOffAfterFailure("CtdprobeController::GetSensorPtr");
    return;
  }
  // Stands outside the try block so that a subscriber's failure does not switch off an instrument
  // that is working.
  AnnounceIdentity(serial, version);
}

// Fires the signal only when the serial text or the version differs from the last one announced.
// Both are stored after the signal has returned without an exception, so a failed announcement is
// repeated at the next establishment.
void CtdprobeController::AnnounceIdentity(const std::string &serial, const std::string &version) {
  if (serial == serialNumber && version == softwareVersion)
    return;
  const char *const retry = "it is announced again when communication is next established";
  try {
    Lock firing(signalMutex);
    serialNumberSignal(*this, serial, version);
  } catch (const std::exception &e) {
    // The registration waits for the next time; the instrument itself is fine.
    LogLine(Logger::LT_WARNING,
            "Could not announce the instrument's identity (" + Coloned(e) + "); " + retry);
    return;
  } catch (...) {
    // A failed registry call: the subscriber has logged its cause.
    LogLine(Logger::LT_WARNING,
            std::string("Could not announce the instrument's identity; ") + retry);
    return;
  }
  serialNumber = serial;
  softwareVersion = version;
}

// The flag is cleared first, so even if the power-off fails, the next GetSensorPtr(true)
// establishes communication from the start.
void CtdprobeController::PowerOffAfterFailure(const char *context) {
  communicating = false;
  try {
    Lock lock(sensorMutex);
    if (sensor)
      sensor->SetPower(false);
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, std::string(context) +
                                  ": caught exception while turning power off (ignored; " +
                                  Slashed(e) + ")");
  }
}

// Looks for the word anywhere in the id and in any letter case, among external sensors only. No
// external sensors gives false.
bool CtdprobeController::IsO2Installed(const CtdprobeSensor::HardwareData &data) {
  for (const CtdprobeSensor::HardwareID &external : data.externalSensors)
    if (boost::algorithm::icontains(external.id, "oxygen"))
      return true;
  return false;
}

// Appends the known sensors in the fixed order C, T, P, O, so the text does not depend on the
// order in which the instrument lists them, and AnnounceIdentity can compare it. Main serial 1234
// with Temperature 55 and Conductivity 77 gives "1234:C=77:T=55". Ids must match completely apart
// from letter case; sensors not present are skipped, and an external entry replaces an internal
// one with the same id.
std::string CtdprobeController::GetSerialNumber(const CtdprobeSensor::HardwareData &data) {
  std::map<std::string, std::string> serials;
  for (const auto *group : {&data.internalSensors, &data.externalSensors})
    for (const CtdprobeSensor::HardwareID &entry : *group)
      serials[boost::algorithm::to_lower_copy(entry.id)] = entry.serialNumber;
  std::string text = data.mainSensor.serialNumber;
  static const std::pair<const char *, const char *> letters[] = {
      {"conductivity", "C"}, {"temperature", "T"}, {"pressure", "P"}, {"oxygen", "O"}};
  for (const auto &letter : letters) {
    const auto found = serials.find(letter.first);
    if (found != serials.end())
      text += std::string(":") + letter.second + "=" + found->second;
  }
  return text;
}

// With true, GetSensorPtr may already have switched the power on while establishing communication,
// and the check then returns early. An unknown power state is not trusted, so the command is sent.
// After a power-off communicating is false, which makes the next request establish it again.
void CtdprobeController::SetPower(bool on) {
  const boost::shared_ptr<CtdprobeSensor> instrument = GetSensorPtr(on);
  if (instrument->IsPowerStateKnown() && instrument->IsPowered() == on)
    return;
  instrument->SetPower(on);
  if (!on)
    communicating = false;
}

std::string CtdprobeController::GetStatus() {
  boost::shared_ptr<CtdprobeSensor> instrument;
  {
    std::lock_guard<std::mutex> guard(statusSensorMutex);
    instrument = statusSensor;
  }
  // A line that is gone is said first: nothing reaches the instrument until it is back.
  const std::string lineFault = instrument ? instrument->LineFault() : std::string();
  bool running;
  {
    std::lock_guard<std::recursive_mutex> guard(samplingMutex);
    running = static_cast<bool>(backgroundThread);
  }
  // The first condition that holds decides, so a line fault gives "NotCommunicating" even while
  // the background thread is running. With communication up, no line fault and no background
  // thread the result is "Idle"; with the thread present, autoSampling decides between "Sampling"
  // and "NotSampling".
  std::string status = !instrument                            ? "NotInitialized"
                       : !communicating || !lineFault.empty() ? "NotCommunicating"
                       : !running                             ? "Idle"
                       : autoSampling                         ? "Sampling"
                                                              : "NotSampling";
  status += " Port=" + settings.GetSensorSettings().GetSerialPortSettings().GetPortName();
  status += " Enable=true Pwr=";
  status += instrument && instrument->IsPowerStateKnown() ? BooleanToString(instrument->IsPowered())
                                                          : std::string("unknown");
  if (persistSettings)
    status += " Intervl=" + std::to_string(persistSettings->GetSamplePeriodSec()) +
              " sec Size=" + std::to_string(persistSettings->GetReportBlockSize()) +
              " smpl/pkt Off-Tm=" + std::to_string(persistSettings->GetDutyCycleSec()) +
              " Flush-Tm=" + std::to_string(persistSettings->GetFlushTimeSec());
  // The oxygen flag comes from hardware data read during establishment, so it is shown only while
  // communication stands.
  if (instrument && communicating)
    status += " Oxygen=" + BooleanToString(oxygenInstalled);
  if (persistSettings) {
    const bool samples = persistSettings->GetLoggingEnabled();
    const bool raw = persistSettings->GetRawLoggingEnabled();
    status += " AutoRun=" + BooleanToString(persistSettings->GetAutoRun()) + " Logging=";
    // Samples and raw both on gives "samples+raw", one alone gives its own name, and neither gives
    // "disabled".
    status += samples && raw ? "samples+raw" : samples ? "samples" : raw ? "raw" : "disabled";
  }
  if (!lineFault.empty())
    status += " Line=" + lineFault;
  return status;
}

// An exception from Save goes on to the caller. Without a settings file there is only a warning
// and a normal return, so changed settings then last no longer than the program.
void CtdprobeController::SavePersistentSettings() {
  if (persistSettings && !persistentFileName.empty()) {
    LogLine(Logger::LT_DEBUG, "Saving persistent settings to " + persistentFileName);
    persistSettings->Save(persistentFileName);
    return;
  }
  LogLine(Logger::LT_WARNING,
          "Not saving persistent settings (persist=" + BooleanToString(bool(persistSettings)) +
              " filename=" + persistentFileName + ")");
}

// Keeps the position for later: WriteRecord and OnAsynchronousSample put the last one noted on
// each record and sample.
void CtdprobeController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  position.Note(sample);
}

// A failure rethrown by Shutdown passes on to whoever delivers the event.
void CtdprobeController::OnShutdownEvent() {
  Shutdown();
}

// A standard exception from the file set is caught here, so a full disk, for example, does not
// interrupt sampling or communication. Before any GPS position has been noted, a
// default-constructed Fix supplies the coordinates.
void CtdprobeController::WriteRecord(const std::string &type, const timeval &time,
                                     const std::vector<std::string> &fields) {
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  try {
    fileSet.WriteSample(type, time, fix.latitude, fix.longitude, TarvoFramework::CSVSample(fields));
    // The exchange returns the previous state, so just the change is logged: five failures in a
    // row give one error, and the next success gives one notice.
    if (recordLost.exchange(false))
      LogLine(Logger::LT_NOTICE, "Data records are written again");
  } catch (const std::exception &e) {
    if (!recordLost.exchange(true))
      LogLine(Logger::LT_ERROR, "A " + type + " record could not be written (" + Coloned(e) +
                                    "); records are lost until the data file set writes again");
  }
}

void CtdprobeController::OnAsynchronousSample(CtdprobeSensor &instrument,
                                              const CtdprobeSensor::Sample &sample) {
  // Works on a copy because the sample is const and needs the position added.
  CtdprobeSensor::Sample stamped = sample;
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  stamped.lat = fix.latitude;
  stamped.lon = fix.longitude;
  if (persistSettings && persistSettings->GetLoggingEnabled()) {
    LogLine(Logger::LT_DEBUG, "Logging sample to file set");
    WriteRecord("CTDO", stamped.timestamp,
                {stamped.condSmStr, stamped.tempCStr, stamped.pressureStr, stamped.disOxyHzStr});
  } else {
    LogLine(Logger::LT_DEBUG, "Sample logging is disabled (nothing logged)");
  }
  // The signal fires whether or not logging is enabled, and after the record has been handed to
  // the file set. The subscribers share this mutex.
  Lock firing(signalMutex);
  collectedSampleSignal(instrument, stamped);
}

// Raw logging has a switch of its own, independent of sample logging. It is read for each text, so
// a change takes effect with the next one sent.
void CtdprobeController::OnRawSend(CtdprobeSensor &, const std::string &text) {
  if (persistSettings && persistSettings->GetRawLoggingEnabled()) {
    LogLine(Logger::LT_DEBUG, "Logging raw send to file set");
    WriteRecord("SEND", Now(), {text});
  } else {
    LogLine(Logger::LT_DEBUG, "Raw send logging is disabled (nothing logged)");
  }
}

// The counterpart of OnRawSend for text from the instrument, under the same switch; the record
// type is what tells the two directions apart.
void CtdprobeController::OnRawReceive(CtdprobeSensor &, const std::string &text) {
  if (persistSettings && persistSettings->GetRawLoggingEnabled()) {
    LogLine(Logger::LT_DEBUG, "Logging raw receive to file set");
    WriteRecord("RECV", Now(), {text});
  } else {
    LogLine(Logger::LT_DEBUG, "Raw receive logging is disabled (nothing logged)");
  }
}

} // namespace Ctdprobe
} // namespace Brinewright
