/*
 * Turns what a GPS receiver reports into published events, lines in an output file and settings of
 * the system clock. Samples and raw sentences come in through subscriptions to the GPSEventSource
 * base. A sample goes to the clock path first and then to HandOn, which publishes it at once and
 * leaves its output line to the slow worker, while a raw sentence is written directly on the
 * thread that read it. GPS events from a host take the same route while the receiver is known to
 * be offline. The output name, the output flag and the persistent settings are shared between
 * callers under programLock.
 */
#include "FixwatchLib/FixwatchProg.h"

#include "TarvoFramework/files/RecordFile.h"

#include "FixwatchLib/AwaitPPS.h"

#include "Log.h"

#include "TarvoFramework/files/CallerFileName.h"
#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/values/Exception.h"

#include "Tidings/events/EventBase.h"

#include "Tidings/events/RunTimeTypeName.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <typeinfo>

namespace Brinewright {
namespace FixwatchLib {

using TarvoFramework::Logger;
using Tidings::GPSSampleEvent;

// The clock, the PPS wait, the shell and the pause are held as callables whose defaults act on the
// real system. The PPS lambda reads this->settings because the plain name would mean the
// constructor's parameter, which is not captured and is gone when the lambda runs.
FixwatchProg::FixwatchProg(TarvoFramework::IObjectBroker &broker, FixwatchSettings &settings,
                           FixwatchPersistentSettings &persistentSettings,
                           const std::string &persistentSettingsFileName,
                           TarvoFramework::ISerialPort &port, Logger &logger, Logger &filterLogger)
    : Tidings::EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger),
      GPSEventSource(broker, port, settings.GetMaxString(), settings.GetReadTimeout(),
                     settings.GetBaudRates(), logger, filterLogger),
      broker(broker), settings(settings), persistentSettings(persistentSettings),
      persistentSettingsFileName(persistentSettingsFileName), processLogger(logger),
      clockSetter([](const timeval &time) { return ::settimeofday(&time, nullptr); }),
      ppsWait([this] { AwaitPPS(this->settings.GetPPSGPIO(), 1000, true); }),
      shellRunner([](const std::string &command) {
        return TarvoFramework::ProcessRunner().RunVerb(command).waitStatus;
      }),
      pause([](TarvoFramework::StopWait::Clock::duration time) {
        return TarvoFramework::StopWait::Process().SleepFor(time);
      }),
      setTimeWorker(0), slowWorker(0) {
  // Positions are samples; the GPS online and offline announcements tell the receiver's
  // state, which the next start tells again.
  for (const GPSEventSpec &spec : settings.GetGPSEventSpecs())
    KeepAfterRestart(spec.eventSettings);
}

// Repeats the releases of Shutdown for an object that was not shut down. Members of this class are
// destroyed before the GPSEventSource base, so a handler still connected then would work on dead
// members.
FixwatchProg::~FixwatchProg() {
  StopPPSThread();
  // The source's threads may still fire until its own destructor stops them.
  sampleSubscriber.Release(sampleConnection);
  nmeaSubscriber.Release(nmeaConnection);
  // Shutdown leaves this connection and hostGPSConnection alone; both last until here.
  statusSubscriber.Release(statusConnection);
  setTimeConnection.reset();
  slowConnection.reset();
  hostGPSConnection.reset();
}

void FixwatchProg::LogLine(Logger::LogType type, const std::string &text) {
  FixwatchLib::Log(processLogger, type, text);
}

// A text is written only if it was not reported within the last 60 seconds, and each report
// restarts that span: a fault repeated every second is logged once and stays quiet until it has
// paused for a minute. The filter matches the exact text, so the text should not hold values that
// change, and it has no lock of its own, hence the mutex.
void FixwatchProg::LogOnce(Logger::LogType type, const std::string &text) {
  std::lock_guard<std::mutex> guard(repeatedFaultsMutex);
  repeatedFaults.ReportError(processLogger, type, text);
}

// Both bases come up first, then the workers, then the subscriptions that feed the workers, and
// automatic output last.
void FixwatchProg::Initialize(CORBA::Object_ptr self) {
  Tidings::EventTransceiver::Initialize(self);
  GPSEventSource::Initialize();
  // Subscribed before anything is queued, so that no item goes unhandled.
  setTimeConnection = setTimeWorker.SubscribeWorkItemProcessed(
      [this](SetTimeWorker &, const TimedItem &item) { HandleSetTimeWorker(item); });
  slowConnection = slowWorker.SubscribeWorkItemProcessed(
      [this](Worker &, const Item &item) { HandleSlowWorker(item); });
  setTimeWorker.Initialize();
  slowWorker.Initialize();
  // The workers are running by now, so a sample can be queued from the first one on.
  sampleConnection = sampleSubscriber.Subscribe(
      [this](GPSEventSource &, const GPSSampleEvent &sample) { HandleListenerEvent(sample); });
  nmeaConnection = nmeaSubscriber.Subscribe(
      [this](GPSEventSource &, const std::string &sentence) { HandleNMEAData(sentence); });
  statusConnection =
      statusSubscriber.Subscribe([this](GPSEventSource &, bool online) { StatusChange(online); });

  const Tidings::EventSettings &host = settings.GetHostGPSSettings();
  // Makes the transceiver build a GPSSampleEvent for the host's event type, which the cast in
  // OnHostGPSSample relies on.
  RegisterEventClassFactory(
      host.GetType(), new Tidings::EventTransceiver::TEventClassFactory<GPSSampleEvent>(), false);
  hostGPSConnection = TarvoFramework::GenericSubscribe(
      SignalForEventName(host.GetName()),
      [this](Tidings::EventTransceiver &, const Tidings::IEventBase &event) {
        OnHostGPSSample(event);
      });
  if (settings.GetSetTimeOnPPS())
    StartPPSThread();
  if (GetAutoStartStatus()) {
    // The name has to be set before the flag: sentences may already be arriving, and StartSensor
    // does not check for a name.
    SetOutputFileName();
    StartSensor();
  }
}

// Handlers are detached before the workers and the source stop, so items still queued at this
// point are dropped rather than handled.
void FixwatchProg::Shutdown() {
  StopPPSThread();
  slowConnection.reset();
  setTimeConnection.reset();
  nmeaSubscriber.Release(nmeaConnection);
  sampleSubscriber.Release(sampleConnection);
  slowWorker.Shutdown();
  setTimeWorker.Shutdown();
  // Stops the serial reading and joins the source's threads. It throws NotInitialized if
  // Initialize has not completed, and a second call returns quietly.
  GPSEventSource::Shutdown();
  try {
    Tidings::EventTransceiver::Shutdown();
  } catch (const Tidings::EventTransceiver::AlreadyShutDown &) {
    // The broker's shutdown has ended the subscription already.
  }
}

// Returns the seconds since the epoch with the microseconds as fraction, or 0 if the clock cannot
// be read; the caller gets no exception for that, only the log tells why.
CORBA::Double FixwatchProg::Ping() {
  timeval now;
  std::ostringstream line;
  line << "FixwatchProg::Ping: ";
  double result = 0;
  if (::gettimeofday(&now, nullptr) == 0) {
    result = now.tv_sec + now.tv_usec / 1e6;
  } else {
    // Copied at once, since the stream output that follows may change errno.
    const int error = errno;
    line << "(gettimeofday returned error #" << error << " '"
         << TarvoFramework::GetErrorDescription(error) << "') ";
  }
  // A present-day time has ten digits before the point, so 15 digits leave five decimals, or 10
  // microseconds.
  line << std::setprecision(15) << result;
  LogLine(Logger::LT_INFO, line.str());
  return result;
}

// Only raises the flag. Unlike StartOutput it neither looks for a file name nor falls back to a
// default.
void FixwatchProg::StartSensor() {
  ProgramLock lock(programLock);
  outputStarted = true;
}

void FixwatchProg::StopSensor() {
  ProgramLock lock(programLock);
  outputStarted = false;
}

bool FixwatchProg::OutputStarted() {
  ProgramLock lock(programLock);
  return outputStarted;
}

void FixwatchProg::SetOutputFileName(const std::string &name) {
  ProgramLock lock(programLock);
  outputFileName = name;
}

void FixwatchProg::SetOutputFileName() {
  ProgramLock lock(programLock);
  // GetDefaultOutputFileName takes programLock too, so the mutex must let one thread lock it
  // twice.
  outputFileName = GetDefaultOutputFileName();
}

std::string FixwatchProg::GetOutputFileName() {
  ProgramLock lock(programLock);
  return outputFileName;
}

// A name stored in the persistent settings wins over the one in the settings file.
std::string FixwatchProg::GetDefaultOutputFileName() {
  ProgramLock lock(programLock);
  return persistentSettings.HaveDefaultOutputFileName()
             ? persistentSettings.GetDefaultOutputFileName()
             : settings.GetDefaultOutputFileName();
}

// An empty name clears the stored one, so the default of the settings file applies again. The name
// in use now stays as it is until SetOutputFileName is called.
void FixwatchProg::SetDefaultOutputFileName(const std::string &name) {
  ProgramLock lock(programLock);
  if (persistentSettings.HaveDefaultOutputFileName() &&
      persistentSettings.GetDefaultOutputFileName() == name)
    return;
  if (name.empty())
    persistentSettings.ClearDefaultOutputFileName();
  else
    persistentSettings.SetDefaultOutputFileName(name);
  // Saved while programLock is held, so two callers cannot write the file at the same time.
  SavePersistentSettings();
}

// Resolves a caller's name against the directory of the configured default output file. An empty
// name passes through, as the setter of the default takes it to mean clearing. A name that is
// refused reaches the caller as BadParameter.
std::string FixwatchProg::CallerOutputFile(const std::string &name) const {
  if (name.empty())
    return name;
  try {
    return TarvoFramework::CallerFilePath(
        TarvoFramework::DirectoryOf(settings.GetDefaultOutputFileName()), name,
        {settingsFileName, persistentSettingsFileName});
  } catch (const std::invalid_argument &e) {
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("command", e.what());
  }
}

bool FixwatchProg::GetAutoStartStatus() {
  ProgramLock lock(programLock);
  return persistentSettings.GetAutoStartOutput();
}

// Takes effect at the next Initialize; output that is running or stopped now stays so. An
// unchanged value does not rewrite the file.
void FixwatchProg::SetAutoStartStatus(bool value) {
  ProgramLock lock(programLock);
  if (persistentSettings.GetAutoStartOutput() == value)
    return;
  persistentSettings.SetAutoStartOutput(value);
  SavePersistentSettings();
}

void FixwatchProg::SavePersistentSettings() {
  persistentSettings.Save(persistentSettingsFileName);
}

// Keeps a name that was already chosen. Without one it takes the default of the settings file and
// says so in the result, and without that either it throws NotReady before the flag is touched.
std::string FixwatchProg::StartOutput() {
  ProgramLock lock(programLock);
  std::string result = "OK";
  if (outputFileName.empty()) {
    const std::string fallback = settings.GetDefaultOutputFileName();
    if (fallback.empty())
      TarvoFramework::ThrowCORBAException<Tarvo::NotReady>(
          "Cannot start: no output filename was specified and no default is configured");
    outputFileName = fallback;
    result = "WARNING: outputting to default filename '" + fallback +
             "' since no output filename was specified";
  }
  outputStarted = true;
  return result;
}

// Called on the source's thread for sentences and on the slow worker's for GPS lines. The lock
// keeps name and flag consistent for one line and is held through the disk write, so a slow disk
// also delays the getters and setters.
void FixwatchProg::OutputLine(const std::string &line) {
  ProgramLock lock(programLock);
  if (processLogger.LogEnabled(Logger::LT_DEBUG))
    LogLine(Logger::LT_DEBUG,
            "OutputLine " + line + (outputStarted ? " >>>> " + outputFileName : " (not started)"));
  if (!outputStarted)
    return;
  try {
    // Whole or not at all: a line a full disk cuts short is cut back off.
    std::string failure;
    // A full disk fails again for each line, so the failure goes through LogOnce.
    if (!TarvoFramework::RecordFile::AppendTo(outputFileName, line + '\n', failure))
      LogOnce(Logger::LT_ERROR, "Output lines to '" + outputFileName + "' are lost: " + failure);
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) + " " + e.what());
  }
}

