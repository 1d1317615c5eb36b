#pragma once

#include "SLCryptoProcessor.h"
#include "SLMessageManagerSettings.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <cstdint>
#include <deque>
#include <queue>
#include <string>
#include <vector>

namespace Brinewright {
namespace Shorecomm {

// The name of the satellite channel: a channel of this name (in any letter case) is the
// Iridium channel, and a name holding it selects the satellite framing.
constexpr const char *satelliteChannelName = "PelmIridium";

// The priority of a level-2 message by its type: the queue's ordering.
class SLPacketComparision {
public:
  static int GetPriority(const TarvoFramework::ByteArray &message);
  bool operator()(const TarvoFramework::ByteArray &a, const TarvoFramework::ByteArray &b) const {
    return GetPriority(a) < GetPriority(b);
  }
};

// One per shore channel: frames the channel's packets from its outgoing
// priority queue, parses what the shore answers, and passes every level-2
// message in and out through the channel's secure-channel processor. It has
// no lock: the channel calls it under its own lock only.
//
// A queued message is in the backup file from the moment it is queued until its
// packet is confirmed (or, after the stop's write, in the stop's file), so a kill
// or a power cut loses nothing queued.
class SLMessageManager {
public:
  typedef boost::signals2::signal<void(const SLMessageManager &, const TarvoFramework::ByteArray &)>
      MessageSignal;
  typedef boost::shared_ptr<boost::signals2::scoped_connection> Connection;

  static constexpr std::size_t queueCapacity = 500;

  // Keeps references to both, which must outlive the manager.
  SLMessageManager(SLMessageManagerSettings &settings, TarvoFramework::Logger &logger);
  ~SLMessageManager();
  SLMessageManager(const SLMessageManager &) = delete;
  SLMessageManager &operator=(const SLMessageManager &) = delete;

  void SetSessionID(unsigned id) { sessionID = id; }
  void SetVehicleUniqueID(unsigned id);
  void SetSignalStrength(unsigned char strength) { signalStrength = strength; }
  unsigned char GetProtocolRevision() const;

  // Appends the session's packet to an empty array and returns the number of
  // queued messages in it. A name holding "PelmIridium" selects the
  // satellite framing (bare level-2 messages), any other the socket framing.
  int GetOutgoingPacket(const std::string &channelName, unsigned short budget,
                        TarvoFramework::ByteArray &packet, std::time_t when = 0);
  // Parses one chunk of a socket answer, firing the signals. Never throws.
  void ProcessIncomingPacket(const TarvoFramework::ByteArray &chunk);
  // Handles one incoming satellite message; reply is left empty when there is none.
  void ProcessIridiumMessage(const TarvoFramework::ByteArray &level2, const std::string &imei,
                             TarvoFramework::ByteArray &reply);
  // The level-3 form of an incoming satellite message.
  TarvoFramework::ByteArray PrependLevel3Header(const TarvoFramework::ByteArray &level2,
                                                const std::string &imei) const;

  Connection SubscribeToIncomingMessages(const MessageSignal::slot_type &slot);
  Connection SubscribeToChannelStatus(const MessageSignal::slot_type &slot);

  bool IsThereMoreOutgoingMessages() const { return !outgoingQueue.empty() || !lastExchangeEmpty; }

  // Queue operations.
  bool HandleOutgoingMessage(const TarvoFramework::ByteArray &message);
  void QueueOutgoingLevel2Message(const TarvoFramework::ByteArray &message);
  int GetOutgoingQueueSize() const { return static_cast<int>(outgoingQueue.size()); }
  // Both need a queued message.
  int HighestPriority() const;
  TarvoFramework::ByteArray PopMessage();
  bool TelemetryTimeout() const { return telemetryCount > settings.GetTelemetryTimeoutCount(); }
  void ResetTelemetryCount() { telemetryCount = 0; }
  // Puts the messages of the last packet built back into the queue, for a
  // packet that was never acknowledged.
  void RequeueLastPacket();
  // Drains the queue into the backup file; from then on the file is the stop's.
  void DumpMessages();
  // Writes what the manager holds to the backup file and keeps it queued: the
  // queue, and with lastPacket the messages of the last packet too (one the shore
  // has not confirmed). A failure raises.
  void WriteBackup(bool lastPacket);
  // Queues the messages of the backup file. The file stays: until they are sent it
  // is all that outlives a crash.
  void LoadMessages();
  // The last packet is confirmed: the backup file is written anew with what is left, so
  // that a restart does not send them again.
  void PacketConfirmed();

