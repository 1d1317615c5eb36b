/*
 * Connects an instrument controller to the event manager and the registry. Initialize brings up
 * the server base, builds the controller, connects its signals to the On... slots and starts it
 * last. From then on data flows outwards: the controller raises a signal, a slot turns it into an
 * event or a registry update, and the base class transmits it. Commands go the other way through
 * SendCommand, and asynchronous results return through OnCommandCompleted. The slots share the
 * settings, the logger and the registrar client.
 */
#include "CtdprobeProgram.h"

#include "CtdprobeSampleEvent.h"

#include "Tidings/events/TelemetrySettingsChangedEvent.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/serial/LineOpening.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <vector>

namespace Brinewright {
namespace Ctdprobe {

using TarvoFramework::Logger;

namespace {

// What a slot logs of a failure of any kind, CORBA's included.
std::string CurrentFailure() {
  // Takes no argument and describes the exception being handled at that moment, so it may be
  // called only from inside a catch block.
  return TarvoFramework::DescribeCaughtException();
}

} // namespace

// The controller is not built here, because it needs the registration and subscriptions that the
// base class sets up in Initialize.
CtdprobeProgram::CtdprobeProgram(TarvoFramework::IObjectBroker &broker,
                                 CtdprobeProgramSettings &settings, Logger &logger,
                                 const CtdprobeController::Timing &timing)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings), timing(timing) {
  // Samples stay true after a restart; the telemetry change announces settings that the
  // next start announces again when its duty cycle begins.
  KeepAfterRestart(settings.GetSampleEventSettings());
  KeepAfterRestart(settings.GetO2SampleEventSettings());
}

CtdprobeProgram::~CtdprobeProgram() {
  // Shutdown leaves the controller pointer set, so this call also comes after a normal stop and
  // the controller must stand a second one. It runs while the members used by the slots still
  // exist.
  if (controller) {
    try {
      controller->Shutdown();
    } catch (...) {
      // Nothing may leave a destructor.
    }
  }
}

void CtdprobeProgram::LogLine(Logger::LogType type, const std::string &text) {
  // The lock lasts until the end of the method, so lines from different threads do not mix.
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

void CtdprobeProgram::Initialize(CORBA::Object_ptr servant,
                                 boost::shared_ptr<Tidings::RegistrarClient> client) {
  // Goes first because the controller built below is handed the base class's GPS and shutdown
  // subscribers.
  Tidings::SensorProgram::Initialize(servant, client);
  // The line is opened only once communication is wanted; an operator learns now that it
  // cannot be.
  TarvoFramework::ReportLineAtStart(
      settings.GetControllerSettings().GetSensorSettings().GetSerialPortSettings().GetPortName(),
      logger);
  controller =
      boost::make_shared<CtdprobeController>(settings.GetControllerSettings(), objectBroker, logger,
                                             gpsSampleSubscriber, shutdownSubscriber, timing);
  // The four slots are connected before the controller starts, so nothing it announces while
  // starting is lost. The lambdas hold a bare this, so the program must outlive their use.
  commandCompleteConnection = controller->SubscribeCommandComplete2(
      [this](const CtdprobeCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  sampleConnection = controller->sampleSubscriber.Subscribe(
      [this](CtdprobeController &c, const CtdprobeSensor::Sample &sample, bool withOxygen) {
        OnSample(c, sample, withOxygen);
      });
  serialNumberConnection = controller->serialNumberSubscriber.Subscribe(
      [this](CtdprobeController &c, const std::string &serial, const std::string &version) {
        OnSerialNumber(c, serial, version);
      });
  telemetryChangedConnection = controller->telemetryChangedSubscriber.Subscribe(
      [this](CtdprobeController &c, unsigned block, unsigned period) {
        OnTelemetryChanged(c, block, period);
      });
  controller->Initialize();
}

void CtdprobeProgram::Shutdown() {
  if (controller) {
    // Released before the controller stops, so that stopping it no longer publishes samples or
    // touches the registry through this object.
    controller->sampleSubscriber.Release(sampleConnection);
    controller->serialNumberSubscriber.Release(serialNumberConnection);
    controller->telemetryChangedSubscriber.Release(telemetryChangedConnection);
    try {
      // A failure here is logged and not passed on, because the base class must still be shut down
      // below.
      controller->Shutdown();
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "Shutdown of the controller failed: " + std::string(e.what()));
    }
  }
  Tidings::SensorProgram::Shutdown();
}

void CtdprobeProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                  const char *transactionID, CORBA::Any_OUT_arg result) {
  // Before Initialize the controller pointer is null and is passed on as such.
  Tidings::SendCommandToController(controller.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void CtdprobeProgram::OnCommandCompleted(const CtdprobeCommandID &id, const std::string &result,
                                         bool success) {
  try {
    // The requester and transaction were stored in the id when the command came in; they let the
    // receiver match this event to its request.
    FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
  } catch (...) {
    LogLine(Logger::LT_ERROR, "While sending command complete event, caught " + CurrentFailure());
  }
}

unsigned short CtdprobeProgram::BoardAddress() {
  // Without a registrar client the address is 0, and events still go out with that generator
  // address.
  const unsigned short address = registrarClient ? registrarClient->GetMyBoardAddress() : 0;
  LogLine(Logger::LT_DEBUG, "My board address = 0x" + TarvoFramework::HexText(address, 4));
  return address;
}

void CtdprobeProgram::OnSample(CtdprobeController &, const CtdprobeSensor::Sample &sample,
                               bool withOxygen) {
  try {
    // The oxygen flag picks the event's settings, and so its name: by default
    // "CtdprobeSampleWithDO" when true and "CtdprobeSample" when false.
    CtdprobeSampleEvent event(withOxygen ? settings.GetO2SampleEventSettings()
                                         : settings.GetSampleEventSettings(),
                              objectBroker);
    event.SetGenerationTime(sample.timestamp);
    event.SetGeneratorAddress(BoardAddress());
    event.SetGenerationLocation(sample.lat, sample.lon);
    // Each quantity goes as text and number together, conductivity first. The instrument's line
    // has pressure first, so keep the pairs matched by name and not by position.
    event.SetReading(sample.condSmStr, sample.condSm, sample.tempCStr, sample.tempC,
                     sample.pressureStr, sample.pressure, sample.disOxyHzStr, sample.disOxyHz);
    event.SetO2Installed(withOxygen);
    LogLine(Logger::LT_INFO, "Publishing sample event (" + event.GetEventName() + ")");
    TransmitEvent(event);
  } catch (...) {
    // The sample stays in the data file; the duty cycle must not take this for an instrument fault.
    LogLine(Logger::LT_ERROR, "While publishing sample event, caught " + CurrentFailure());
  }
}

void CtdprobeProgram::OnTelemetryChanged(CtdprobeController &, unsigned reportBlockSize,
                                         unsigned samplePeriodSec) {
  try {
    Tidings::TelemetrySettingsChangedEvent event(settings.GetTelemetryChangedEventSettings(),
                                                 objectBroker);
    event.SetGeneratorAddress(BoardAddress());
    event.SetFormatCode(static_cast<unsigned char>(settings.GetSampleFormatCode() & 0xFF));
    // The event's field has 16 bits, so only the low 16 bits of the block size are sent.
    event.SetMaxSamples(static_cast<unsigned short>(reportBlockSize & 0xFFFF));
    // Time to fill one block plus one spare sample period and a minute of slack: 10 samples at 360
    // s give 11 * 360 + 60 = 4020 s.
    event.SetMaxRetainTime(
        static_cast<std::uint32_t>((reportBlockSize + 1u) * samplePeriodSec + 60u));
    event.SetPendingMessageTreatment(Tidings::TelemetrySettingsChangedEvent::PMT_PUBLISH);
    TransmitEvent(event);
    // The same event goes out again with only the format code changed, so that receivers of either
    // sample format learn the new block size and period.
    event.SetFormatCode(static_cast<unsigned char>(settings.GetO2SampleFormatCode() & 0xFF));
    LogLine(Logger::LT_INFO, "Publishing telemetry change");
    TransmitEvent(event);
  } catch (...) {
    LogLine(Logger::LT_WARNING,
            "While sending telemetry settings changed event, caught " + CurrentFailure());
  }
}

void CtdprobeProgram::OnSerialNumber(CtdprobeController &, const std::string &serialNumber,
                                     const std::string &softwareVersion) {
  LogLine(Logger::LT_INFO,
          "OnSerialNumber serialNumber=" + serialNumber + " softwareVersion=" + softwareVersion);
  try {
    // Caught by the outer handler below, which logs it and raises it again for the controller.
    if (!registrarClient)
      throw std::runtime_error("no registry client");
    const std::string json = registrarClient->GetJSON();
    std::vector<Tidings::RegistrarClient::PRHardware> hardware;
    // Not edited here; it is read because UpdateJSON takes the interface along with the hardware.
    Tidings::RegistrarClient::PRInterface interface;
    try {
      Tidings::RegistrarClient::PRHardware::InitFromRegJSON(json, hardware);
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "Error decoding hardware JSON (" + std::string(e.what()) + ")");
    }
    try {
      interface.InitFromRegJSON(json);
    } catch (const std::exception &e) {
      LogLine(Logger::LT_ERROR, "Error decoding interface JSON (" + std::string(e.what()) + ")");
    }
    bool changed = false;
    // The identity goes into the first record, so one must exist. Adding it counts as a change
    // even if the three values turn out to be empty.
    if (hardware.empty()) {
      hardware.emplace_back();
      changed = true;
    }
    const std::string tty =
        settings.GetControllerSettings().GetSensorSettings().GetSerialPortSettings().GetPortName();
    // Pairs each registry field with its new value. The pointers lead into hardware[0], so the
    // vector must not grow during the loop.
    for (auto field :
         {std::make_pair(&hardware[0].tty, tty), std::make_pair(&hardware[0].serial, serialNumber),
          std::make_pair(&hardware[0].swver, softwareVersion)}) {
      if (*field.first != field.second) {
        *field.first = field.second;
        changed = true;
      }
    }
    // The identity is usually the same as last time; returning here spares the registry a needless
    // write.
    if (!changed) {
      LogLine(Logger::LT_DEBUG,
              "Not updating JSON since there was no change in serial number or software revision");
      return;
    }
    LogLine(Logger::LT_DEBUG, "Updating JSON with serial number and software revision");
    registrarClient->UpdateJSON(hardware, interface);
  } catch (...) {
    // The controller keeps the identity unannounced, so the next announcement tries again.
    LogLine(Logger::LT_WARNING,
            "While updating JSON with serial number, caught " + CurrentFailure());
    throw;
  }
}

} // namespace Ctdprobe
} // namespace Brinewright