void FixwatchProg::OutputNMEA(const std::string &sentence) {
  OutputLine("NMEA," + sentence);
}

void FixwatchProg::OutputGPS(const GPSSampleEvent &sample) {
  if (!sample.HasTime() || !sample.HasGPS())
    return;
  const timeval time = sample.GetTime();
  std::ostringstream line;
  // The time is written in days with 25569 added: 43200 s gives 25569.5. Thirteen digits leave
  // eight decimals, just under a millisecond. Nine digits for a two-digit latitude and ten for a
  // three-digit longitude both leave seven decimals.
  line << "GPS," << std::setprecision(13) << (time.tv_sec + time.tv_usec / 1e6) / 86400 + 25569
       << "," << std::setprecision(9) << sample.GetLatitude() << "," << std::setprecision(10)
       << sample.GetLongitude();
  OutputLine(line.str());
}

// Exceptions are logged here because the source swallows whatever a subscriber throws, and the
// failure would leave no trace.
void FixwatchProg::HandleListenerEvent(const GPSSampleEvent &sample) {
  try {
    // The source's sample is const, so the new source name goes on a duplicate, which the queues
    // can also keep after this call.
    Item copy = sample.Duplicate();
    static_cast<GPSSampleEvent &>(*copy).SetSourceName("system");
    timeval time;
    // A simulated sample, or one without a time, leaves the clock alone but is still handed on.
    if (!sample.GetSimulated() && sample.GetTime(time)) {
      // May be empty; the PPS path then uses the present moment.
      const boost::optional<TimePoint> arrival = SampleArrival();
      // A sample without a position is no fix (a burst's tail, a receiver without one): the
      // edges would be counted from a late sentence. The date verb's path refuses it too.
      if (!settings.GetSetTimeOnPPS())
        EnqueueClockSetting(copy, arrival);
      else if (sample.HasGPS())
        ppsInfo.StoreTimeForPPS(time, arrival ? *arrival : SteadyNow());
    }
    HandOn(copy);
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, std::string("GPS sample could not be handed on: ") + e.what());
  }
}

