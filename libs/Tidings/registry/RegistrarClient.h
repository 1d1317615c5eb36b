#pragma once

#include "Tidings/events/EventType.h"
#include "Tidings/events/PayloadRegistrationEvent.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/PayloadDescription.h"
#include "TarvoFramework/values/PayloadDescriptionList.h"
#include "Vx9RemotingJson/PayloadRegistration.h"

#include "all.hh"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The program's client of the payload registry: registers the program's
// payload description, learns its board address from it, unregisters when the
// object broker shuts down, reads the registered descriptions, keeps the
// program's registration document current and turns the registry's
// announcements into signals of its own.
//
// Board address: board ID x 256 + task ID. A board ID of 255 stands for the
// registry's default board ID.
//
// The program's own entry is the one it registered last, found by the reference it registered
// it under (the registry's own identity of an entry), never by address: most programs share the
// default board and task ID, and several may share a translated address.
//
// Register, Unregister and UpdateJSON must not run at the same time. Its lock guards only the
// subscriptions to the three device signals; ownLock guards the own entry's reference alone,
// and nothing is called under it.
class RegistrarClient {
public:
  typedef boost::signals2::signal<void(RegistrarClient &,
                                       const TarvoFramework::PayloadDescription &)>
      DeviceSignal;
  typedef TarvoFramework::SignalSubscriber<DeviceSignal> DeviceSubscriber;
  typedef Vx9RemotingLib::PRHardware PRHardware;
  typedef Vx9RemotingLib::PRInterface PRInterface;

  // Copies the settings; keeps the broker and the transceiver, which outlive it.
  RegistrarClient(const RegistrarClientSettings &settings, TarvoFramework::IObjectBroker &broker,
                  EventTransceiver &transceiver);
  // Releases its handlers and its shutdown hook without talking to the registry.
  virtual ~RegistrarClient();
  RegistrarClient(const RegistrarClient &) = delete;
  RegistrarClient &operator=(const RegistrarClient &) = delete;

  // Asks the registry on every call.
  virtual unsigned char GetDefaultBoardID();
  // The descriptive JSON of this program's own registry entry; std::runtime_error
  // "Unable to locate address in payload descriptions" when it has none.
  virtual std::string GetJSON();
  virtual unsigned short GetMyBoardAddress() const;
  // 0 until a registration succeeds.
  virtual unsigned char GetMyBoardID() const;
  virtual unsigned char GetMyTaskID() const;
  // This program's own registry entry, empty when the registry holds none (never registered,
  // or replaced since); with setBoardID its board ID is mine.
  virtual boost::shared_ptr<TarvoFramework::PayloadDescription>
  GetPayloadDescription(bool setBoardID);
  // All registered descriptions in the registry's order; with translate, each
  // board ID of 255 replaced by the registry's default.
  virtual boost::shared_ptr<TarvoFramework::PayloadDescriptionList>
  GetPayloadDescriptions(bool translate);
  // As above, each call to the registry bounded by callTimeoutMs instead of the ORB's
  // deadline, for callers that must not wait on the registry longer than on their peers.
  boost::shared_ptr<TarvoFramework::PayloadDescriptionList>
  GetPayloadDescriptions(bool translate, unsigned callTimeoutMs);

  // Registers the settings' description for the object, with the content of
  // the registration document ("<readableName>.json", else "reg.json") as its
  // descriptive JSON, "{}" when there is none. No registry, a refusal or a
  // failed call is logged once and leaves the IDs and the record as they were:
  // the program runs unregistered.
  virtual void Register(CORBA::Object_ptr object, bool overwrite);
  // The same with the given description and its own descriptive JSON.
  virtual void Register(CORBA::Object_ptr object,
                        const TarvoFramework::PayloadDescription &description, bool overwrite);

  // Inside a catch block: one warning in the program's log naming what was
  // wanted of the registry, the naming-service name and kind looked up, the
  // decoded cause, and what the program does instead.
  void LogRegistryFailure(const std::string &what, const std::string &instead) const;
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;

  virtual void RevokeCallbacks();
  // Turns the registry's announcements received through the transceiver into
  // the device signals. Registers the event class factory on first use.
  virtual void SubscribeCallbacks(EventTransceiver &transceiver);

  // board when it is not 255; else fallback when that is not 255; else the
  // registry's default board ID.
  virtual unsigned short TranslateBoardAddress(unsigned short address, unsigned char fallback);
  virtual unsigned char TranslateBoardID(unsigned char boardID, unsigned char fallback);

