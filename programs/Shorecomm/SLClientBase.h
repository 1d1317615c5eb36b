#pragma once

#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Shorecomm {

class SLMessageManager;

// One path to the shore server. The controller hands a channel the board's
// messages for shore, starts and stops its sessions, and listens to what
// arrives from shore and to the outcome of every session. Failures are
// reported through SessionResult, never thrown to the controller.
//
// Calling order: construct; subscribe; Initialize; SetVehicleUniqueID; any
// number of ProcessOutgoingMessage, StartSession, StopSession; Shutdown.
class SLClientBase {
public:
  struct SESSION_RESULT {
    bool success = false;
    int messagesSent = 0;
    int messagesRemaining = 0;
    bool moreToSend = false;
  };

  typedef boost::signals2::signal<void(SLClientBase &, const TarvoFramework::ByteArray &)>
      MessageSignal;
  typedef boost::signals2::signal<void(SLClientBase &, SESSION_RESULT &)> SessionResultSignal;
  typedef boost::shared_ptr<boost::signals2::scoped_connection> Connection;

  SLClientBase(Tidings::EventTransceiver &eventTransceiver,
               TarvoFramework::IObjectBroker &objectBroker, TarvoFramework::Logger &logger,
               unsigned boardID, unsigned taskID);
  virtual ~SLClientBase();
  SLClientBase(const SLClientBase &) = delete;
  SLClientBase &operator=(const SLClientBase &) = delete;

  virtual void Initialize() = 0;
  // Both return at once; the session's outcome comes through SessionResult.
  virtual void StartSession() = 0;
  virtual void StopSession() = 0;
  // The channel's queue is saved and its work stops; it stays inert after.
  virtual void Shutdown() = 0;
  // Writes the queue and a packet the shore has not confirmed to the backup file, and
  // keeps them: for a stop that may not reach Shutdown. Waits for the channel lock
  // at most keepLockWait; raises when it cannot write.
  virtual void KeepMessages();
  static constexpr std::chrono::milliseconds keepLockWait{100};
  // Queues one level-2 message for shore.
  virtual void ProcessOutgoingMessage(TarvoFramework::ByteArray &message) = 0;
  virtual std::string GetIMEI() { return std::string(); }
  virtual void ChannelStatusHandler(const SLMessageManager &manager,
                                    const TarvoFramework::ByteArray &status);
  virtual void EstablishConnection() = 0;

  int GetAddress() const { return boardID * 256 + taskID; }
  int GetVehicleUniqueID() const { return vehicleUniqueID; }
  void SetVehicleUniqueID(unsigned id);

  Connection SubscribeToIncomingMessages(const MessageSignal::slot_type &slot);
  Connection SubscribeToChannelStatus(const MessageSignal::slot_type &slot);
  Connection SubscribeToSessionResult(const SessionResultSignal::slot_type &slot);

  // Slots for the message manager's signals.
  void HandleIncomingMessageFromShore(const SLMessageManager &manager,
                                      const TarvoFramework::ByteArray &message);
  void HandleIncomingChannelStatus(const SLMessageManager &manager,
                                   const TarvoFramework::ByteArray &status);

  void SendIncomingFCCMessage(const TarvoFramework::ByteArray &message);
  void SendingSessionResult(SESSION_RESULT &result);

  // "SLClientBase [0x<address>]: "
  virtual std::string Describe() const;

protected:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;

  Tidings::EventTransceiver &eventTransceiver;
  TarvoFramework::IObjectBroker &objectBroker;
  TarvoFramework::Logger &logger;
  const unsigned char boardID;
  const unsigned char taskID;
  boost::shared_ptr<SLMessageManager> messageManager;
  std::atomic<bool> active{false};
  // Guarded by channelLock.
  int packetMessageCount = 0;
  boost::shared_ptr<MessageSignal> incomingMessage;
  boost::shared_ptr<SessionResultSignal> sessionResult;
  boost::shared_ptr<MessageSignal> channelStatus;
  std::atomic<int> vehicleUniqueID{65535};
  int sessionID;
  // Serialises the channel's handlers, the message manager's use and toSend. Timed, so
  // that a stop's last writes never wait on a thread that is stuck holding it.
  std::recursive_timed_mutex channelLock;
  TarvoFramework::ByteArray toSend;
  std::atomic<bool> shuttingDown{false};
};

} // namespace Shorecomm
} // namespace Brinewright
