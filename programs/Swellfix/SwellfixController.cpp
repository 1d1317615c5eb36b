#include "SwellfixController.h"

#include "SwellfixCommands.h"
#include "SwellfixRecords.h"

#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace Brinewright {
namespace Swellfix {

using TarvoFramework::Logger;
using LifeLock = std::lock_guard<std::recursive_mutex>;
using StateLock = std::lock_guard<std::mutex>;
using ControllerLock = std::lock_guard<std::recursive_mutex>;

namespace {

const char *const keyword = "SWFIX";
const int defaultPeriodMinutes = 30;

std::string Describe(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

double Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec + now.tv_usec / 1000000.0;
}

bool SamplesSystemGPS(int inputType) {
  return inputType == 1 || inputType == 6;
}

bool SamplesSensorGPS(int inputType) {
  return inputType >= 0 && inputType <= 5 && inputType != 1;
}

} // namespace

SwellfixController::SwellfixController(
    SwellfixControllerSettings &settings, const std::string &stateFileName,
    TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
    const std::string &messageSpecification,
    const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
    const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
    TarvoFramework::SerialPortFactory openPort)
    : SwellfixControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber),
      inertialLogger(logger, Logger::LT_INFO), settings(settings), stateFileName(stateFileName),
      files(settings, logger), messageSpecification(messageSpecification),
      openPort(std::move(openPort)), fs(settings.samplingFrequency1000 / 1000.0),
      periodMinutes(defaultPeriodMinutes), inputType(settings.inputType),
      powerSwitch(broker.Stop(), "the wave sensor's power") {
  // The setter's check, so a period below a minute never reaches the period arithmetic.
  SetSeaStateInterval(settings.seaStateInterval);
}

SwellfixController::~SwellfixController() {
  try {
    Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Shutdown while destroying the controller failed: " + Describe(e));
  }
}

const char *SwellfixController::ShowInputType(int type) {
  switch (type) {
  case 1:
    return "systemGPS";
  case 2:
    return "usGPS";
  case 3:
    return "usGPS + usNED";
  case 5:
    return "usGPS + AHRS";
  case 6:
    return "systemGPS + AHRS";
  default:
    return "usGPS + usNED + AHRS";
  }
}

void SwellfixController::Initialize() {
  Log(Logger::LT_INFO, "Initialize()");
  SwellfixControllerTemplate::Initialize();
  try {
    bool loaded = false;
    if (stateFileName.empty())
      Log(Logger::LT_WARNING,
          "No persistent configuration XML filename was passed, defaults will be used");
    else if (TarvoFramework::IsFirstStart(stateFileName))
      Log(Logger::LT_INFO, TarvoFramework::FirstStartText(stateFileName));
    else if (!(loaded = persistSettings.Load(stateFileName, false)))
      Log(Logger::LT_WARNING,
          "Failed to load settings from '" + stateFileName + "', defaults will be used");
    if (!loaded) {
      persistSettings.SetDefaultState();
      persistSettings.SetPeriodMinutes(GetPeriod());
      ControllerLock lock(controllerLock);
      persistSettings.SetInputType(inputType);
    }
    Log(Logger::LT_INFO, "Telemetry reporting at " +
                             std::to_string(persistSettings.GetPeriodMinutes()) +
                             " minute(s) interval");
    Log(Logger::LT_INFO, "outputFileName = " + files.RawDataFileName());
    files.FileHeaderComment(files.RawDataFileName());
    Log(Logger::LT_INFO, "processedOutputFileName = " + files.ProcessedDataFileName());
    files.FileHeaderComment(files.ProcessedDataFileName());
    Log(Logger::LT_INFO, "spectrumFileName = " + files.SpectrumFileName());
    files.FileHeaderComment(files.SpectrumFileName());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, ": caught exception in controller initialize" + Describe(e));
    throw;
  }
  if (!persistSettings.GetAutoStart())
    return;
  Log(Logger::LT_INFO, "Automatically starting sensor due to configuration");
  try {
    Start(persistSettings.GetInputType());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "While attempting auto-start, caught " + Describe(e));
    try {
      Stop();
    } catch (const std::exception &) {
      // stopping after a failed start only tidies up
    }
  }
}

void SwellfixController::Shutdown() {
  Log(Logger::LT_INFO, "Shutdown()");
  {
    LifeLock life(lifeLock);
    if (!shutDown) {
      shutDown = true;
      StopLocked();
    }
  }
  WaitForComputations();
  SwellfixControllerTemplate::Shutdown();
}

void SwellfixController::OnShutdownEvent() {
  Log(Logger::LT_INFO, "OnShutdownEvent()");
  Stop();
  Shutdown();
}

