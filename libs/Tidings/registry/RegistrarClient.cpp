#include "Tidings/registry/RegistrarClient.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Vx9RemotingJson/RegistrationFile.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/CaughtException.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/lock_types.hpp>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::PayloadDescription;
using TarvoFramework::PayloadDescriptionList;

namespace {

const unsigned char defaultBoard = PayloadDescription::UnsetID;
const char *const noEntryText = "Unable to locate address in payload descriptions";

} // namespace

RegistrarClient::CallbackHandler::CallbackHandler(RegistrarClient &client, HandlerOperation handler,
                                                  const EventType &type)
    : client(client), handler(handler), registrationEventType(type) {}

void RegistrarClient::CallbackHandler::init(EventTransceiver::EventSignal &signal) {
  // The slot holds only what it calls, never the connection, so that dropping
  // this handler disconnects it.
  RegistrarClient *target = &client;
  const HandlerOperation operation = handler;
  const EventType *type = &registrationEventType;
  connection = TarvoFramework::GenericSubscribe(
      signal, [target, operation, type](EventTransceiver &, const IEventBase &event) {
        Deliver(*target, operation, *type, event);
      });
}

void RegistrarClient::CallbackHandler::operator()(EventTransceiver &,
                                                  const IEventBase &event) const {
  Deliver(client, handler, registrationEventType, event);
}

void RegistrarClient::CallbackHandler::Deliver(RegistrarClient &client, HandlerOperation handler,
                                               const EventType &type, const IEventBase &event) {
  const PayloadRegistrationEvent &registration =
      EventTransceiver::UpcastEventRef<PayloadRegistrationEvent>(
          event, type, "RegistrarClient::CallbackHandler::operator()");
  const boost::shared_ptr<PayloadDescription> description = registration.Get();
  if (description)
    (client.*handler)(*description);
}

void RegistrarClient::ShutdownTask::connect(TarvoFramework::IObjectBroker &broker) {
  // Ahead of every other subscriber: the registry hears of the stop before anything that may
  // wait on the event manager (ending the subscription) or fail, so that a process monitor
  // that kills a slow stop leaves no stale entry behind.
  connection = TarvoFramework::SignalConnection(
      new boost::signals2::scoped_connection(broker.shutdownSignal.connect(
          [this](TarvoFramework::IObjectBroker &) { (*this)(); }, boost::signals2::at_front)));
}

void RegistrarClient::ShutdownTask::operator()() {
  client.Unregister();
  // Once only; the signal allows a slot to disconnect itself while it runs.
  connection.reset();
}

RegistrarClient::RegistrarClient(const RegistrarClientSettings &settings,
                                 TarvoFramework::IObjectBroker &broker,
                                 EventTransceiver &transceiver)
    : deviceAddedSubscriber(deviceAddedSignal, lock),
      deviceChangedSubscriber(deviceChangedSignal, lock),
      deviceRemovedSubscriber(deviceRemovedSignal, lock), broker(broker), transceiver(transceiver),
      settings(settings),
      registrationEventType(settings.GetCommonEventType(), settings.GetCommonEventDomain()) {}

RegistrarClient::~RegistrarClient() {
  RevokeCallbacks();
  shutdownTask.reset();
  registrationEventFactory.reset();
}

Tarvo::IRegistrar_var RegistrarClient::ResolveRegistry() {
  return broker.GetNamedInstance<Tarvo::IRegistrar_var, Tarvo::IRegistrar>(
      settings.GetServiceName().c_str(), settings.GetServiceKind().c_str(), true);
}

unsigned char RegistrarClient::GetDefaultBoardID() {
  return ResolveRegistry()->defaultBoardID();
}

unsigned short RegistrarClient::GetMyBoardAddress() const {
  return myBoardAddress;
}

unsigned char RegistrarClient::GetMyBoardID() const {
  return static_cast<unsigned char>(GetMyBoardAddress() / 256);
}