void FixwatchProg::HandOn(const Item &item) {
  // Both callers pass a duplicate of a GPSSampleEvent, which this unchecked cast relies on.
  const auto &sample = static_cast<const GPSSampleEvent &>(*item);
  // Publishing only queues the events for the event link, so it never waits here; only a line
  // for the output file goes to the slow worker, whose thread then wakes for it alone.
  ForwardEvent(sample);
  // Spares the worker a wake-up for nothing. OutputLine tests the flag again under the lock, so
  // output stopped in between still drops the line.
  if (!sample.GetSimulated() && sample.HasTime() && sample.HasGPS() && OutputStarted())
    slowWorker.EnqueueWorkItem(item, false);
}

// Runs before the source stores the sentence, so a sentence's line precedes the GPS line of the
// sample made from it.
void FixwatchProg::HandleNMEAData(const std::string &sentence) {
  OutputNMEA(sentence);
}

// No failure may leave this handler, or it would end up in the worker's thread. The reference cast
// throws for an item of another type, which is logged like the rest.
void FixwatchProg::HandleSlowWorker(const Item &item) {
  try {
    OutputGPS(dynamic_cast<const GPSSampleEvent &>(*item));
  } catch (const std::exception &e) {
    LogLine(Logger::LT_ERROR, std::string("GPS line could not be written: ") + e.what());
  } catch (...) {
    LogLine(Logger::LT_ERROR, "GPS line could not be written: unknown exception");
  }
}

