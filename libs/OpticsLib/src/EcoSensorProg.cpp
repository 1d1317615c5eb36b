#include "OpticsLib/EcoSensorProg.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "Tidings/events/GPSSampleEvent.h"

#include <boost/bind/bind.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <sys/time.h>

namespace Brinewright {
namespace EcoSensorLib {

using TarvoFramework::Logger;
using Worker = EcoCommandWorker;

EcoSensorProg::EcoSensorProg(TarvoFramework::IObjectBroker &broker, EcoSensorSettings &settings,
                             TarvoFramework::ISerialPort &port, Logger &logger)
    : Tidings::EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger),
      EcoSensorEventSource(broker, port, settings.GetMaxString(), settings.GetReadTimeout(),
                           logger),
      settings(settings), samplesFileName(settings.GetOutFileName()),
      telemetryMaxSamples(settings.GetTelemetryMaxSamples()),
      scriptFileName(settings.GetScriptFileName()), worker(settings, port, logger, *this) {
  // Samples and results stay true after a restart.
  KeepAfterRestart(settings.GetEcoSensorEventName(),
                   Tidings::EventType(settings.GetEcoSensorEventType()));
  KeepAfterRestart(settings.GetCommandCompleteEventSettings());
  // The samples file is settled before the worker starts: its first dialogue writes to it.
  const std::string &recordFileName = settings.GetRecordFileName();
  if (!recordFileName.empty()) {
    std::ifstream record(recordFileName);
    if (record) {
      try {
        std::string name;
        std::getline(record, name);
        // A samples file that cannot be made is logged there; outFileName stays in use.
        CreateSamplesFile(name);
      } catch (const std::exception &) {
        Log(Logger::LT_ERROR, OpenFileError::Message() + recordFileName);
        throw OpenFileError(recordFileName);
      }
    }
  }
  worker.StartThread();
  // Every start begins with a power cycle and a stop.
  worker.WriteToQueue(Worker::SOURCE_INTERNAL,
                      std::make_shared<QueueEntry>(Worker::ECO_WAKEUP, Worker::SOURCE_INTERNAL, 0));
}

EcoSensorProg::~EcoSensorProg() {
  // Nothing may call into this object while it goes: first the worker, then the listener.
  worker.Shutdown();
  worker.Join();
  lineConnection.reset();
  try {
    EcoSensorEventSource::Shutdown();
  } catch (const EcoSensorEventSource::NotInitialized &) {
  }
  gpsConnection.reset();
  shutdownConnection.reset();
}

void EcoSensorProg::Initialize(CORBA::Object_ptr self,
                               boost::shared_ptr<Tidings::RegistrarClient> client) {
  registrarClient = std::move(client);
  EventTransceiver::Initialize(self);
  ConnectSensor();
  const Tidings::EventSettings &gpsEvent = settings.GetGPSEventSettings();
  RegisterEventClassFactory(
      gpsEvent.GetType(), boost::make_shared<TEventClassFactory<Tidings::GPSSampleEvent>>(), false);
  using namespace boost::placeholders;
  gpsConnection =
      TarvoFramework::GenericSubscribe(SignalForEventName(gpsEvent.GetName()),
                                       boost::bind(&EcoSensorProg::GPSSampleHandler, this, _1, _2));
  const Tidings::EventSettings &shutdownEvent = settings.GetShutdownEventSettings();
  RegisterEventClassFactory(shutdownEvent.GetType(),
                            boost::make_shared<TEventClassFactory<Tidings::EventBase>>(), false);
  shutdownConnection =
      TarvoFramework::GenericSubscribe(SignalForEventName(shutdownEvent.GetName()),
                                       boost::bind(&EcoSensorProg::ShutdownHandler, this, _1, _2));
}

void EcoSensorProg::ConnectSensor() {
  EcoSensorEventSource::Initialize();
  using namespace boost::placeholders;
  lineConnection = TarvoFramework::GenericSubscribe(
      lineSignal, boost::bind(&EcoSensorProg::EcoHandleListenerEvent, this, _1, _2));
}

void EcoSensorProg::Shutdown() {
  if (shutDown.exchange(true))
    return;
  if (worker.PowerOff() != 0)
    Log(Logger::LT_ERROR, "EcoSensorProg::Shutdown: the sensor could not be switched off");
  lineConnection.reset();
  try {
    EcoSensorEventSource::Shutdown();
  } catch (const EcoSensorEventSource::NotInitialized &) {
    // never connected to the sensor
  }
  try {
    EventTransceiver::Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, std::string("EcoSensorProg::Shutdown: ") + e.what());
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_WARNING, "EcoSensorProg::Shutdown: " + TarvoFramework::DecodeCORBAException(e));
  }
  gpsConnection.reset();
  shutdownConnection.reset();
  worker.Shutdown();
}

