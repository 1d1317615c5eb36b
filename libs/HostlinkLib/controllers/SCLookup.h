#pragma once

#include "HostlinkLib/controllers/HostlinkController_Config.h"
#include "HostlinkLib/controllers/ProxySC.h"
#include "HostlinkLib/store/StorageController.h"

#include "Tidings/TidingsFwd.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Brinewright::Hostlink {

using ProxySCPtr = std::shared_ptr<ProxySC>;
using ProxySCList = std::list<ProxySCPtr>;

// The storage-controller proxies by board address, ascending.
class ProxySCDictionary {
public:
  virtual ~ProxySCDictionary() = default;
  bool HasSC(uint16_t address) const;
  // std::runtime_error when absent.
  ProxySCPtr GetSC(uint16_t address) const;
  // std::runtime_error when the address is present already; the old entry stays.
  void AddSC(const ProxySCPtr &proxy);
  std::shared_ptr<ProxySCList> GetSCList() const;

private:
  std::map<uint16_t, ProxySCPtr> proxies;
};

// Finds (making on first use) the storage-controller proxy of a board address, and offers
// command-complete and new-file-available data-set events to the proxies. The board-link
// controllers derive from it and take the proxies' results and new files.
//
// Reached from the command thread and from event threads: one lock guards the dictionary, so
// an address never keeps two proxies. It is held for no remote call and no other lock.
class SCLookup {
public:
  SCLookup(TarvoFramework::IObjectBroker &broker, Tidings::RegistrarClient &registry,
           TarvoFramework::Logger &logger, const StorageController::Config &storageSettings,
           const HostlinkController_Config &controllerSettings,
           Tidings::EventTransceiver &transceiver,
           unsigned callTimeoutMs = ProxySC::defaultCallTimeoutMs);
  SCLookup(const SCLookup &) = delete;
  SCLookup &operator=(const SCLookup &) = delete;

  // Registers the event classes and subscribes the handlers; std::invalid_argument when an
  // event type already has a class factory.
  void Initialize();
  // Drops the event subscriptions, so that no result reaches a controller being destroyed.
  void Shutdown();

  // std::runtime_error when no commandable program is registered for the address or its
  // proxy cannot be built.
  ProxySCPtr GetSCPtr(uint16_t address);
  StorageController &GetSC(uint16_t address);
  // A proxy that can be made is made; failures are logged.
  bool HaveSC(uint16_t address);
  std::shared_ptr<ProxySCList> GetSCList() const;

  void AsynchCmdCmpltHandler(Tidings::EventTransceiver &transceiver,
                             const Tidings::IEventBase &event);
  virtual void DataSetHandler(Tidings::EventTransceiver &transceiver,
                              const Tidings::IEventBase &event);

protected:
  ~SCLookup();

  virtual void SCCommandComplete(ProxySC &proxy, const TarvoFramework::ByteArray &data,
                                 long transNumber, unsigned destID, bool complete,
                                 unsigned resultNum, bool success) = 0;
  virtual void SCNewFileAvailable(ProxySC &proxy, const std::string &fileName,
                                  std::string &actualFileName) = 0;

private:
  TarvoFramework::IObjectBroker &broker;
  Tidings::RegistrarClient &registry;
  TarvoFramework::Logger &logger;
  const StorageController::Config &storageSettings;
  const HostlinkController_Config &controllerSettings;
  Tidings::EventTransceiver &transceiver;
  const unsigned callTimeoutMs;
  mutable std::mutex dictionaryMutex; // the dictionary only
  ProxySCDictionary dictionary;
  TarvoFramework::SignalConnection commandCompleteSubscription;
  std::list<TarvoFramework::SignalConnection> dataSetSubscriptions;
};

} // namespace Brinewright::Hostlink
