#pragma once

#include "UmodemLib/ProtocolTiming.h"
#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemStatusFrame.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Brinewright {
namespace UmodemLib {

class DecodeCACST;
class UmodemSettings;

// Packet protocol 2: the vehicle's end of a packet relay with one remote unit. A worker sends
// queued packets one at a time while it holds the channel token, which incoming traffic takes
// and gives back; the remote unit's silence aborts what is pending; status frames report the
// link. Its timers run minutes; tests shorten them with SetTimeScale.
//
// Threads and locks. The callers' threads (the Umodem controller's worker) queue packets,
// answer a status request at once (firing OSGReport), ping and abort; the send worker sends
// each queued packet while it holds the channel token and fires SentMessage; the timers'
// thread runs the heartbeat and lost-communications expiries and fires OSGReport; the
// driver's listener thread runs the driver's signals under the driver's event lock, takes and
// gives back the channel token for incoming traffic, and fires ReceivedFrame and, for a ping
// response, OSGReport. Locks:
// - receiveLock guards the reception state, the last contact time and the statistics; it is
//   held while ReceivedFrame fires and while a lost-communications report fires, and never
//   while a timer is replaced;
// - the timers' lock (the collection's own) is held while a timer is replaced or expires;
// - abortLock guards the abort state against the pending count, and is held while an aborted
//   packet's SentMessage fires;
// - tokenMutex serialises giving the channel token back; nothing is called under it;
// - ackLock guards the frames' acknowledgements; taken alone;
// - the object itself is its users' lock: the protocol never takes it.
// Order: the driver's event lock, then the timers' lock, then abortLock, then receiveLock,
// then tokenMutex or the driver's odometer lock. The channel token is a semaphore, not a lock:
// the worker and Ping wait for it (each up to the send-queue time-out) with no lock held; no lock
// is held while the driver sends or pings. A slot must neither call the driver nor wait for the
// channel: the listener holds the event lock while it waits for the timers' lock, and the timers'
// thread holds that lock while its slots run. Shutdown joins the worker and the timers' thread: it
// is never called from a slot.
class UmodemProtocol2 : public TarvoFramework::LockableConceptMutex {
public:
  struct PacketItem {
    TarvoFramework::ByteArray data;
    unsigned transactionID = 0;
    unsigned maxTries = 0;
    unsigned desiredRateID = 0;
  };
  using CACSTInfo = UmodemLib::CACSTInfo;
  struct OSGStatusID {
    enum OSGStatusIDType { STATUS_REPORT = 1, LOST_COMMUNICATIONS = 2, PING_RESPONSE = 3 };
  };
  // Slots run on the protocol's worker and timer threads, which go on whatever a slot throws
  // (a publish to an absent event manager, say): the packets queued behind are still sent.
  using FrameSignal =
      boost::signals2::signal<void(UmodemProtocol2 &, const TarvoFramework::ByteArray &),
                              TarvoFramework::LoggingSlotDelivery>;
  // Transaction ID, then success, time-out waiting for the channel, abort.
  using SentMessageSignal =
      boost::signals2::signal<void(UmodemProtocol2 &, unsigned, bool, bool, bool),
                              TarvoFramework::LoggingSlotDelivery>;
  using Connection = boost::shared_ptr<boost::signals2::scoped_connection>;

  // The protocol shares the driver, so the owner dropping its pointer (power off) never leaves
  // the protocol's threads without one. The settings' time-outs are copied here.
  UmodemProtocol2(boost::shared_ptr<Umodem> driver, const UmodemSettings &settings,
                  TarvoFramework::Logger &logger, unsigned sourceID, unsigned destinationID);
  ~UmodemProtocol2() override;
  UmodemProtocol2(const UmodemProtocol2 &) = delete;
  UmodemProtocol2 &operator=(const UmodemProtocol2 &) = delete;

  // Starts the driver if needed, the worker and the timers; the protocol starts with the
  // channel taken, so nothing is sent before the remote unit is heard or given up.
  void Initialize();
  bool IsInitialized() const { return initialized; }
  // Queues a packet, or answers a status request with a status report; std::runtime_error
  // on a check, the rate table's std::invalid_argument for an unknown rate.
  void SendPacket(const TarvoFramework::ByteArray &data, unsigned transactionID, unsigned maxTries,
                  unsigned desiredRateID);
  void SendPacket(const std::string &data, unsigned transactionID, unsigned maxTries,
                  unsigned desiredRateID);
  // Pings the unit once the channel is free; std::runtime_error while a packet is being
  // received, or when the channel stays taken for the send-queue time-out.
  void Ping(unsigned destination);
  // Reports every pending packet as aborted and frees the channel; on an empty queue it ends
  // the abort state.
  void AbortQueue();
  // Stops the worker and the timers; not started again.
  void Shutdown();