void SwellfixController::SavePersistSettings() {
  if (!stateFileName.empty())
    persistSettings.Save(stateFileName);
}

void SwellfixController::SetAutoStart(bool value) {
  Log(Logger::LT_INFO, "SetAutoStart(" + TarvoFramework::BooleanToString(value) + ")");
  persistSettings.SetAutoStart(value);
  SavePersistSettings();
}

void SwellfixController::SetPeriod(int minutes) {
  minutes = std::min(std::max(minutes, 20), 120);
  Log(Logger::LT_INFO, "Period (seaStateInterval) = " + std::to_string(minutes) + " minutes");
  SetSeaStateInterval(minutes);
  persistSettings.SetPeriodMinutes(minutes);
  SavePersistSettings();
}

void SwellfixController::ReadSampling(int &type, int &period) const {
  ControllerLock lock(controllerLock);
  type = inputType;
  period = periodMinutes;
}

int SwellfixController::GetPeriod() {
  ControllerLock lock(controllerLock);
  return periodMinutes;
}

void SwellfixController::SetSeaStateInterval(int minutes) {
  ControllerLock lock(controllerLock);
  if (minutes < 1) {
    Log(Logger::LT_ERROR, "Invalid seaStateInterval value " + std::to_string(minutes));
    return;
  }
  periodMinutes = minutes;
  Log(Logger::LT_INFO, "seaStateInterval = " + std::to_string(minutes) + " minutes");
}

void SwellfixController::SetPowerImmediate(bool on) {
  const std::string &verb = on ? settings.powerOnVerb : settings.powerOffVerb;
  const std::string prefix = "SetPowerImmediate(" + TarvoFramework::BooleanToString(on) + ")";
  if (!verb.empty())
    Log(Logger::LT_INFO, prefix + " executing '" + verb + "'");
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.powerOnVerb, settings.powerOffVerb);
  if (result.outcome == TarvoFramework::PowerResult::Outcome::NoVerb)
    Log(Logger::LT_INFO, prefix + ": verb is empty");
  else
    Log(Logger::LT_INFO, prefix + ": command returned status " +
                             std::to_string(result.WaitStatus()) + result.Note());
}

bool SwellfixController::IsStarted() const {
  StateLock lock(stateLock);
  return started;
}

void SwellfixController::Start(int type) {
  LifeLock life(lifeLock);
  if (shutDown)
    throw Tidings::SensorControllerExceptions::NotReady("The controller has been shut down");
  StartLocked(type);
}

void SwellfixController::StartLocked(int type) {
  if (type == -1) {
    type = persistSettings.GetInputType();
  } else {
    persistSettings.SetInputType(type);
    SavePersistSettings();
  }
  {
    ControllerLock lock(controllerLock);
    inputType = type;
    fs = SamplesSystemGPS(type) ? 1.0 : settings.samplingFrequency1000 / 1000.0;
  }
  Log(Logger::LT_INFO, std::string("Start() with input type ") + ShowInputType(type));
  try {
    files.OpenRawDataFile();
    if (IsStarted()) {
      Log(Logger::LT_INFO, std::string("Already started, Start ignored, input type updated to ") +
                               ShowInputType(type));
      return;
    }
    SetSeaStateInterval(persistSettings.GetPeriodMinutes());
    SetPowerImmediate(true);
    if (!sensor) {
      {
        StateLock lock(stateLock);
        collecting = false;
        current = Period();
      }
      sensor = boost::make_shared<Inertial3DXGXXLib::InertialController3DMGXX>(
          settings.GetSerialPortSettings(), inertialLogger, sensorReplyTimeoutMs, *this,
          messageSpecification, openPort);
      {
        StateLock lock(stateLock);
        started = true;
      }
      JoinSamplePeriodThread();
      samplePeriodThread = std::thread(&SwellfixController::SamplePeriodThread, this);
    }
    StateLock lock(stateLock);
    started = true;
  } catch (const std::exception &e) {
    // Left stopped and powered off; the caller hears why.
    Log(Logger::LT_ERROR, "Start() failed: " + Describe(e));
    StopLocked();
    throw;
  }
}

void SwellfixController::Stop() {
  LifeLock life(lifeLock);
  StopLocked();
}

void SwellfixController::StopLocked() {
  Log(Logger::LT_INFO, "Stop()");
  {
    StateLock lock(stateLock);
    collecting = false;
    started = false;
  }
  periodSemaphore.Post(); // the period's wait sets the count to 0 before it looks
  files.CloseRawDataFile();
  // Outside the state lock: the sensor's destruction waits for its receive thread, whose
  // callbacks take that lock.
  sensor.reset();
  JoinSamplePeriodThread();
  try {
    SetPowerImmediate(false);
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, "Powering the sensor off failed: " + Describe(e));
  }
}

