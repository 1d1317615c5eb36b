/*
 * Supplies the answers a payload device server gives to the standard device calls, so that servers
 * can share them. Board and task ID come from the registrar client, the description from the
 * settings, and the power calls only write to the log. Results returned as raw pointers belong to
 * the caller, as the CORBA mapping requires.
 */
#include "Tidings/server/PayloadDeviceAnswers.h"

#include "Tidings/events/EventBase.h"
#include "Tidings/server/LoggedPing.h"

#include <boost/make_shared.hpp>

#include <utility>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::Logger;

PayloadDeviceAnswers::PayloadDeviceAnswers(
    Logger &logger, const RegistrarClientSettings &registrarClientSettings,
    const boost::shared_ptr<RegistrarClient> &registrarClient, std::string className,
    const SoftwareVersion &version)
    : logger(logger), registrarClientSettings(registrarClientSettings),
      registrarClient(registrarClient), className(std::move(className)), version(version) {}

CORBA::Double PayloadDeviceAnswers::Ping() const {
  return LoggedPing(logger, className + "::Ping: ");
}

Tarvo::EnumerationData *PayloadDeviceAnswers::GetEnumerationData() const {
  // An empty event stands for having no enumeration data; a null pointer is not a valid CORBA
  // result.
  return new CosNotification::StructuredEvent();
}

void PayloadDeviceAnswers::PowerOff(Tarvo::PowerOffTimeType offDelay) const {
  Logger::Locked(logger)->Write(Logger::LT_INFO,
                                ("PowerOff offDelay=" + std::to_string(offDelay)).c_str());
}

void PayloadDeviceAnswers::PowerOn() const {
  Logger::Locked(logger)->Write(Logger::LT_INFO, "PowerOn");
}

Tarvo::BoardIDType PayloadDeviceAnswers::boardID() const {
  // Without a registrar client the answer is 0, the same as from a client that has not registered.
  return registrarClient ? registrarClient->GetMyBoardID() : 0;
}

Tarvo::PayloadDescription *PayloadDeviceAnswers::description() const {
  // _retn releases the description from its _var, which would otherwise free it on return. The
  // settings' own board ID is reported here, not the registered one.
  return registrarClientSettings.GetPayloadDescription().GetEntity()._retn();
}

Tarvo::EPayloadEnableState PayloadDeviceAnswers::enableState() const {
  return Tarvo::EPES_ENABLED;
}

Tarvo::PowerOffTimeType PayloadDeviceAnswers::requestOffTime() const {
  return 0;
}

Tarvo::PowerOnTimeType PayloadDeviceAnswers::requestOnTime() const {
  return 0;
}

Tarvo::ComponentVersion *PayloadDeviceAnswers::softwareVersion() const {
  // The _var frees the object if filling it throws; _retn then hands it to the caller.
  Tarvo::ComponentVersion_var result = new Tarvo::ComponentVersion();
  result->versionString = version.text;
  result->majorVersion = version.major;
  result->minorVersion = version.minor;
  result->subminorVersion = version.subminor;
  return result._retn();
}

Tarvo::TaskIDType PayloadDeviceAnswers::taskID() const {
  return registrarClient ? registrarClient->GetMyTaskID() : 0;
}

TarvoFramework::SignalConnection
SubscribePlainEvent(EventTransceiver &transceiver, const EventSettings &event,
                    const EventTransceiver::EventSignal::slot_type &handler) {
  // The factory comes before the subscription, so that events of this type can already be built as
  // EventBase when the handler is connected.
  transceiver.RegisterEventClassFactory(
      event.GetType(), boost::make_shared<EventTransceiver::TEventClassFactory<EventBase>>(),
      false);
  return TarvoFramework::GenericSubscribe(transceiver.SignalForEventName(event.GetName()), handler);
}

} // namespace Tidings
} // namespace Brinewright