// Sends one copy for each spec whose divisor divides the sample's whole second. With divisors 5
// and 1, second 1003 goes out under the second spec only and 1005 under both.
void FixwatchProg::ForwardEvent(const GPSSampleEvent &sample) {
  timeval time;
  if (!sample.GetTime(time)) {
    LogLine(Logger::LT_INFO, "Not sending GPS event since there is no time component");
    return;
  }
  const std::vector<GPSEventSpec> specs = settings.GetGPSEventSpecs();
  for (const GPSEventSpec &spec : specs) {
    const std::string &name = spec.eventSettings.GetName();
    // Tested before the remainder below, which is undefined for a divisor of 0.
    if (spec.divisor <= 0) {
      LogOnce(Logger::LT_WARNING, "GPS event " + name + " is skipped: its divisor " +
                                      std::to_string(spec.divisor) + " is not 1 or more");
      continue;
    }
    if (time.tv_sec % spec.divisor != 0)
      continue;
    // Inside the loop, so that one event that cannot be sent does not hold up the others.
    try {
      GPSSampleEvent copy(sample);
      copy.SetEventSettings(spec.eventSettings);
      if (processLogger.LogEnabled(Logger::LT_DEBUG))
        LogLine(Logger::LT_DEBUG, "ForwardEvent " + copy.Describe());
      TransmitEvent(copy);
    } catch (CORBA::Exception &e) {
      LogLine(Logger::LT_ERROR, "Caught " + TarvoFramework::DecodeCORBAException(e) +
                                    " while attempting to transmit event " + name);
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() +
                                    "' while attempting to transmit event " + name);
    }
  }
}

// The host's samples count only once the receiver's state is known and is offline. Before the
// first StatusChange they are dropped.
void FixwatchProg::OnHostGPSSample(const Tidings::IEventBase &event) {
  if (!gpsStatusKnown || gpsOnline)
    return;
  const GPSSampleEvent &sample = UpcastEventRef<GPSSampleEvent>(
      event, settings.GetHostGPSSettings().GetType(), "Vx9RemoteController::OnHostGPSSample");
  const Item copy = sample.Duplicate();
  // An event has no serial arrival time to pass along. Unlike the receiver's samples it is queued
  // whatever GetSetTimeOnPPS says.
  if (sample.HasTime())
    EnqueueClockSetting(copy, boost::none);
  HandOn(copy);
}

// The state is stored before the event is sent, so a failed transmission does not keep
// OnHostGPSSample from seeing it. The value is assigned before gpsStatusKnown, which declares it
// usable.
void FixwatchProg::StatusChange(bool online) {
  gpsOnline = online;
  gpsStatusKnown = true;
  try {
    const Tidings::EventBase event(online ? settings.GetSystemGPSOnlineSettings()
                                          : settings.GetSystemGPSOfflineSettings(),
                                   broker);
    TransmitEvent(event);
  } catch (CORBA::Exception &e) {
    LogLine(Logger::LT_ERROR, "Caught " + TarvoFramework::DecodeCORBAException(e) +
                                  " while attempting to transmit the GPS status event");
  }
}

} // namespace FixwatchLib
} // namespace Brinewright