  const SLCryptoProcessor &GetCryptoProcessor() const { return cryptoProcessor; }
  // The CRC of the clear relay status of the last packet, which the shore echoes.
  unsigned short GetLastRelayStatusCRC() const { return lastRelayStatusCRC; }
  // "SLMsgManager <revision> [0x<session>]: "
  std::string Describe() const;

  // The next chunk opens a new answer: the socket channel calls it before
  // it resends a kept packet.
  void ExpectNewAnswer();
  // The connection ended: a message it cut short is dropped with an error line, never joined
  // to the next connection's first bytes.
  void EndOfAnswer();

  // Set once a channel status was accepted: later chunks continue that answer.
  bool continuationExpected = false;

private:
  enum class Dump { Hex, Bytes, Safe, SafeSplit, Split };
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  // A debug line ending in a dump of the bytes, built only when debug lines are written.
  void LogBytes(const std::string &text, const TarvoFramework::ByteArray &bytes, Dump dump) const;
  void ParseIncoming(const TarvoFramework::ByteArray &chunk);
  bool AcceptChannelStatus(const TarvoFramework::ByteArray &data);
  void TakeLevel3Messages(const TarvoFramework::ByteArray &data, std::size_t from);
  void ProcessMessage(const TarvoFramework::ByteArray &level3);
  void FireIncomingMessage(const TarvoFramework::ByteArray &level3);
  // Into the queue, the file untouched.
  void Enqueue(const TarvoFramework::ByteArray &message);
  // The queue and the unconfirmed packet's messages into the backup file; a failure is
  // told once until a write succeeds.
  void Save();
  // The framed piece of one queued message; empty when it cannot be framed.
  TarvoFramework::ByteArray FramePiece(const TarvoFramework::ByteArray &message, bool socket,
                                       unsigned short budget, std::time_t when);

  TarvoFramework::Logger &logger;
  SLMessageManagerSettings &settings;
  SLCryptoProcessor cryptoProcessor;
  unsigned char signalStrength = 255;
  std::uint32_t vehicleUniqueID = 0xFFFFFFFF;
  std::uint32_t sessionID = 0;
  boost::shared_ptr<MessageSignal> incomingMessages;
  boost::shared_ptr<MessageSignal> channelStatus;
  // The priority queue, with a way to give up one of its least urgent messages when full.
  class OutgoingQueue
      : public std::priority_queue<TarvoFramework::ByteArray, std::deque<TarvoFramework::ByteArray>,
                                   SLPacketComparision> {
  public:
    // The lowest priority queued, and the removal of one message of it; the queue must not be
    // empty.
    int LowestPriority() const;
    TarvoFramework::ByteArray TakeLowest();
  };
  OutgoingQueue outgoingQueue;
  // Messages given up since the queue was last below its capacity.
  unsigned droppedWhileFull = 0;
  // The messages moved into the last packet, as they were queued.
  std::vector<TarvoFramework::ByteArray> lastPacketMessages;
  unsigned short lastRelayStatusCRC = 0;
  int telemetryCount = 0;
  bool lastExchangeEmpty = true;
  bool dumped = false;
  bool saveFailing = false;
  // The unparsed tail of the last chunk; with openingPending, the first
  // bytes of an answer too short yet for its channel status.
  TarvoFramework::ByteArray messageFragment;
  bool openingPending = false;
};

} // namespace Shorecomm
} // namespace Brinewright
