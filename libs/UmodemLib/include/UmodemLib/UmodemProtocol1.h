#pragma once

#include "UmodemLib/ProtocolTiming.h"
#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemProtocol1Records.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace UmodemLib {

class DecodeCACST;

// Packet protocol 1: whole messages under 7-bit transaction IDs, cut into framed packets,
// sent with acknowledgements and reassembled on the other side, where a reception window
// around the peer's expected sending keeps this side quiet. Durations are seconds; tests
// shorten them with SetTimeScale. Offered by the library; no program uses it.
//
// Threads and locks. The callers' threads queue messages, ping and abort; the send worker
// sends each queued message while it holds the channel token and fires SentMessages; the ping
// worker runs the pings of lost communications; the timers' thread runs every expiry (packet
// time-out, lost communications, the reception window) and fires PacketTimeout,
// LostCommunications and OBSReceive; the driver's listener thread runs the driver's signals
// (frames, acknowledgements, statistics, detections) under the driver's event lock and fires
// ReceivedMessages; PingResponse fires on the pinging thread. Locks:
// - receiveLock guards the reception (the received records); it is held while
//   ReceivedMessages fires and while the packet and cycle timers are replaced;
// - the timers' lock (the collection's own) is held while a timer is replaced or expires;
// - abortLock guards the pending sends and the abort state, and is held while a message is
//   queued;
// - tokenMutex guards the hand-over of the channel token; nothing is called under it;
// - ackLock guards the acknowledgements of the packet on the air; taken alone;
// - the object itself is its users' lock: the protocol never takes it.
// Order: the driver's event lock, then receiveLock, then the timers' lock, then abortLock,
// then the send or ping queue's lock, then tokenMutex. The channel token is a semaphore, not a
// lock: only the send and ping threads wait for it, with no lock held, and they give up at
// shutdown. No lock is held while the driver sends or pings. A slot of a timer's signal must
// not call the driver (the listener holds the event lock while it waits for the timers'
// lock), nor a ReceivedMessages slot wait for the channel (Ping): the listener would stop.
// Shutdown joins the threads: it is never called from a slot.
class UmodemProtocol1 : public TarvoFramework::LockableConceptMutex {
public:
  struct SendMessageParameters {
    unsigned maxTries = 0;
    unsigned rateID = 0;
  };
  using Connection = boost::shared_ptr<boost::signals2::scoped_connection>;
  // Transaction ID, status, message.
  using ReceivedMessagesSignal = boost::signals2::signal<void(UmodemProtocol1 &, unsigned, unsigned,
                                                              const TarvoFramework::ByteArray &)>;
  // Transaction ID, status.
  using SentMessagesSignal = boost::signals2::signal<void(UmodemProtocol1 &, unsigned, unsigned)>;
  using ValueSignal = boost::signals2::signal<void(UmodemProtocol1 &, unsigned)>;
  // Travel time, status.
  using PingResponseSignal = boost::signals2::signal<void(UmodemProtocol1 &, double, unsigned)>;

  // The driver is not owned and outlives the protocol.
  UmodemProtocol1(Umodem &driver, TarvoFramework::Logger &logger, unsigned pingTimeThreshold,
                  unsigned expectedTimeReceiveCycle, double cycleWindowPercentage,
                  unsigned packetReceiveTimeout, unsigned sendMessageTimeout,
                  unsigned lostCommunicationsTimeout, bool pingOnLostCommunications);
  ~UmodemProtocol1() override;
  UmodemProtocol1(const UmodemProtocol1 &) = delete;
  UmodemProtocol1 &operator=(const UmodemProtocol1 &) = delete;

  void Initialize();
  bool IsInitialized() const { return initialized; }
  Umodem &GetUmodem() const { return driver; }
  // Checks, encodes and queues; the outcome comes through SentMessages. std::runtime_error
  // on bad input, and for an ID whose earlier message is still queued.
  void SendMessage(const TarvoFramework::ByteArray &message, unsigned transactionID,
                   unsigned maxTries, unsigned rateID);
  void SendMessage(const std::string &message, unsigned transactionID, unsigned maxTries,
                   unsigned rateID);
  // Holds the channel for the ping and reports through PingResponse.
  void Ping(unsigned destination);
  void Shutdown();
  // Every pending message ends with 302 at its next packet boundary or its turn.
  void AbortQueue();
  // Ends the abort state once at most the last aborted message is pending.
  void ClearQueueOnAbort();

