#include "HostlinkLib/controllers/SCLookup.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "Tidings/events/DataSetEvent.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SendCommandCompleteEvent.h"
#include "Tidings/registry/RegistrarClient.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <stdexcept>
#include <typeinfo>

namespace Brinewright::Hostlink {

using TarvoFramework::Logger;
using Tidings::RunTimeTypeName;

// ---- The dictionary ----------------------------------------------------------------------------

bool ProxySCDictionary::HasSC(uint16_t address) const {
  return proxies.count(address) != 0;
}

ProxySCPtr ProxySCDictionary::GetSC(uint16_t address) const {
  const auto found = proxies.find(address);
  if (found == proxies.end())
    throw std::runtime_error("No such address 0x" + TarvoFramework::HexText(address, 4) +
                             " in proxy dictionary");
  return found->second;
}

void ProxySCDictionary::AddSC(const ProxySCPtr &proxy) {
  const uint16_t address = proxy->GetAddress();
  if (!proxies.emplace(address, proxy).second)
    throw std::runtime_error("Proxy dictionary already contains address 0x" +
                             TarvoFramework::HexText(address, 4));
}

std::shared_ptr<ProxySCList> ProxySCDictionary::GetSCList() const {
  auto list = std::make_shared<ProxySCList>();
  for (const auto &entry : proxies)
    list->push_back(entry.second);
  return list;
}

// ---- The lookup --------------------------------------------------------------------------------

SCLookup::SCLookup(TarvoFramework::IObjectBroker &broker, Tidings::RegistrarClient &registry,
                   Logger &logger, const StorageController::Config &storageSettings,
                   const HostlinkController_Config &controllerSettings,
                   Tidings::EventTransceiver &transceiver, unsigned callTimeoutMs)
    : broker(broker), registry(registry), logger(logger), storageSettings(storageSettings),
      controllerSettings(controllerSettings), transceiver(transceiver),
      callTimeoutMs(callTimeoutMs) {}

SCLookup::~SCLookup() = default;

void SCLookup::Shutdown() {
  commandCompleteSubscription.reset();
  dataSetSubscriptions.clear();
}

void SCLookup::Initialize() {
  using Tidings::EventTransceiver;
  const Tidings::EventSettings &complete = controllerSettings.GetCommandCompleteEventSettings();
  transceiver.RegisterEventClassFactory(
      complete.GetType(),
      boost::make_shared<EventTransceiver::TEventClassFactory<Tidings::SendCommandCompleteEvent>>(),
      true);
  commandCompleteSubscription = TarvoFramework::GenericSubscribe(
      transceiver.SignalForEventName(complete.GetName()),
      [this](EventTransceiver &source, const Tidings::IEventBase &event) {
        AsynchCmdCmpltHandler(source, event);
      });

  for (const auto &pair : controllerSettings.GetNewFileAvailableEventSettings()) {
    transceiver.RegisterEventClassFactory(
        pair.first.GetType(),
        boost::make_shared<EventTransceiver::TEventClassFactory<Tidings::DataSetEvent>>(), true);
    dataSetSubscriptions.push_back(TarvoFramework::GenericSubscribe(
        transceiver.SignalForEventName(pair.first.GetName()),
        [this](EventTransceiver &source, const Tidings::IEventBase &event) {
          DataSetHandler(source, event);
        }));
  }
}

ProxySCPtr SCLookup::GetSCPtr(uint16_t address) {
  {
    std::lock_guard<std::mutex> guard(dictionaryMutex);
    if (dictionary.HasSC(address))
      return dictionary.GetSC(address);
  }
  // The remote check and the proxy's store (which rescans under its own lock) run without
  // the dictionary's lock: it is never held across a remote call or another lock. Two
  // threads may build a proxy for one address; the first one in is the one kept.
  if (!ProxySC::HaveCommandableTarget(address, broker, registry, callTimeoutMs)) {
    const std::string text = "No commandable target found for board address 0x" +
                             TarvoFramework::HexText(address, 4) + "!";
    logger.Write(Logger::LT_ERROR, text.c_str());
    throw std::runtime_error(text);
  }
  auto proxy = std::make_shared<ProxySC>(
      static_cast<uint8_t>(address / 256), static_cast<uint8_t>(address % 256), storageSettings,
      broker, registry, logger, controllerSettings.GetMaxCommandOutput(), callTimeoutMs);
  proxy->Subscribe(ProxySC::NewFileSignal::slot_type(
      [this](ProxySC &source, const std::string &name, std::string &actualName, unsigned) {
        SCNewFileAvailable(source, name, actualName);
      }));
  proxy->Subscribe(ProxySC::CommandCompleteSignal::slot_type(
      [this](ProxySC &source, const TarvoFramework::ByteArray &data, long transNumber,
             unsigned destID, bool complete, unsigned resultNum, bool success) {
        SCCommandComplete(source, data, transNumber, destID, complete, resultNum, success);
      }));
  {
    std::lock_guard<std::mutex> guard(dictionaryMutex);
    if (dictionary.HasSC(address))
      return dictionary.GetSC(address);
    dictionary.AddSC(proxy);
  }
  logger.Write(Logger::LT_INFO, ("Adding new storage controller proxy instance for 0x" +
                                 TarvoFramework::HexText(address, 4))
                                    .c_str());
  return proxy;
}

StorageController &SCLookup::GetSC(uint16_t address) {
  return GetSCPtr(address)->GetSC();
}

bool SCLookup::HaveSC(uint16_t address) {
  {
    std::lock_guard<std::mutex> guard(dictionaryMutex);
    if (dictionary.HasSC(address))
      return true;
  }
  try {
    GetSC(address);
    return true;
  } catch (const std::exception &error) {
    const std::string text = "Caught " + RunTimeTypeName(typeid(error)) + " during GetSC(" +
                             std::to_string(address) + "): " + error.what();
    logger.Write(Logger::LT_ERROR, text.c_str());
  } catch (...) {
    // The decoded cause (a CORBA exception, say) and the address follow the fixed words.
    const std::string text = "Caught an unspecified exception during GetSC(): " +
                             TarvoFramework::DescribeCaughtException() + " for address " +
                             std::to_string(address);
    logger.Write(Logger::LT_ERROR, text.c_str());
  }
  return false;
}

std::shared_ptr<ProxySCList> SCLookup::GetSCList() const {
  std::lock_guard<std::mutex> guard(dictionaryMutex);
  return dictionary.GetSCList();
}

void SCLookup::AsynchCmdCmpltHandler(Tidings::EventTransceiver & /*transceiver*/,
                                     const Tidings::IEventBase &event) {
  logger.Write(Logger::LT_INFO, "Asynch Cmd Event");
  const auto &completion =
      Tidings::EventTransceiver::UpcastEventRef<Tidings::SendCommandCompleteEvent>(
          event, controllerSettings.GetCommandCompleteEventSettings().GetType(),
          "SCLookup::AsynchCmdCmpltHandler");
  const auto proxies = GetSCList(); // a snapshot: offered without holding the dictionary
  for (const auto &proxy : *proxies)
    proxy->ProcessCommandCompletion(completion);
}

void SCLookup::DataSetHandler(Tidings::EventTransceiver & /*transceiver*/,
                              const Tidings::IEventBase &event) {
  const auto *dataSet = dynamic_cast<const Tidings::DataSetEvent *>(&event);
  if (!dataSet)
    return;
  const std::string description = dataSet->Describe();
  if (!dataSet->HasGeneratorAddress()) {
    logger.Write(
        Logger::LT_INFO,
        ("Ignoring data set event with no generator address (" + description + ")").c_str());
    return;
  }
  const auto &pairs = controllerSettings.GetNewFileAvailableEventSettings();
  auto pair = pairs.begin();
  while (pair != pairs.end() && pair->first.GetName() != event.GetEventName())
    ++pair;
  if (pair == pairs.end())
    return;

  const uint16_t address = dataSet->GetGeneratorAddress();
  try {
    logger.Write(Logger::LT_DEBUG, ("Forwarding [" + description + "] to storage controller 0x" +
                                    TarvoFramework::HexText(address, 4))
                                       .c_str());
    GetSCPtr(address)->ProcessNewFileDataSet(*dataSet, pair->second);
  } catch (CORBA::Exception &error) {
    logger.Write(Logger::LT_ERROR,
                 ("Caught CORBA exception: " + TarvoFramework::DecodeCORBAException(error) +
                  " while handling new file available data set")
                     .c_str());
  } catch (const std::exception &error) {
    logger.Write(Logger::LT_ERROR, ("Caught exception " + RunTimeTypeName(typeid(error)) + " '" +
                                    error.what() + "' while handling new file available data set")
                                       .c_str());
  }
}

} // namespace Brinewright::Hostlink