unsigned char RegistrarClient::GetMyTaskID() const {
  return static_cast<unsigned char>(GetMyBoardAddress() % 256);
}

unsigned char RegistrarClient::TranslateBoardID(unsigned char boardID, unsigned char fallback) {
  if (boardID != defaultBoard)
    return boardID;
  if (fallback != defaultBoard)
    return fallback;
  return GetDefaultBoardID();
}

unsigned short RegistrarClient::TranslateBoardAddress(unsigned short address,
                                                      unsigned char fallback) {
  const unsigned char board = TranslateBoardID(static_cast<unsigned char>(address / 256), fallback);
  return static_cast<unsigned short>(board * 256 + address % 256);
}

boost::shared_ptr<PayloadDescriptionList> RegistrarClient::GetPayloadDescriptions(bool translate) {
  return GetPayloadDescriptions(translate, 0);
}

boost::shared_ptr<PayloadDescriptionList>
RegistrarClient::GetPayloadDescriptions(bool translate, unsigned callTimeoutMs) {
  Tarvo::IRegistrar_var registry = ResolveRegistry();
  if (callTimeoutMs != 0)
    omniORB::setClientCallTimeout(registry.in(), callTimeoutMs);
  Tarvo::PayloadDescriptionList_var entities = registry->payloadDescriptions();
  auto list = boost::make_shared<PayloadDescriptionList>(entities.in());
  if (translate) {
    const unsigned char registryDefault = registry->defaultBoardID();
    for (const auto &entry : *list)
      entry->SetBoardID(TranslateBoardID(entry->GetBoardID(), registryDefault));
  }
  return list;
}

boost::shared_ptr<PayloadDescription> RegistrarClient::GetPayloadDescription(bool setBoardID) {
  std::string ior;
  {
    const std::lock_guard<std::mutex> guard(ownLock);
    ior = ownIOR;
  }
  if (ior.empty())
    return {};
  // The registry keeps the IOR as it was registered, byte for byte, and one entry per IOR.
  const boost::shared_ptr<PayloadDescriptionList> list = GetPayloadDescriptions(false);
  for (const auto &entry : *list) {
    if (entry->GetIOR() != ior)
      continue;
    if (setBoardID)
      entry->SetBoardID(GetMyBoardID());
    return entry;
  }
  return {};
}

std::string RegistrarClient::GetJSON() {
  const boost::shared_ptr<PayloadDescription> entry = GetPayloadDescription(false);
  if (!entry)
    throw std::runtime_error(noEntryText);
  return entry->GetDescriptiveJSON();
}

void RegistrarClient::Register(CORBA::Object_ptr object, bool overwrite) {
  PayloadDescription description = settings.GetPayloadDescription();
  std::string json = "{}";
  try {
    json = Vx9RemotingLib::ReadRegistrationFile(description.GetReadableName());
  } catch (const std::exception &) {
    // A document that cannot be read registers as an empty one.
  }
  description.SetDescriptiveJSON(json);
  RegisterDescription(object, description, overwrite, "RegistrarClient::Register 1: BoardID ");
}

void RegistrarClient::Register(CORBA::Object_ptr object, const PayloadDescription &description,
                               bool overwrite) {
  RegisterDescription(object, description, overwrite, "RegistrarClient::Register 2: BoardID ");
}