  void SetPingTimeThreshold(unsigned value) { pingTimeThreshold = value; }
  unsigned GetPingTimeThreshold() const { return pingTimeThreshold; }
  void SetExpectedTimeReceiveCycle(unsigned seconds) { expectedTimeReceiveCycle = seconds; }
  unsigned GetExpectedTimeReceiveCycle() const { return expectedTimeReceiveCycle; }
  void SetCycleWindowPercentage(double fraction) { cycleWindowPercentage = fraction; }
  double GetCycleWindowPercentage() const { return cycleWindowPercentage; }
  void SetPacketReceiveTimeout(unsigned seconds) { packetReceiveTimeout = seconds; }
  unsigned GetPacketReceiveTimeout() const { return packetReceiveTimeout; }
  void SetSendMessageTimeout(unsigned seconds) { sendMessageTimeout = seconds; }
  unsigned GetSendMessageTimeout() const { return sendMessageTimeout; }
  void SetLostCommunicationsTimeout(unsigned seconds) { lostCommunicationsTimeout = seconds; }
  unsigned GetLostCommunicationsTimeout() const { return lostCommunicationsTimeout; }
  // Multiplies every duration (1 is real time); set before Initialize.
  void SetTimeScale(double factor) { timeScale = factor; }
  // The channel token's count (1 free, 0 taken), for diagnostics.
  int GetChannelTokenCount() { return channelToken.GetCount(); }

  Connection SubscribeReceivedMessages(const ReceivedMessagesSignal::slot_type &slot);
  Connection SubscribeSentMessages(const SentMessagesSignal::slot_type &slot);
  Connection SubscribeLostCommunications(const ValueSignal::slot_type &slot);
  Connection SubscribePacketTimeout(const ValueSignal::slot_type &slot);
  Connection SubscribePingResponse(const PingResponseSignal::slot_type &slot);
  Connection SucscribeOBSReceiveSignal(const ValueSignal::slot_type &slot);

  // The message cut into frames of the rate's length, each led by a 2-byte header of the
  // transaction ID, packet number and frame offset; an unknown rate throws the rate table's
  // std::invalid_argument.
  static void EncodeMessage(TarvoFramework::ByteArray &output,
                            const TarvoFramework::ByteArray &message, unsigned transactionID,
                            unsigned rateID, unsigned frameOffset);
  // std::invalid_argument for a frame shorter than its header.
  static void DecodeFrame(TarvoFramework::ByteArray &data, const TarvoFramework::ByteArray &frame,
                          unsigned &transactionID, unsigned &packetNumber, unsigned &frameOffset);
  // The XOR of the body's 32-bit words against the last four bytes; false for a message too
  // short to hold its header and check word.
  static bool ValidateChecksum(const TarvoFramework::ByteArray &message);

private:
  using Lock = boost::unique_lock<TarvoFramework::ILockableConcept>;
  using SendQueue = TarvoFramework::QueueWorker<TarvoFramework::ByteArray>;
  using PingQueue = TarvoFramework::QueueWorker<unsigned>;

  void Log(int level, const std::string &text);
  unsigned Milliseconds(double seconds) const;

  void OnQueueWorkItemProcessed(SendQueue &queue, const TarvoFramework::ByteArray &encoded);
  void SendEncodedMessage(const TarvoFramework::ByteArray &encoded, unsigned transactionID,
                          unsigned maxTries, unsigned rateID);
  bool CheckIfSuccessfulPacketSend(unsigned frames);
  void FinishSend(unsigned transactionID, unsigned status);

  void OnReceivedDataAck(Umodem &driver, double time, unsigned srcID, unsigned destID, bool ackFlag,
                         unsigned frameNumber);
  void OnReceivedFrames(Umodem &driver, double time, unsigned srcID, unsigned destID, int ackFlag,
                        unsigned frameNumber, const TarvoFramework::ByteArray &frame);
  void FireReceivedMessage(unsigned transactionID, unsigned status);
  void OnCCRS(Umodem &driver, double time, const DecodeCACST &statistics);
  void OnPingResponseDetect(Umodem &driver, double time, unsigned srcID, unsigned destID,
                            double travelTime);
  void OnIncomingPacketDetect(Umodem &driver, double time, unsigned packetType,
                              const std::string &typeName);