void SwellfixController::JoinSamplePeriodThread() {
  if (samplePeriodThread.joinable())
    samplePeriodThread.join();
}

SwellfixCommandPtr SwellfixController::ParseCommand(ParsingContext &context, bool internal) {
  Log(Logger::LT_INFO, std::string("ParseCommand(") + (internal ? "internal" : "external") + ")");
  TarvoFramework::CmdLineParser parser(context.commandText);
  if (SwellfixCommandPtr command =
          SwellfixAutoStartCmd::Parse(keyword, "--autostart", *this, parser, context, logger))
    return command;
  if (SwellfixCommandPtr command =
          SwellfixStartCmd::Parse(keyword, "--start", *this, parser, context, logger))
    return command;
  if (SwellfixCommandPtr command =
          SwellfixStopCmd::Parse(keyword, "--stop", *this, parser, context, logger))
    return command;
  if (SwellfixCommandPtr command =
          SwellfixPeriodCmd::Parse(keyword, "--period", *this, parser, context, logger))
    return command;
  throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
}

TarvoFramework::SignalConnection
SwellfixController::SubscribeSwellfixRawData(const RawDataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(rawDataSignal, slot);
}

TarvoFramework::SignalConnection
SwellfixController::SubscribeSwellfixTelem(const TelemSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(telemSignal, slot);
}

TarvoFramework::SignalConnection
SwellfixController::SubscribeSwellfixSpectrum(const SpectrumSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(spectrumSignal, slot);
}

// Sensor callbacks -------------------------------------------------------------------------

void SwellfixController::OnDiscard(Inertial3DXGXXLib::Inertial3DMGXXProtocol &,
                                   Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                                   Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last) {
  if (last - first > 0)
    Log(Logger::LT_WARNING,
        "Discarded " + std::to_string(last - first) + " bytes from Swellfix protocol");
}

void SwellfixController::OnReceive(Inertial3DXGXXLib::Inertial3DMGXXProtocol &,
                                   Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator first,
                                   Inertial3DXGXXLib::Inertial3DMGXXProtocol::Iterator last) {
  try {
    // The file first: the record is kept whatever becomes of its event.
    const std::string record = Records::PacketRecord(first, last);
    files.WriteOutput(record, false);
    if (settings.enableRawDataEvent)
      rawDataSignal(*this, record);
  } catch (...) {
    // The receive thread must go on with the next packet.
    TarvoFramework::LogCaughtException(logger, "OnReceive:");
  }
}

double SwellfixController::GPSReportTime(const GPSReport &report) {
  return Records::GPSReportSeconds(*report.time);
}

void SwellfixController::OnGPSReport(Inertial3DXGXXLib::Inertial3DMGXXCustomMessages &,
                                     GPSReport report) {
  const double receiveTime = Now();
  if (!report.time || !report.position || !report.time->utcValid || !report.position->latLonValid)
    return;
  int type, period;
  ReadSampling(type, period);
  StateLock lock(stateLock);
  if (!started)
    return;
  const bool cutsPeriods = SamplesSensorGPS(type);
  if (!collecting) {
    if (!cutsPeriods || report.time->minute % period != 0)
      return;
    StartCollectingLocked(period);
    Log(Logger::LT_INFO, "Started SWELLFIX data collection period.");
  }
  current.sensorGPS.push_back(TimedGPSReport{receiveTime, report});
  if (cutsPeriods && GPSReportTime(current.sensorGPS.back().report) -
                             GPSReportTime(current.sensorGPS.front().report) >=
                         period * 60.0)
    EndPeriodLocked("Stopped SWELLFIX data collection period.");
}

void SwellfixController::OnAHRSReport(Inertial3DXGXXLib::Inertial3DMGXXCustomMessages &,
                                      AHRSReport report) {
  const double receiveTime = Now();
  StateLock lock(stateLock);
  if (!collecting)
    return;
  current.ahrs.push_back(TimedAHRSReport{receiveTime, report});
  if (monotonic() >= collectingEnd)
    EndPeriodLocked("Ended SWELLFIX data collection period by its length: no valid GPS ended it.");
}