  // In minutes; 0 switches a timer off. Each takes effect at the timer's next reset.
  void SetLostCommunicationsTimeout(unsigned minutes);
  unsigned GetLostCommunicationsTimeout() const { return lostCommunicationsTimeout; }
  void SetHeartBeatTimeout(unsigned minutes);
  unsigned GetHeartBeatTimeout() const { return heartBeatTimeout; }
  void SetSendQueueTimeout(unsigned minutes) { sendQueueTimeout = minutes; }
  unsigned GetSendQueueTimeout() const { return sendQueueTimeout; }
  // Multiplies every time-out and pause (1 is real time); set before Initialize.
  void SetTimeScale(double factor) { timeScale = factor; }
  // The channel token's count (1 free, 0 taken), for diagnostics.
  int GetChannelTokenCount() { return channelToken.GetCount(); }

  Connection SubscribeSentMessage(const SentMessageSignal::slot_type &slot);
  Connection SubscribeReceivedFrame(const FrameSignal::slot_type &slot);
  Connection SubscribeOSGReport(const FrameSignal::slot_type &slot);

  // The current UTC time as "2024-03-05-07-08-09".
  static std::string GetCurrentTime();

private:
  using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;
  using SendQueue = TarvoFramework::QueueWorker<PacketItem>;
  using Timers = ProtocolTimers;

  void Log(int level, const std::string &text);

  void OnPacketItemProcessed(SendQueue &queue, const PacketItem &item);
  void SendEnqueuedPacket(const PacketItem &item);
  void FinishPending();
  // Waits for the channel up to the send-queue time-out. False at the time-out, and at once
  // while the modem's line is down (checked every LineCheckMilliseconds of the wait), since
  // then the remote unit can neither be heard nor reached. On the worker only.
  bool WaitForChannel();
  // Logs the fault once per episode.
  bool LineDown();

  void OnPingResponseDetect(Umodem &driver, double time, unsigned srcID, unsigned destID,
                            double travelTime);
  void OnReceivedDataAck(Umodem &driver, double time, unsigned srcID, unsigned destID, bool ackFlag,
                         unsigned frameNumber);
  void OnCCRS(Umodem &driver, double time, const DecodeCACST &statistics);
  void OnReceivedFrame(Umodem &driver, double time, unsigned srcID, unsigned destID, int ackFlag,
                       unsigned frameNumber, const TarvoFramework::ByteArray &data);
  void OnReceivedCACYC(Umodem &driver, unsigned cmdID, unsigned srcID, unsigned destID,
                       unsigned rateID, bool ackFlag, unsigned numFrames);
  void OnIncomingPacketDetect(Umodem &driver, double time, unsigned packetType,
                              const std::string &typeName);

  // Replaces the timer, never under the receive lock (its expiry takes that lock); 0 minutes
  // leaves it off.
  void ResetTimer(ProtocolTimer &timer, unsigned minutes, void (UmodemProtocol2::*handler)());
  void ResetLostCommunicationsTimer();
  void ResetHeartBeatTimer();
  void OnHeartBeatTimer();
  void OnLostCommunicationsTimer();

  // Neither ever waits.
  bool TryTakeToken();
  void ReleaseToken();
  void ClearAcks();

  void FireOSGReportSignal(OSGStatusID::OSGStatusIDType kind, std::string time);
  void ConstructStatusFrame(TarvoFramework::ByteArray &output, OSGStatusID::OSGStatusIDType kind,
                            std::string time);
  void ProtocolStatsToLittleEndianBA(TarvoFramework::ByteArray &output);
  void TimeStringToLittleEndianBA(TarvoFramework::ByteArray &output, std::string time);

  const boost::shared_ptr<Umodem> driver;
  [[maybe_unused]] const UmodemSettings &settings;
  TarvoFramework::Logger &logger;
  std::atomic<unsigned> lostCommunicationsTimeout;
  std::atomic<unsigned> heartBeatTimeout;
  std::atomic<unsigned> sendQueueTimeout;
  double timeScale = 1.0;
  std::atomic<bool> initialized{false};
  std::atomic<bool> abortRequested{false};
  bool receiving = false;
  std::atomic<std::int32_t> pendingCount{0};
  unsigned expectedFrameCount = 0;
  unsigned receivedFrameCount = 0;
  std::string lastContactTime = "0000-00-00-00-00-00";
  CACSTInfo cacstInfo;
  TarvoFramework::LockableConceptMutex abortLock;
  TarvoFramework::LockableConceptMutex receiveLock;
  TarvoFramework::LockableConceptMutex ackLock;
  TarvoFramework::Semaphore channelToken{1, false};
  // Serialises giving the token back, so that it never holds more than one count.
  std::mutex tokenMutex;
  unsigned sourceID;
  unsigned destinationID;
  bool framesAcked[8] = {};
  static constexpr long long LineCheckMilliseconds = 1000;
  std::string reportedLineFault; // the worker's alone

  ProtocolStop stop;

  FrameSignal receivedFrameSignal;
  FrameSignal osgReportSignal;
  SentMessageSignal sentMessageSignal;

  boost::shared_ptr<SendQueue> sendQueue;
  Connection workItemProcessedConnection;
  boost::shared_ptr<Timers> timers;
  ProtocolTimer lostCommunicationsTimer;
  ProtocolTimer heartBeatTimer;
  // Last: dropped first, so no driver thread runs into the protocol while it goes.
  Connection pingConnection, ackConnection, statisticsConnection, frameConnection, cycleConnection,
      detectConnection;
};

} // namespace UmodemLib
} // namespace Brinewright
