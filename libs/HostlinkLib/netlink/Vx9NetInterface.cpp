#include "HostlinkLib/netlink/Vx9NetInterface.h"

#include "HostlinkLib/netlink/Vx9NetInterfaceLoops.h"

#include "TarvoFramework/values/TextUtilities.h"

#include "TarvoFramework/logging/Logger.h"

#include <boost/thread/lock_guard.hpp>

#include <stdexcept>

namespace Brinewright::Hostlink {

using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;
using Guard = boost::lock_guard<ILockableConcept>;

Vx9NetInterface::Vx9NetInterface(const Vx9NetInterfaceSettings &settings, Logger &logger)
    : settings(settings), logger(logger) {}

Vx9NetInterface::~Vx9NetInterface() {
  Shutdown();
}

void Vx9NetInterface::Initialize() {
  auto registration = std::make_shared<RegistrationLoop>(*this);
  allRegisteredConnection = registration->AllRegisteredSignal.Subscribe(
      [this](RegistrationLoop &loop) { OnRLAllRegistered(loop); });
  auto polling = std::make_shared<PollingLoop>(*this);
  pollingStatusConnection = polling->StatusSignal.Subscribe(
      [this](PollingLoop &loop, bool good) { OnPLStatus(loop, good); });
  bool required;
  {
    // Clients noted from now on reach the registration loop; those noted before wait
    // unregistered for its first pass.
    const Guard guard(channelListLock);
    registrationLoop = registration;
    pollingLoop = polling;
    required = gpsRequired;
  }
  registration->Start();
  polling->Start();
  polling->NoteGPSRequired(required);
}

void Vx9NetInterface::StopRequests() {
  requestsStopped = true;
}

void Vx9NetInterface::Shutdown() {
  StopRequests();
  // Each loop's slot reads the other loop: both go quiet before either is let go.
  if (registrationLoop && allRegisteredConnection)
    registrationLoop->AllRegisteredSignal.Release(allRegisteredConnection);
  if (pollingLoop && pollingStatusConnection)
    pollingLoop->StatusSignal.Release(pollingStatusConnection);
  std::shared_ptr<RegistrationLoop> registration;
  std::shared_ptr<PollingLoop> polling;
  {
    const Guard guard(channelListLock);
    registration.swap(registrationLoop);
    polling.swap(pollingLoop);
  }
  if (polling) {
    polling->Stop();
    polling.reset();
  }
  if (registration) {
    registration->Stop();
    registration.reset();
  }
  std::vector<std::shared_ptr<ChannelInfo>> copies;
  {
    const Guard guard(channelListLock);
    copies.swap(channels);
  }
  for (const auto &info : copies) {
    info->channel->RemoteCommandSignal.Release(info->remoteCommand);
    info->channel->HostGPSSignal.Release(info->hostGPS);
    info->channel->ShutdownSignal.Release(info->shutdown);
  }
  for (const auto &info : copies)
    info->channel->Shutdown();
}

void Vx9NetInterface::NoteClient(unsigned short boardAddress, const std::string &serverName,
                                 const std::string &description,
                                 const std::string &descriptionJSON) {
  std::shared_ptr<ChannelInfo> info = FindChannelInfo(boardAddress, false);
  if (!info) {
    info = std::make_shared<ChannelInfo>();
    info->channel = std::make_shared<Vx9NetChannel>(
        boardAddress, serverName, description, descriptionJSON, settings, logger, &requestsStopped);
    info->remoteCommand = info->channel->RemoteCommandSignal.Subscribe(
        [this](Vx9NetChannel &channel, unsigned short address, const std::string &tag, bool isFile,
               const std::string &command) {
          OnRemoteCommand(channel, address, tag, isFile, command);
        });
    info->hostGPS = info->channel->HostGPSSignal.Subscribe(
        [this](Vx9NetChannel &channel, long fixTime, double latitude, double longitude) {
          OnHostGPS(channel, fixTime, latitude, longitude);
        });
    info->shutdown = info->channel->ShutdownSignal.Subscribe(
        [this](Vx9NetChannel &channel) { OnShutdown(channel); });
    info->channel->Initialize();
    std::shared_ptr<ChannelInfo> made = info;
    const Guard guard(channelListLock);
    // A notice of the same program on another thread may have listed its channel meanwhile:
    // that one stays, and this one goes once the lock is let go.
    for (const auto &listed : channels)
      if (listed->channel->GetBoardAddress() == boardAddress)
        info = listed;
    if (info == made)
      channels.push_back(info);
  }
  const Guard guard(channelListLock);
  if (registrationLoop)
    registrationLoop->NoteNewRegistration(*info);
  else
    info->channel->SetRegistered(false);
}

std::shared_ptr<Vx9NetInterface::ChannelInfo>
Vx9NetInterface::FindChannelInfo(unsigned short boardAddress, bool throwIfMissing) {
  {
    const Guard guard(channelListLock);
    for (const auto &info : channels)
      if (info->channel->GetBoardAddress() == boardAddress)
        return info;
  }
  if (throwIfMissing)
    throw std::invalid_argument("No registered channel for board address " +
                                std::to_string(boardAddress));
  return nullptr;
}

std::shared_ptr<Vx9NetChannel> Vx9NetInterface::FindChannel(unsigned short boardAddress) {
  return FindChannelInfo(boardAddress, true)->channel;
}

void Vx9NetInterface::GetChannels(std::vector<std::shared_ptr<Vx9NetChannel>> &out) {
  const Guard guard(channelListLock);
  out.clear();
  for (const auto &info : channels)
    out.push_back(info->channel);
}

void Vx9NetInterface::NoteGPSRequired(bool required) {
  const Guard guard(channelListLock);
  gpsRequired = required;
  if (pollingLoop)
    pollingLoop->NoteGPSRequired(required);
}

uint32_t Vx9NetInterface::TransactionReferenceToConformingReference(const std::string &tag,
                                                                    bool create) {
  const Guard guard(referenceLock);
  const auto found = tagToReference.find(tag);
  if (found != tagToReference.end())
    return found->second;
  if (!create)
    throw std::invalid_argument("(TransactionReferenceToConformingReference) Transaction "
                                "reference (" +
                                tag + ") not found");
  // 0 stands for no reference on the payload side.
  if (++referenceCounter == 0)
    ++referenceCounter;
  tagToReference[tag] = referenceCounter;
  referenceToTag[referenceCounter] = tag;
  return referenceCounter;
}

std::string Vx9NetInterface::ConformingReferenceToTransactionReference(uint32_t reference) {
  const Guard guard(referenceLock);
  const auto found = referenceToTag.find(reference);
  if (found == referenceToTag.end())
    throw std::invalid_argument(
        "(ConformingReferenceToTransactionReference) Conforming reference (0x" +
        TarvoFramework::HexText(reference, 8) + ") not found");
  return found->second;
}

bool Vx9NetInterface::RemoveTransactionReference(const std::string &tag, bool throwIfMissing) {
  const Guard guard(referenceLock);
  const auto found = tagToReference.find(tag);
  if (found == tagToReference.end()) {
    if (throwIfMissing)
      throw std::invalid_argument("(RemoveTransactionReference) Transaction reference (" + tag +
                                  ") not found");
    return false;
  }
  referenceToTag.erase(found->second);
  tagToReference.erase(found);
  return true;
}

void Vx9NetInterface::SetReferenceCounter(uint32_t value) {
  const Guard guard(referenceLock);
  referenceCounter = value;
}

void Vx9NetInterface::OnRemoteCommand(Vx9NetChannel &, unsigned short boardAddress,
                                      const std::string &tag, bool isFile,
                                      const std::string &command) {
  const Guard guard(firingLock);
  const uint32_t reference = TransactionReferenceToConformingReference(tag, true);
  remoteCommandSignal(*this, boardAddress, tag, reference, isFile, command);
}

void Vx9NetInterface::OnHostGPS(Vx9NetChannel &channel, long fixTime, double latitude,
                                double longitude) {
  const Guard guard(firingLock);
  hostGPSSignal(*this, channel.GetBoardAddress(), fixTime, latitude, longitude);
}

void Vx9NetInterface::OnShutdown(Vx9NetChannel &channel) {
  const Guard guard(firingLock);
  shutdownSignal(*this, channel);
}

void Vx9NetInterface::OnPLStatus(PollingLoop &, bool good) {
  if (good)
    return;
  logger.Write(Logger::LT_INFO, "Polling loop reports bad poll");
  if (registrationLoop)
    registrationLoop->NoteCommLoss();
  // The two loops report from their own threads; the firing lock keeps each change and
  // its announcement together, so the last announcement is the present state.
  const Guard guard(firingLock);
  if (communicating) {
    communicating = false;
    commStatusSignal(*this, false);
  }
}

void Vx9NetInterface::OnRLAllRegistered(RegistrationLoop &) {
  logger.Write(Logger::LT_INFO, "Registration loop reports all registered");
  if (pollingLoop)
    pollingLoop->NoteAllRegistered();
  const Guard guard(firingLock);
  if (!communicating) {
    communicating = true;
    commStatusSignal(*this, true);
  }
}

} // namespace Brinewright::Hostlink
