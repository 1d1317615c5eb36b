#pragma once

#include "SoftrelayCryptoProcessor.h"
#include "SoftrelayMessage.h"
#include "SoftrelayMessageManagerSettings.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Softrelay {

// One per relay controller, between the controller and the shore server's byte stream: the
// queue of level-2 messages bound for shore (highest priority on top, kept across restarts
// in the backup file), the composition of each outgoing packet (relay status first, then as
// many queued messages as the budget allows), the reading of each incoming packet (the
// channel status that answers the last relay status, then the server's units), the answers
// to the server's secure-mode commands, and the count of telemetry that shore has not
// confirmed. Every message passes the secure channel on its way in and out.
//
// A queued message is in the backup file from the moment it is queued until shore confirms
// it. A packet's messages stay named by the packet's relay status: a channel status that names
// the last packet or the one before confirms their messages, wherever they are by then (back
// in the queue, or in the packet that carries them again). A message put back keeps its place;
// one that went out `retries` times unconfirmed goes behind the messages queued after it.
//
// One recursive mutex guards the queue, the count and the flags for each operation, and the
// writes of the backup file that they make (on whichever thread queues, sends or confirms); it
// is always taken before the secure channel's lock. The incoming-message signal fires under it,
// on the thread that hands in the packet. The settings are read without it: the values the
// program's commands change are one atomic word each (see the controller's threads comment).
class SoftrelayMessageManager {
public:
  typedef boost::signals2::signal<void(const SoftrelayMessageManager &,
                                       const TarvoFramework::ByteArray &)>
      IncomingMessageSignal;

  // Past it a message of the lowest priority is given up (told once per episode): a shore away
  // for long must not grow the queue, and each write of the backup file, without bound.
  static constexpr std::size_t queueCapacity = 500;

  // Keeps references to both, which must outlive the manager; loads the backup file.
  SoftrelayMessageManager(const SoftrelayMessageManagerSettings &settings,
                          TarvoFramework::Logger &logger);
  ~SoftrelayMessageManager();
  SoftrelayMessageManager(const SoftrelayMessageManager &) = delete;
  SoftrelayMessageManager &operator=(const SoftrelayMessageManager &) = delete;

  // The board address in the high 16 bits, a random number in the low ones.
  void SetSessionID(std::uint32_t id);
  void SetUniqueID(std::uint32_t id);
  void SetSignalStrength(std::uint8_t strength);
  // How many times a message heads packets unconfirmed before it goes behind the later ones.
  void SetRetries(int retries);

  boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeToIncomingMessages(const IncomingMessageSignal::slot_type &slot);

  void QueueOutgoingLevel2Message(const TarvoFramework::ByteArray &message);
  void QueueOutgoingLevel2Message(const char *message, std::size_t length);
  // One level-2 message from the board; true asks the controller for a session now.
  bool HandleOutgoingMessage(const TarvoFramework::ByteArray &message);
  // Appends one outgoing packet to the vector.
  void GetOutgoingPacket(std::uint16_t budget, TarvoFramework::ByteArray &packet);
  // Puts the messages of the last packet back in the queue, at their places, unless shore has
  // confirmed them: for a packet that could not be written, or a transaction that ended without
  // the answer. A late channel status still confirms them.
  void RequeueLastPacket();
  // One read from the socket: the server's answer is cut into units by their lengths, not by
  // where the reads end, so a unit (or the channel status) that a read leaves unfinished
  // waits for the next read. Never throws.
  void ProcessIncomingPacket(const TarvoFramework::ByteArray &packet);
  // The connection ended (the server closed it, a read or write failed, the time-out or the
  // stop): an unfinished unit is dropped and logged.
  void EndOfAnswer();
  // One unit (30-byte header and level-2 message); std::invalid_argument for a unit too
  // short for both.
  void ProcessMessage(const TarvoFramework::ByteArray &unit);

