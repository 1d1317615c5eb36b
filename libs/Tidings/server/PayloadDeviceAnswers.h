#pragma once

#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"

#include "all.hh"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Tidings {

// How a server of ICommandablePayloadDeviceWithEvents that is no sensor program answers the
// payload device's operations. Its program object holds one and forwards to it each of those
// operations whose answer it does not give itself.
class PayloadDeviceAnswers {
public:
  // What softwareVersion answers.
  struct SoftwareVersion {
    const char *text;
    unsigned short major;
    unsigned short minor;
    unsigned short subminor;
  };

  // Keeps references to the logger, the registry-client settings and the program's holder
  // of its registry client, which must outlive the answers. The class name begins the Ping
  // line.
  PayloadDeviceAnswers(TarvoFramework::Logger &logger,
                       const RegistrarClientSettings &registrarClientSettings,
                       const boost::shared_ptr<RegistrarClient> &registrarClient,
                       std::string className, const SoftwareVersion &version);

  // IPingable: seconds since 1970-01-01 UTC with the microseconds, 0 when the clock cannot
  // be read; logged at LT_INFO after "<program class>::Ping: ".
  CORBA::Double Ping() const;
  // IPayloadDevice: an empty structured event.
  Tarvo::EnumerationData *GetEnumerationData() const;
  // Only logged at LT_INFO ("PowerOff offDelay=<delay>", "PowerOn"); nothing is switched.
  void PowerOff(Tarvo::PowerOffTimeType offDelay) const;
  void PowerOn() const;
  // The registry client's; 0 while the program holds none.
  Tarvo::BoardIDType boardID() const;
  // The payload description of the registry-client settings, not the registry's entry.
  Tarvo::PayloadDescription *description() const;
  Tarvo::EPayloadEnableState enableState() const;
  Tarvo::PowerOffTimeType requestOffTime() const;
  Tarvo::PowerOnTimeType requestOnTime() const;
  Tarvo::ComponentVersion *softwareVersion() const;
  Tarvo::TaskIDType taskID() const;

private:
  TarvoFramework::Logger &logger;
  const RegistrarClientSettings &registrarClientSettings;
  const boost::shared_ptr<RegistrarClient> &registrarClient;
  const std::string className;
  const SoftwareVersion version;
};

// Connects the handler to the transceiver's signal of the event's name, after registering
// the plain event class for the event's type unless a class is registered for it already.
TarvoFramework::SignalConnection
SubscribePlainEvent(EventTransceiver &transceiver, const EventSettings &event,
                    const EventTransceiver::EventSignal::slot_type &handler);

} // namespace Tidings
} // namespace Brinewright