void RegistrarClient::RegisterDescription(CORBA::Object_ptr object, PayloadDescription description,
                                          bool overwrite, const char *line) {
  if (!shutdownTask) {
    shutdownTask = boost::make_shared<ShutdownTask>(*this);
    shutdownTask->connect(broker);
  }
  const std::string ior = broker.GetStringizedReference(object);
  description.SetIOR(ior);

  // No registry, a refusal (AlreadyRegistered) or a failed call leaves the
  // program unregistered: it runs on with board and task ID 0.
  unsigned char boardID = 0;
  Tarvo::IRegistrar_var registry;
  try {
    registry = ResolveRegistry();
    registry->Register(description.GetEntity().in(), overwrite);
    boardID = TranslateBoardID(description.GetBoardID(), defaultBoard);
  } catch (...) {
    LogRegistryFailure("Registration", "running unregistered");
    return;
  }
  myBoardAddress = static_cast<unsigned short>(boardID * 256 + description.GetTaskID());
  {
    const std::lock_guard<std::mutex> guard(ownLock);
    ownIOR = ior;
  }
  Log(TarvoFramework::Logger::LT_DEBUG, line + std::to_string(boardID));
  registeredWith = registry._retn();

  for (auto &entry : registeredObjects) {
    if (entry.first->_is_equivalent(object)) {
      entry.second = ior;
      return;
    }
  }
  registeredObjects.emplace_back(CORBA::Object::_duplicate(object), ior);
}

namespace {

// The cause of the exception being handled, decoded.
std::string CurrentCause() {
  try {
    throw;
  } catch (CORBA::Exception &e) {
    return TarvoFramework::DecodeCORBAException(e);
  } catch (const std::exception &e) {
    return RunTimeTypeName(typeid(e)) + ": " + e.what();
  } catch (...) {
    return "unknown exception";
  }
}

} // namespace

void RegistrarClient::LogRegistryFailure(const std::string &what,
                                         const std::string &instead) const {
  std::string cause;
  try {
    throw;
  } catch (const CosNaming::NamingContext::NotFound &) {
    // Where the name was looked up and which settings element gives it.
    cause = broker.NotBoundText("Payload registry", settings.GetServiceName(),
                                settings.GetServiceKind(), "serviceName");
  } catch (...) {
    cause = CurrentCause();
  }
  const std::string line = what + " with the payload registry (naming-service name \"" +
                           settings.GetServiceName() + "\", kind \"" + settings.GetServiceKind() +
                           "\") failed: " + cause + "; " + instead;
  Log(TarvoFramework::Logger::LT_WARNING, line);
}

void RegistrarClient::Log(TarvoFramework::Logger::LogType type, const std::string &text) const {
  TarvoFramework::Logger::Locked locked(transceiver.GetLogger());
  locked->Write(type, text.c_str());
}

void RegistrarClient::UnregisterWithin(const std::vector<std::string> &iors) {
  if (iors.empty())
    return;
  const auto deadline =
      std::min(std::chrono::steady_clock::now() + unregisterBound, broker.StopDeadline());
  std::exception_ptr failure;
  for (const auto &ior : iors) {
    try {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Registered with it, so never nil here.
      if (left.count() <= 0)
        throw CORBA::TIMEOUT();
      TarvoFramework::OnceMoreAfterCommFailure([&] {
        broker.BoundCall(registeredWith.in(), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now()));
        registeredWith->Unregister(ior.c_str());
      });
    } catch (const Tarvo::NotRegistered &) {
      // Never known, or forgotten already: nothing remains.
    } catch (...) {
      // Tried no further: a registry that did not answer in time is not waited on again.
      failure = std::current_exception();
      break;
    }
  }
  if (!failure)
    return;
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    // A registry that stopped before this program is no failure of its stop.
    const std::string gone = broker.IsStopping() ? TarvoFramework::PeerGoneCause() : "";
    if (!gone.empty()) {
      Log(TarvoFramework::Logger::LT_INFO,
          "The payload registry (naming-service name \"" + settings.GetServiceName() +
              "\") is gone at the stop (" + gone + "); not unregistered");
      return;
    }
    LogRegistryFailure("Unregistration", "the entry may remain");
  }
}

void RegistrarClient::Unregister() {
  std::vector<std::string> iors;
  for (const auto &entry : registeredObjects)
    iors.push_back(entry.second);
  registeredObjects.clear();
  UnregisterWithin(iors);
}