  // Timers are replaced while no lock that an expiry takes is held: expiries take none of the
  // protocol's locks but abortLock and tokenMutex, which nobody holds while replacing a timer.
  void ResetPacketTimer(bool running);
  void ResetLostCommunicationsTimer();
  void ResetExpectedObsSendTimer();
  void ResetStartObsWindowTimer();
  void ResetEndObsWindowTimer();
  void StartCycleTimers();
  void OnPacketTimeoutTimer();
  void OnLostCommunicationsTimer();
  void OnExpectedObsSendTimer();
  void OnStartObsWindowTimer();
  void OnEndObsWindowTimer();
  // Runs the expiry, logging what it throws: the timer thread goes on.
  void Expire(void (UmodemProtocol1::*step)());

  // None of these waits but TakeToken, which gives up at shutdown. Each holder gives back
  // only a token it holds: a reception or a window ending during a send leaves the send's.
  bool TakeToken();
  void ReleaseToken();
  // A reception takes the token only when it is free; it also ends the hold of the window it
  // arrived in.
  void TakeTokenForReception();
  void ReleaseReceptionToken();
  // The window takes the token now or, when a sender or a reception holds it, at its release.
  void TakeTokenForWindow();
  void ReleaseWindowToken();
  // With the token mutex held: hands the token to a waiting window, or frees it.
  void GiveTokenBack();

  Umodem &driver;
  TarvoFramework::Logger &logger;
  std::atomic<unsigned> pingTimeThreshold;
  std::atomic<unsigned> expectedTimeReceiveCycle;
  std::atomic<double> cycleWindowPercentage;
  std::atomic<unsigned> packetReceiveTimeout;
  std::atomic<unsigned> sendMessageTimeout;
  std::atomic<unsigned> lostCommunicationsTimeout;
  const bool pingOnLostCommunications;
  double timeScale = 1.0;

  std::atomic<bool> initialized{false};
  std::atomic<bool> abortRequested{false};
  std::atomic<bool> receiving{false};
  std::atomic<bool> cycleTimersStarted{false};
  std::atomic<unsigned> currentReceiveTransaction{0};
  TarvoFramework::Semaphore channelToken{1, false};
  std::mutex tokenMutex;            // guards the three flags below and the hand-over
  bool windowWaiting = false;       // the window takes the token at its next release
  bool windowHoldsToken = false;    // the open window holds the token
  bool receptionHoldsToken = false; // the reception took the token when it was free
  std::map<unsigned, UmodemReceivedTransactionRecord> receivedRecords;
  std::map<unsigned, UmodemSentTransactionRecord> sentRecords; // the send worker's
  std::map<unsigned, SendMessageParameters> pendingSends;
  std::vector<unsigned> acks;
  TarvoFramework::LockableConceptMutex abortLock;
  TarvoFramework::LockableConceptMutex receiveLock;
  TarvoFramework::LockableConceptMutex ackLock;

  ProtocolStop stop;

  ReceivedMessagesSignal receivedMessages;
  SentMessagesSignal sentMessages;
  ValueSignal lostCommunications;
  ValueSignal packetTimeout;
  PingResponseSignal pingResponse;
  ValueSignal obsReceive;

  boost::shared_ptr<SendQueue> sendQueue;
  // Pings on lost communications leave the timer thread: a ping waits for the channel.
  boost::shared_ptr<PingQueue> pingQueue;
  Connection workItemConnection, pingWorkConnection;
  boost::shared_ptr<ProtocolTimers> timers;
  ProtocolTimer packetTimer, lostCommunicationsTimer, expectedObsSendTimer, startObsWindowTimer,
      endObsWindowTimer;
  // Last: dropped first, under the driver's event lock.
  Connection detectConnection, pingConnection, ackConnection, statisticsConnection, frameConnection;
};

} // namespace UmodemLib
} // namespace Brinewright