  // Whether the last exchange carried traffic or messages wait; false once shore left the last
  // two packets unconfirmed.
  bool RequestKeepConnectionActive() const;
  bool TelemetryTimeout() const;
  void ResetTelemetryCount();
  // The priority on top of the queue; -1 when it is empty.
  int HighestPriority() const;
  // Takes the top message off; std::out_of_range when the queue is empty.
  TarvoFramework::ByteArray PopMessage();
  std::size_t QueueSize() const;
  // The queue and the messages sent but not yet confirmed.
  std::size_t UnsentCount() const;

  void LoadMessages();
  // Writes the unconfirmed messages and the queue to the backup file and empties both once
  // the file is written; a failed write keeps them and the old file. From then on the file is
  // the stop's: composing a packet no longer rewrites it.
  void DumpMessages();

  const SoftrelayCryptoProcessor &GetCryptoProcessor() const { return cryptoProcessor; }
  // "SR-MsgManager <revision> Address 0x<board address>"
  std::string Describe() const;

private:
  typedef std::lock_guard<std::recursive_mutex> Lock;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  void LogCaught(const std::string &what, const std::exception &e) const;
  // A queued message: its place in the queue (higher priority first, then the earlier place)
  // and its name, which stays when the place changes.
  struct Place {
    int priority;
    std::uint64_t order;
    bool operator<(const Place &other) const {
      return priority != other.priority ? priority > other.priority : order < other.order;
    }
  };
  struct Queued {
    std::uint64_t id = 0;
    TarvoFramework::ByteArray message;
    unsigned unconfirmed = 0; // times it went out without a confirmation
  };
  typedef std::map<Place, Queued> Queue;
  // A packet composed, named by its relay status's CRC, and the messages it carried.
  struct SentPacket {
    std::uint16_t statusCRC = 0;
    std::vector<std::uint64_t> ids;
  };
  // Packets whose channel status may still come: the last one and the one before.
  static constexpr std::size_t awaitedPackets = 2;

  void Push(const TarvoFramework::ByteArray &message);
  // Removes the messages of the sent packet from the queue and the last packet.
  void Confirm(const SentPacket &packet);
  void ReadChannelStatus(const SoftrelayMessage::ChannelStatus &status);
  void DropIncomingTail();
  void EndDropEpisode();
  // Rewrites the backup file with the unconfirmed messages and the queue, so that a kill
  // finds everything queued; a failure is told once until a write succeeds.
  void SaveUnsent();
  std::vector<TarvoFramework::ByteArray> Unsent() const;
  TarvoFramework::ByteArray RelayMessage(const TarvoFramework::ByteArray &payload,
                                         std::uint16_t budget) const;

  const SoftrelayMessageManagerSettings &settings;
  TarvoFramework::Logger &logger;
  SoftrelayCryptoProcessor cryptoProcessor;

  mutable std::recursive_mutex mutex;
  std::uint8_t signalStrength = 255;
  std::uint32_t uniqueID = 0xFFFFFFFF;
  std::uint32_t sessionID = 0;
  IncomingMessageSignal incomingMessages;
  Queue outgoingQueue;
  // Messages given up since the queue was last below its capacity.
  unsigned droppedWhileFull = 0;
  std::uint64_t nextOrder = 0;
  int retries = 1;
  // The messages of the last packet, with their places, until shore confirms them or the
  // transaction ends.
  std::vector<std::pair<Place, Queued>> lastPacketMessages;
  std::deque<SentPacket> sentPackets; // oldest first
  // Packets with messages that went back unconfirmed in a row: from two on, no reason to keep
  // the connection.
  std::size_t unconfirmedRun = 0;
  bool keptByStop = false;
  bool saveFailing = false;
  std::uint16_t lastRelayStatusCRC = 0;
  std::int32_t telemetryCount = 0;
  bool awaitingStatus = false;
  bool quiet = true;
  // Units from shore dropped for a wrong length or CRC since the last good one.
  unsigned droppedUnits = 0;
  // The start of a unit whose bytes have not all come; at most one unit's length (16 bits).
  TarvoFramework::ByteArray incomingTail;
};

} // namespace Softrelay
} // namespace Brinewright