void EcoSensorProg::ShutdownHandler(Tidings::EventTransceiver &, const Tidings::IEventBase &) {
  Log(Logger::LT_NOTICE, "EcoSensorProg: shutdown event received");
  Shutdown();
}

CORBA::Double EcoSensorProg::Ping() {
  timeval now{};
  const bool read = gettimeofday(&now, nullptr) == 0;
  const int error = errno;
  const double value = read ? static_cast<double>(now.tv_sec) + now.tv_usec / 1e6 : 0.0;
  std::ostringstream line;
  line << std::setprecision(15) << "EcoSensorProg::Ping: ";
  if (!read)
    line << "(gettimeofday returned error #" << error << " '" << std::strerror(error) << "') ";
  line << value;
  Log(Logger::LT_INFO, line.str());
  return value;
}

// GPS --------------------------------------------------------------------------------------

std::string EcoSensorProg::GetTimestamp() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    now = timeval{};
  const time_t seconds = now.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d, %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(now.tv_usec));
  return text;
}

std::string EcoSensorProg::AddGPSInfo(const std::string &text) {
  const Tidings::LastPosition::Fix fix = position.LastOr({-1000.0, -1000.0});
  return text + ", " + GetTimestamp() + ", " + boost::lexical_cast<std::string>(fix.latitude) +
         ", " + boost::lexical_cast<std::string>(fix.longitude);
}

void EcoSensorProg::GPSSampleHandler(Tidings::EventTransceiver &,
                                     const Tidings::IEventBase &event) {
  const auto &sample = UpcastEventRef<Tidings::GPSSampleEvent>(
      event, settings.GetGPSEventSettings().GetType(), "EcoSensorProg::GPSSampleHandler");
  if (sample.HasTime() && sample.HasGPS()) {
    const double latitude = sample.GetLatitude();
    const double longitude = sample.GetLongitude();
    position.Note(latitude, longitude);
    const bool wasValid = gpsValid.exchange(true);
    ProcessGPS(sample.GetTime().tv_sec, latitude, longitude);
    if (!wasValid)
      Log(Logger::LT_INFO, "EcoSensorProg: (GPSSampleHandler) Received : Valid");
    return;
  }
  if (gpsValid.exchange(false))
    Log(Logger::LT_INFO, "EcoSensorProg: (GPSSampleHandler) Received : Invalid data");
}

// Worker client -----------------------------------------------------------------------------

bool EcoSensorProg::ScriptFailed() {
  return GetLastScriptResult() == "NACK";
}

bool EcoSensorProg::RunEntry(const QueueEntry &entry) {
  const auto &params = entry.params;
  const auto number = [&](std::size_t index) -> long {
    return std::visit(
        [](const auto &value) -> long {
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>)
            throw std::invalid_argument("a parameter is no number");
          else
            return static_cast<long>(value);
        },
        params.at(index));
  };
  const auto text = [&](std::size_t index) -> const std::string & {
    return std::get<std::string>(params.at(index));
  };
  switch (entry.type) {
  case Worker::ECO_OUTPUT:
    Output(text(0));
    return true;
  case Worker::ECO_SELECT:
    Select(number(0), std::get<double>(params.at(1)), static_cast<int>(number(2)));
    return true;
  case Worker::ECO_EXPORT_FILE:
    ExportFile(text(0), text(1));
    return true;
  case Worker::ECO_EXPORT_COUNTS:
    ExportCounts(static_cast<int>(number(0)), text(1));
    return true;
  case Worker::ECO_EXPORT_COLUMN:
    ExportColumn(text(0), text(1));
    return true;
  case Worker::ECO_EXPORT_TELEMETRY:
    ExportTelemetry(static_cast<int>(number(0)), text(1));
    return true;
  case Worker::ECO_EXPORT_VERBOSE:
    ExportVerbose(text(0));
    return true;
  default:
    return false;
  }
}

void EcoSensorProg::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

} // namespace EcoSensorLib
} // namespace Brinewright
