#pragma once

#include "Tidings/EventSettings.h"
#include "Tidings/EventTransceiver.h"
#include "Tidings/RegistrarClient.h"
#include "Tidings/RegistrarClientSettings.h"

#include "TarvoFramework/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/BwtTarvoIdl.h"
#include "TarvoFramework/Logger.h"
#include "TarvoFramework/SignalSubscriber.h"

#include "all.hh"

#include <boost/shared_ptr.hpp>

#include <string>

namespace Brinewright {
namespace Tidings {

// The program object of a server of ICommandablePayloadDeviceWithEvents that is no sensor
// program: an event transceiver and a commandable servant body that answers the payload
// device's operations as such a program does, so that the program's POA tie forwards
// every call to it. A program whose answer differs overrides that operation.
//
// A derived program supplies Initialize (storing the registry client first) and
// SendCommand.
class PayloadDeviceProgram : public EventTransceiver, public TarvoFramework::ICommandableBase {
public:
  // What softwareVersion answers.
  struct SoftwareVersion {
    const char *text;
    unsigned short major;
    unsigned short minor;
    unsigned short subminor;
  };

  ~PayloadDeviceProgram() override;

  using EventTransceiver::Initialize;
  virtual void Initialize(CORBA::Object_ptr servant,
                          boost::shared_ptr<RegistrarClient> registrarClient) = 0;
  // What the program's shutdown event runs before the broker's shutdown; a stop signal
  // runs it as well. Nothing for a program whose broker shutdown does it all.
  virtual void OrderlyShutdown() {}

  // IPingable: seconds since 1970-01-01 UTC with the microseconds, 0 when the clock cannot
  // be read; logged at LT_INFO after "<program class>::Ping: ".
  virtual CORBA::Double Ping();
  // IPayloadDevice: an empty structured event.
  virtual Tarvo::EnumerationData *GetEnumerationData();
  // Only logged at LT_INFO ("PowerOff offDelay=<delay>", "PowerOn"); nothing is switched.
  virtual void PowerOff(Tarvo::PowerOffTimeType offDelay);
  virtual void PowerOn();
  // The registry client's; 0 before Initialize has stored one.
  virtual Tarvo::BoardIDType boardID();
  // The payload description of the registry-client settings, not the registry's entry.
  virtual Tarvo::PayloadDescription *description();
  virtual Tarvo::EPayloadEnableState enableState();
  virtual Tarvo::PowerOffTimeType requestOffTime();
  virtual Tarvo::PowerOnTimeType requestOnTime();
  virtual Tarvo::ComponentVersion *softwareVersion();
  virtual Tarvo::TaskIDType taskID();

protected:
  // Keeps references to the settings, the broker and the logger, which must outlive the
  // program. The class name begins the Ping line.
  PayloadDeviceProgram(EventTransceiverSettings &transceiverSettings,
                       TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                       const RegistrarClientSettings &registrarClientSettings,
                       const std::string &className, const SoftwareVersion &version);

  // Connects the handler to the signal of the event's name, after registering the plain
  // event class for the event's type unless a class is registered for it already.
  TarvoFramework::SignalConnection SubscribePlainEvent(const EventSettings &event,
                                                       const EventSignal::slot_type &handler);

  // Given to Initialize.
  boost::shared_ptr<RegistrarClient> registrarClient;

private:
  const RegistrarClientSettings &registrarClientSettings;
  const std::string className;
  const SoftwareVersion version;
};

} // namespace Tidings
} // namespace Brinewright