void SwellfixController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &event) {
  try {
    const double receiveTime = Now();
    if (!event.HasGPS() || !event.HasTime()) {
      StateLock lock(stateLock);
      if (gpsValid)
        Log(Logger::LT_WARNING, "OnGPSSampleEvent: invalid GPS");
      gpsValid = false;
      return;
    }
    int type, period;
    ReadSampling(type, period);
    StateLock lock(stateLock);
    systemGPS.UpdateGPS(event.GetTime(), event.GetLatitude(), event.GetLongitude());
    if (started) {
      files.WriteOutput(Records::SysGpsRecord(systemGPS), false);
      const time_t fixSeconds = systemGPS.GetGPSTime().tv_sec;
      std::tm utc{};
      gmtime_r(&fixSeconds, &utc);
      if (!collecting && SamplesSystemGPS(type) && utc.tm_min % period == 0) {
        StartCollectingLocked(period);
        Log(Logger::LT_INFO, "OnGPSSampleEvent: Started SWELLFIX data collection period.");
      }
      if (collecting) {
        current.systemGPS.push_back(TimedSYSGPSReport{receiveTime, systemGPS});
        if (SamplesSystemGPS(type) && current.systemGPS.back().sample.GetSampleTime() -
                                              current.systemGPS.front().sample.GetSampleTime() >=
                                          period * 60.0)
          EndPeriodLocked("OnGPSSampleEvent: Stopped SWELLFIX data collection period.");
      }
    }
    if (!gpsValid) {
      Log(Logger::LT_WARNING, "OnGPSSampleEvent: valid GPS");
      gpsValid = true;
    }
  } catch (const CORBA::Exception &e) {
    Log(Logger::LT_ERROR, std::string("Caught ") + e._name());
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught " + Tidings::RunTimeTypeName(typeid(e)) + ": " + e.what());
  }
}

// Periods ------------------------------------------------------------------------------------

void SwellfixController::StartCollectingLocked(int minutes) {
  current.systemGPS.clear();
  current.sensorGPS.clear();
  current.ahrs.clear();
  collecting = true;
  collectingEnd = monotonic() + std::chrono::minutes(minutes) + periodOverrun;
}

void SwellfixController::EndPeriodLocked(const std::string &logText) {
  collecting = false;
  Period period = current;
  {
    ControllerLock lock(controllerLock);
    period.inputType = inputType;
    period.fs = fs;
    period.periodMinutes = periodMinutes;
  }
  Log(Logger::LT_INFO, logText);
  std::lock_guard<std::mutex> guard(computationsLock);
  // Forget the computations that have finished.
  computations.remove_if([](const std::future<void> &computation) {
    return computation.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  computations.push_back(std::async(std::launch::async, [this, period] {
    try {
      ProcessSwellfix(period);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "ProcessSwellfix: caught " + Describe(e));
    }
  }));
}

void SwellfixController::WaitForComputations() {
  std::list<std::future<void>> running;
  {
    std::lock_guard<std::mutex> guard(computationsLock);
    running.swap(computations);
  }
  for (std::future<void> &computation : running)
    computation.wait();
}

void SwellfixController::SamplePeriodThread() {
  Log(Logger::LT_NOTICE, "Starting SamplePeriodThread");
  // Waits until Stop posts the semaphore, the time runs out or the program stops; false once
  // stopped. The count is reset before the started flag is read, so a Stop in between is not
  // missed.
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  auto waitWhileStarted = [this, &stop](unsigned milliseconds) {
    periodSemaphore.SetCount(0);
    if (!IsStarted())
      return false;
    stop.AcquireFor(periodSemaphore, std::chrono::milliseconds(milliseconds));
    return IsStarted() && !stop.Requested();
  };
  try {
    while (IsStarted()) {
      timeval now{};
      if (gettimeofday(&now, nullptr) != 0) {
        if (!waitWhileStarted(10000))
          break;
        continue;
      }
      const time_t seconds = now.tv_sec;
      std::tm utc{};
      gmtime_r(&seconds, &utc);
      const double minute = utc.tm_min + (utc.tm_sec + now.tv_usec / 1000000.0) / 60.0;
      const int period = GetPeriod();
      const int wait = static_cast<int>(
          (period - (static_cast<int>(minute) % period) - (minute - std::floor(minute))) * 60);
      if (logger.LogEnabled(Logger::LT_DEBUG))
        Log(Logger::LT_DEBUG, "SamplePeriodThread: minuteNow = " + Records::Number(minute, 6) +
                                  " waitForSampling = " + std::to_string(wait));
      if (!waitWhileStarted(static_cast<unsigned>(wait) * 1000))
        break;
      Log(Logger::LT_INFO, "SamplePeriodThread: Started SWELLFIX data collection period.");
      if (!waitWhileStarted(static_cast<unsigned>(period) * 60000))
        break;
      Log(Logger::LT_INFO, "SamplePeriodThread: Stopped SWELLFIX data collection period.");
    }
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "SamplePeriodThread: caught " + Describe(e));
  }
}

} // namespace Swellfix
} // namespace Brinewright
