#include "SLClientBase.h"

#include "SLMessageManager.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

SLClientBase::SLClientBase(Tidings::EventTransceiver &eventTransceiver,
                           TarvoFramework::IObjectBroker &objectBroker, Logger &logger,
                           unsigned boardID, unsigned taskID)
    : eventTransceiver(eventTransceiver), objectBroker(objectBroker), logger(logger),
      boardID(static_cast<unsigned char>(boardID)), taskID(static_cast<unsigned char>(taskID)),
      incomingMessage(boost::make_shared<MessageSignal>()),
      sessionResult(boost::make_shared<SessionResultSignal>()),
      channelStatus(boost::make_shared<MessageSignal>()), sessionID(GetAddress()) {}

SLClientBase::~SLClientBase() = default;

void SLClientBase::ChannelStatusHandler(const SLMessageManager &, const ByteArray &) {}

void SLClientBase::KeepMessages() {
  std::unique_lock<std::recursive_timed_mutex> lock(channelLock, keepLockWait);
  if (!lock.owns_lock())
    throw std::runtime_error(Describe() + "the channel is busy: its queue is not written");
  if (messageManager)
    messageManager->WriteBackup(!toSend.empty());
}

void SLClientBase::SetVehicleUniqueID(unsigned id) {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  if (shuttingDown)
    return;
  vehicleUniqueID = static_cast<int>(id);
  if (messageManager)
    messageManager->SetVehicleUniqueID(id);
}

SLClientBase::Connection
SLClientBase::SubscribeToIncomingMessages(const MessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(*incomingMessage, slot);
}

SLClientBase::Connection
SLClientBase::SubscribeToChannelStatus(const MessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(*channelStatus, slot);
}

SLClientBase::Connection
SLClientBase::SubscribeToSessionResult(const SessionResultSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(*sessionResult, slot);
}

void SLClientBase::HandleIncomingMessageFromShore(const SLMessageManager &,
                                                  const ByteArray &message) {
  SendIncomingFCCMessage(message);
}

void SLClientBase::HandleIncomingChannelStatus(const SLMessageManager &manager,
                                               const ByteArray &status) {
  Log(Logger::LT_DEBUG, "Forward the channel status = " + status.ToHexString());
  (*channelStatus)(*this, status);
  ChannelStatusHandler(manager, status);
}

void SLClientBase::SendIncomingFCCMessage(const ByteArray &message) {
  Log(Logger::LT_DEBUG, "Forward (" + std::to_string(message.size()) +
                            " bytes) incomming message to C&C: " + SLMessage::HexBytes(message));
  (*incomingMessage)(*this, message);
}

void SLClientBase::SendingSessionResult(SESSION_RESULT &result) {
  Log(Logger::LT_DEBUG, "Forward session result to SLController");
  (*sessionResult)(*this, result);
}

std::string SLClientBase::Describe() const {
  std::ostringstream text;
  text << "SLClientBase [0x" << TarvoFramework::LowerHexText(static_cast<unsigned>(GetAddress()))
       << "]: ";
  return text.str();
}

void SLClientBase::Log(Logger::LogType type, const std::string &text) const {
  // The base's own lines carry the base's prefix, whatever the channel.
  Logger::Locked locked(logger);
  locked->Write(type, (SLClientBase::Describe() + text).c_str());
}

} // namespace Shorecomm
} // namespace Brinewright
