#include "HydrolinkProgram.h"

#include "Tidings/EventPropertyValue.h"
#include "Tidings/RunTimeTypeName.h"

#include <cerrno>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <sys/time.h>

namespace Brinewright {
namespace Hydrolink {

using TarvoFramework::Logger;
using TarvoFramework::ThrowCORBAException;
using TarvoFramework::ThrowCORBAException2;

HydrolinkProgram::HydrolinkProgram(TarvoFramework::IObjectBroker &broker,
                                   HydrolinkProgramSettings &settings, Logger &logger)
    : EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger), settings(settings) {
}

HydrolinkProgram::~HydrolinkProgram() {
  rangedTelemetryConnection.reset();
  shutdownConnection.reset();
  controller.reset(); // shuts an initialised controller down
  registrarClient.reset();
  serialPort.reset();
  timers.Shutdown();
}

void HydrolinkProgram::Initialize(CORBA::Object_ptr servant,
                                  boost::shared_ptr<Tidings::RegistrarClient> client) {
  registrarClient = client;
  shutdownConnection = TarvoFramework::GenericSubscribe(
      SignalForEventName(settings.GetShutdownEvent().GetName()),
      [this](EventTransceiver &transceiver, const Tidings::IEventBase &event) {
        ShutdownHandler(transceiver, event);
      });
  EventTransceiver::Initialize(servant);
  timers.Initialize();
  serialPort = settings.GetSerialPortSettings().CreatePort(logger);
  controller = std::make_shared<HydrolinkController>(*serialPort, settings.GetControllerSettings(),
                                                     timers, objectBroker, logger);
  rangedTelemetryConnection = controller->SubscribeReportRangedTelemetrySignal(
      [this](HydrolinkController &source, std::shared_ptr<HydrolinkRangeTelemetryEvent> event) {
        HandleRangedTelemetry(source, event);
      });
  controller->Initialize();
}

CORBA::Double HydrolinkProgram::Ping() {
  timeval now{};
  std::string failure;
  double seconds = 0.0;
  if (gettimeofday(&now, nullptr) == 0)
    seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
  else
    failure = "(gettimeofday returned error #" + std::to_string(errno) + " '" +
              std::strerror(errno) + "') ";
  std::ostringstream line;
  line << "HydrolinkProgram::Ping: " << failure << std::setprecision(15) << seconds;
  Logger::Locked(logger)->Write(Logger::LT_INFO, line.str().c_str());
  return seconds;
}

Tarvo::EnumerationData *HydrolinkProgram::GetEnumerationData() {
  return new CosNotification::StructuredEvent();
}

void HydrolinkProgram::PowerOff(Tarvo::PowerOffTimeType offDelay) {
  Logger::Locked(logger)->Write(Logger::LT_INFO,
                                ("PowerOff offDelay=" + std::to_string(offDelay)).c_str());
}

void HydrolinkProgram::PowerOn() {
  Logger::Locked(logger)->Write(Logger::LT_INFO, "PowerOn");
}

Tidings::RegistrarClient &HydrolinkProgram::RequireRegistrarClient() const {
  if (!registrarClient)
    throw std::logic_error("HydrolinkProgram: no registry client; Initialize has not run");
  return *registrarClient;
}

Tarvo::BoardIDType HydrolinkProgram::boardID() {
  return RequireRegistrarClient().GetMyBoardID();
}

Tarvo::TaskIDType HydrolinkProgram::taskID() {
  return RequireRegistrarClient().GetMyTaskID();
}

Tarvo::PayloadDescription *HydrolinkProgram::description() {
  return settings.GetRegistrarClientSettings().GetPayloadDescription().GetEntity()._retn();
}

Tarvo::EPayloadEnableState HydrolinkProgram::enableState() {
  return Tarvo::EPES_ENABLED;
}

Tarvo::PowerOffTimeType HydrolinkProgram::requestOffTime() {
  return 0;
}

Tarvo::PowerOnTimeType HydrolinkProgram::requestOnTime() {
  return 0;
}

Tarvo::ComponentVersion *HydrolinkProgram::softwareVersion() {
  Tarvo::ComponentVersion_var version = new Tarvo::ComponentVersion();
  version->versionString = "1.0.1";
  version->majorVersion = 1;
  version->minorVersion = 0;
  version->subminorVersion = 1;
  return version._retn();
}

void HydrolinkProgram::SendCommand(const CORBA::Any &command, const char *, const char *,
                                   CORBA::Any_OUT_arg result) {
  if (!controller)
    ThrowCORBAException<Tarvo::NotReady>("The controller object has not been instantiated");
  const char *text = nullptr;
  if (!(command >>= text)) {
    const char *const notText = "Incoming command type is not a string";
    Logger::Locked(logger)->Write(Logger::LT_ERROR, notText);
    ThrowCORBAException2<Tarvo::BadParameter>("command", notText);
  }
  try {
    const std::string answer = controller->SendCommand(text);
    Tidings::EventPropertyValue value(objectBroker);
    value.SetUInt8Vector(std::vector<unsigned char>(answer.begin(), answer.end()));
    CORBA::Any_var out = new CORBA::Any();
    value.CopyOut(out.inout());
    result = out._retn();
  } catch (CORBA::Exception &) {
    throw;
  } catch (const Exceptions::Aborted &e) {
    ThrowCORBAException<Tarvo::NotReady>(e.what());
  } catch (const Exceptions::CommFailure &e) {
    ThrowCORBAException<Tarvo::CommFailure>(e.what());
  } catch (const Exceptions::NotReady &e) {
    ThrowCORBAException<Tarvo::NotReady>(e.what());
  } catch (const Exceptions::UnavailableInPowerOffState &e) {
    ThrowCORBAException<Tarvo::UnavailableInPowerOffState>(e.what());
  } catch (const std::invalid_argument &e) {
    ThrowCORBAException2<Tarvo::BadParameter>("command", e.what());
  } catch (const std::exception &e) {
    ThrowCORBAException<Tarvo::NotReady>("Caught exception " + DescribeException(e));
  } catch (...) {
    ThrowCORBAException<Tarvo::NotReady>("Caught unknown exception type");
  }
}

void HydrolinkProgram::ShutdownHandler(EventTransceiver &, const Tidings::IEventBase &) {
  if (controller)
    controller->Shutdown();
  // The broker shuts down on its own thread; its shutdown signal then unsubscribes and
  // unregisters the program.
  objectBroker.QueueShutdown();
}

void HydrolinkProgram::HandleRangedTelemetry(HydrolinkController &,
                                             std::shared_ptr<HydrolinkRangeTelemetryEvent> event) {
  try {
    event->SetGeneratorAddress(static_cast<unsigned char>(boardID()),
                               static_cast<unsigned char>(taskID()));
    TransmitEvent(*event);
  } catch (...) {
    // A report that cannot go out is dropped; the next one is handled as usual.
  }
}

} // namespace Hydrolink
} // namespace Brinewright