void RegistrarClient::Unregister(CORBA::Object_ptr object) {
  for (auto it = registeredObjects.begin(); it != registeredObjects.end(); ++it) {
    if (!it->first->_is_equivalent(object))
      continue;
    const std::string ior = it->second;
    registeredObjects.erase(it);
    UnregisterWithin({ior});
    return;
  }
}

bool RegistrarClient::UpdateJSON(const std::string &json) {
  const boost::shared_ptr<PayloadDescription> entry = GetPayloadDescription(false);
  if (!entry)
    throw std::runtime_error(noEntryText);
  if (boost::algorithm::iequals(entry->GetDescriptiveJSON(), json))
    return false;
  entry->SetDescriptiveJSON(json);
  try {
    Vx9RemotingLib::WriteRegistrationFile(settings.GetPayloadDescription().GetReadableName(), json);
  } catch (const std::exception &) {
    // The document keeps its old content; the registry is updated all the same.
  }
  ResolveRegistry()->Register(entry->GetEntity().in(), true);
  return true;
}

bool RegistrarClient::UpdateJSON(const std::vector<PRHardware> &hardware) {
  return UpdateJSON(PRHardware::UpdateJSON(GetJSON(), hardware));
}

bool RegistrarClient::UpdateJSON(const PRInterface &interface) {
  return UpdateJSON(interface.UpdateJSON(GetJSON()));
}

bool RegistrarClient::UpdateJSON(const std::vector<PRHardware> &hardware,
                                 const PRInterface &interface) {
  return UpdateJSON(interface.UpdateJSON(PRHardware::UpdateJSON(GetJSON(), hardware)));
}

void RegistrarClient::RevokeCallbacks() {
  addedHandler.reset();
  changedHandler.reset();
  removedHandler.reset();
}

boost::shared_ptr<RegistrarClient::CallbackHandler>
RegistrarClient::Connect(EventTransceiver &transceiver, const std::string &eventName,
                         HandlerOperation handler) {
  if (eventName.empty())
    return {};
  auto callback = boost::make_shared<CallbackHandler>(*this, handler, registrationEventType);
  callback->init(transceiver.SignalForEventName(eventName));
  return callback;
}

void RegistrarClient::SubscribeCallbacks(EventTransceiver &transceiver) {
  RevokeCallbacks();
  if (settings.GetCommonEventType().empty() ||
      (settings.GetDeviceAddedEventName().empty() && settings.GetDeviceChangedEventName().empty() &&
       settings.GetDeviceRemovedEventName().empty()))
    return;
  if (!registrationEventFactory) {
    registrationEventFactory =
        boost::make_shared<EventTransceiver::TEventClassFactory<PayloadRegistrationEvent>>();
    try {
      transceiver.RegisterEventClassFactory(registrationEventType, registrationEventFactory, true);
    } catch (...) {
      // Not registered: the next call tries again.
      registrationEventFactory.reset();
      throw;
    }
  }
  addedHandler = Connect(transceiver, settings.GetDeviceAddedEventName(),
                         &RegistrarClient::DeviceAddedHandler);
  changedHandler = Connect(transceiver, settings.GetDeviceChangedEventName(),
                           &RegistrarClient::DeviceChangedHandler);
  removedHandler = Connect(transceiver, settings.GetDeviceRemovedEventName(),
                           &RegistrarClient::DeviceRemovedHandler);
}

void RegistrarClient::FireDeviceSignal(DeviceSignal &signal,
                                       const PayloadDescription &description) {
  boost::unique_lock<TarvoFramework::ILockableConcept> locked(lock);
  signal(*this, description);
}

void RegistrarClient::DeviceAddedHandler(const PayloadDescription &description) {
  FireDeviceSignal(deviceAddedSignal, description);
}

void RegistrarClient::DeviceChangedHandler(const PayloadDescription &description) {
  FireDeviceSignal(deviceChangedSignal, description);
}

void RegistrarClient::DeviceRemovedHandler(const PayloadDescription &description) {
  FireDeviceSignal(deviceRemovedSignal, description);
}

} // namespace Tidings
} // namespace Brinewright
