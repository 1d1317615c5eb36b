/*
 * Gives payload programs the common part of their device interface on top of EventTransceiver:
 * plain event subscriptions, ping, power calls, identity and version. Identity comes from the
 * registrar client when there is one, and the description from its settings. The power and enable
 * methods hold no state; they log or return fixed values.
 */
#include "Tidings/PayloadDeviceProgram.h"

#include "Tidings/EventBase.h"
#include "Tidings/LoggedPing.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::Logger;

PayloadDeviceProgram::PayloadDeviceProgram(EventTransceiverSettings &transceiverSettings,
                                           TarvoFramework::IObjectBroker &broker, Logger &logger,
                                           const RegistrarClientSettings &registrarClientSettings,
                                           const std::string &className,
                                           const SoftwareVersion &version)
    : EventTransceiver(transceiverSettings, broker, logger),
      registrarClientSettings(registrarClientSettings), className(className), version(version) {}

PayloadDeviceProgram::~PayloadDeviceProgram() = default;

// The factory is registered without exclusivity, so one already present for the type is kept and
// the handler may then receive a more specific class than EventBase. Delivery goes by name: an
// event of the same type under another name does not reach this handler.
TarvoFramework::SignalConnection
PayloadDeviceProgram::SubscribePlainEvent(const EventSettings &event,
                                          const EventSignal::slot_type &handler) {
  RegisterEventClassFactory(event.GetType(), boost::make_shared<TEventClassFactory<EventBase>>(),
                            false);
  return TarvoFramework::GenericSubscribe(SignalForEventName(event.GetName()), handler);
}

CORBA::Double PayloadDeviceProgram::Ping() {
  return LoggedPing(logger, className + "::Ping: ");
}

Tarvo::EnumerationData *PayloadDeviceProgram::GetEnumerationData() {
  // An empty structure, not null: a CORBA servant must return a valid object, which the caller
  // then owns.
  return new CosNotification::StructuredEvent();
}

// Logs the requested delay and does nothing else with it.
void PayloadDeviceProgram::PowerOff(Tarvo::PowerOffTimeType offDelay) {
  Logger::Locked(logger)->Write(Logger::LT_INFO,
                                ("PowerOff offDelay=" + std::to_string(offDelay)).c_str());
}

void PayloadDeviceProgram::PowerOn() {
  Logger::Locked(logger)->Write(Logger::LT_INFO, "PowerOn");
}

Tarvo::BoardIDType PayloadDeviceProgram::boardID() {
  // Zero stands for "no registrar client", as when a program is initialized with an empty pointer.
  return registrarClient ? registrarClient->GetMyBoardID() : 0;
}

Tarvo::TaskIDType PayloadDeviceProgram::taskID() {
  return registrarClient ? registrarClient->GetMyTaskID() : 0;
}

Tarvo::PayloadDescription *PayloadDeviceProgram::description() {
  // _retn passes ownership from the temporary _var to the caller.
  return registrarClientSettings.GetPayloadDescription().GetEntity()._retn();
}

Tarvo::EPayloadEnableState PayloadDeviceProgram::enableState() {
  return Tarvo::EPES_ENABLED;
}

Tarvo::PowerOffTimeType PayloadDeviceProgram::requestOffTime() {
  return 0;
}

Tarvo::PowerOnTimeType PayloadDeviceProgram::requestOnTime() {
  return 0;
}

Tarvo::ComponentVersion *PayloadDeviceProgram::softwareVersion() {
  // The _var frees the structure if copying the string throws; _retn then hands it to the caller.
  Tarvo::ComponentVersion_var result = new Tarvo::ComponentVersion();
  result->versionString = version.text;
  result->majorVersion = version.major;
  result->minorVersion = version.minor;
  result->subminorVersion = version.subminor;
  return result._retn();
}

} // namespace Tidings
} // namespace Brinewright