  // Never raise: every recorded object, or one, with the registry that registered them (no
  // look-up in the naming service). A stop waits on the registry for at most
  // unregisterBound in all, and never past the broker's stop deadline; a registry that does
  // not answer within it, or cannot be reached, gives one warning saying the entry may
  // remain.
  virtual void Unregister();
  virtual void Unregister(CORBA::Object_ptr object);

  // Replaces the descriptive JSON of this program's own entry in the registration
  // document and in the registry, registering that entry again; every other entry, at its
  // address too, keeps what it holds. False when it differs from the registered
  // one only in letter case (then nothing changes).
  virtual bool UpdateJSON(const std::string &json);
  virtual bool UpdateJSON(const std::vector<PRHardware> &hardware);
  virtual bool UpdateJSON(const PRInterface &interface);
  virtual bool UpdateJSON(const std::vector<PRHardware> &hardware, const PRInterface &interface);

  virtual void DeviceAddedHandler(const TarvoFramework::PayloadDescription &description);
  virtual void DeviceChangedHandler(const TarvoFramework::PayloadDescription &description);
  virtual void DeviceRemovedHandler(const TarvoFramework::PayloadDescription &description);

private:
  typedef void (RegistrarClient::*HandlerOperation)(const TarvoFramework::PayloadDescription &);

  // One announcement's connection at the transceiver.
  class CallbackHandler {
  public:
    CallbackHandler(RegistrarClient &client, HandlerOperation handler, const EventType &type);
    void init(EventTransceiver::EventSignal &signal);
    void operator()(EventTransceiver &transceiver, const IEventBase &event) const;

  private:
    // A mismatched event raises std::runtime_error, which the transceiver logs.
    static void Deliver(RegistrarClient &client, HandlerOperation handler, const EventType &type,
                        const IEventBase &event);
    RegistrarClient &client;
    HandlerOperation handler;
    const EventType &registrationEventType;
    TarvoFramework::SignalConnection connection;
  };

  // Unregisters everything once, on the broker's shutdown thread, first of the broker's
  // shutdown subscribers.
  class ShutdownTask {
  public:
    explicit ShutdownTask(RegistrarClient &client) : client(client) {}
    void connect(TarvoFramework::IObjectBroker &broker);

  private:
    void operator()();
    RegistrarClient &client;
    TarvoFramework::SignalConnection connection;
  };

  // Short beside the process monitor's kill time, which the whole stop must keep.
  static constexpr std::chrono::milliseconds unregisterBound{2000};

  Tarvo::IRegistrar_var ResolveRegistry();
  void UnregisterWithin(const std::vector<std::string> &iors);
  void RegisterDescription(CORBA::Object_ptr object, TarvoFramework::PayloadDescription description,
                           bool overwrite, const char *line);
  void FireDeviceSignal(DeviceSignal &signal,
                        const TarvoFramework::PayloadDescription &description);
  boost::shared_ptr<CallbackHandler>
  Connect(EventTransceiver &transceiver, const std::string &eventName, HandlerOperation handler);

  TarvoFramework::LockableConceptMutex lock;
  DeviceSignal deviceAddedSignal;
  DeviceSignal deviceChangedSignal;
  DeviceSignal deviceRemovedSignal;

public:
  // Other objects subscribe to the announcements through these.
  DeviceSubscriber deviceAddedSubscriber;
  DeviceSubscriber deviceChangedSubscriber;
  DeviceSubscriber deviceRemovedSubscriber;

private:
  TarvoFramework::IObjectBroker &broker;
  EventTransceiver &transceiver;
  RegistrarClientSettings settings;
  // Board ID × 256 + task ID in one word: set while registering, read by program
  // threads, never torn between the two.
  std::atomic<unsigned short> myBoardAddress{0};
  // The IOR of the last registration that succeeded: the own entry's identity in the registry.
  mutable std::mutex ownLock;
  std::string ownIOR;
  EventType registrationEventType;
  // Each registered object with the IOR it was registered under, and the registry that last
  // registered one.
  std::vector<std::pair<CORBA::Object_var, std::string>> registeredObjects;
  Tarvo::IRegistrar_var registeredWith;
  boost::shared_ptr<EventTransceiver::TEventClassFactory<PayloadRegistrationEvent>>
      registrationEventFactory;
  boost::shared_ptr<CallbackHandler> addedHandler;
  boost::shared_ptr<CallbackHandler> changedHandler;
  boost::shared_ptr<CallbackHandler> removedHandler;
  boost::shared_ptr<ShutdownTask> shutdownTask;
};

} // namespace Tidings
} // namespace Brinewright
