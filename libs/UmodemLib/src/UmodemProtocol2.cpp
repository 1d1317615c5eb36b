/*
 * Sends messages through a modem driver, one queued packet at a time, and resends each until its
 * frames are acknowledged or its tries run out. SendPacket checks and queues the data, the queue's
 * worker does the sending, and the outcome comes back through sentMessageSignal. Sending, pinging
 * and receiving share one channelToken: the receive handlers hold it while frames come in, so a
 * queued packet waits for its turn. Driver signals also record acknowledgements, the last contact
 * and reception statistics, which go out in status frames on request, on a heartbeat, on a ping
 * response or after a long silence. Initialize has to succeed before SendPacket accepts data, and
 * receiveLock, ackLock and abortLock guard the state the threads share.
 */
#include "UmodemLib/UmodemProtocol2.h"

#include "UmodemLib/UmodemDecoders.h"
#include "UmodemLib/UmodemSettings.h"

#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "UmodemLogging.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <utility>

namespace Brinewright {
namespace UmodemLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;

namespace {

// How long a try waits for the acknowledgements after the driver's send.
const double AckPauseSeconds = 5.0;

} // namespace

// The driver may be null here; Initialize refuses to start without one. The queue and the timers
// are created but not started until then.
UmodemProtocol2::UmodemProtocol2(boost::shared_ptr<Umodem> driver, const UmodemSettings &settings,
                                 Logger &logger, unsigned sourceID, unsigned destinationID)
    : driver(std::move(driver)), settings(settings), logger(logger),
      lostCommunicationsTimeout(settings.GetProtocolLostCommunicationsTimeout()),
      heartBeatTimeout(settings.GetOSGHeatBeatTimeout()),
      sendQueueTimeout(settings.GetSendQueueTimeout()), sourceID(sourceID),
      destinationID(destinationID),
      receivedFrameSignal(TarvoFramework::LoggingSlotDelivery(&logger, "UmodemProtocol2")),
      osgReportSignal(TarvoFramework::LoggingSlotDelivery(&logger, "UmodemProtocol2")),
      sentMessageSignal(TarvoFramework::LoggingSlotDelivery(&logger, "UmodemProtocol2")),
      sendQueue(boost::make_shared<SendQueue>(0)), timers(boost::make_shared<Timers>(0)) {}

UmodemProtocol2::~UmodemProtocol2() {
  try {
    // An exception that left the destructor would end the program, so a failing Shutdown is
    // swallowed and the connections are still dropped below.
    if (initialized)
      Shutdown();
  } catch (const std::exception &) {
    // Logged by Shutdown.
  }
  // Disconnected while no driver signal fires, so no handler runs into a dying protocol.
  const auto drop = [this] {
    for (Connection *c : {&pingConnection, &ackConnection, &statisticsConnection, &frameConnection,
                          &cycleConnection, &detectConnection})
      c->reset();
  };
  if (driver) {
    Lock lock(driver->GetEventLock());
    drop();
  } else {
    drop();
  }
}

void UmodemProtocol2::Log(int level, const std::string &text) {
  WriteLine(logger, static_cast<Logger::LogType>(level), text);
}

void UmodemProtocol2::Initialize() {
  Log(Logger::LT_INFO, "UmodemProtocol2::Initialize");
  if (!driver)
    throw std::runtime_error("UmodemProtocol2::Initialize: no driver: the modem is not on");
  // A driver that is already running is used as it stands. One that fails to start here is shut
  // down again before the exception goes on to the caller.
  if (!driver->IsInitialized()) {
    try {
      driver->Initialize();
    } catch (const std::exception &e) {
      Log(Logger::LT_DEBUG, std::string("UmodemProtocol2::Initialize caught ") + Described(e));
      driver->Shutdown();
      initialized = false;
      throw;
    }
  }
  try {
    driver->ConfigureNVRAMParameter("CST", "1");
    driver->ConfigureNVRAMParameter("SRC", std::to_string(sourceID));
    sendQueue->Initialize();
    timers->Initialize();
    pingConnection = driver->SubscribePingResponses(
        [this](Umodem &d, double t, unsigned s, unsigned r, double travel) {
          OnPingResponseDetect(d, t, s, r, travel);
        });
    ackConnection = driver->SubscribeDataAcks(
        [this](Umodem &d, double t, unsigned s, unsigned r, bool ack, unsigned frame) {
          OnReceivedDataAck(d, t, s, r, ack, frame);
        });
    statisticsConnection = driver->SubscribeCommunicationCycleReceiveStatistics(
        [this](Umodem &d, double t, const DecodeCACST &statistics) { OnCCRS(d, t, statistics); });
    frameConnection = driver->SubscribeReceivedFrames(
        [this](Umodem &d, double t, unsigned s, unsigned r, int ack, unsigned frame,
               const ByteArray &data) { OnReceivedFrame(d, t, s, r, ack, frame, data); });
    cycleConnection = driver->SubscribeReceivedCACYC(
        [this](Umodem &d, unsigned cmd, unsigned s, unsigned r, unsigned rate, bool ack,
               unsigned frames) { OnReceivedCACYC(d, cmd, s, r, rate, ack, frames); });
    detectConnection = driver->SubscribeIncomingPacketDetect(
        [this](Umodem &d, double t, unsigned type, const std::string &name) {
          OnIncomingPacketDetect(d, t, type, name);
        });
    workItemProcessedConnection = sendQueue->SubscribeWorkItemProcessed(
        [this](SendQueue &queue, const PacketItem &item) { OnPacketItemProcessed(queue, item); });
    ClearAcks();
    if (lostCommunicationsTimeout == 0)
      Log(Logger::LT_WARNING, "UmodemProtocol2::Initialize: a lost-communications time-out of 0 "
                              "minutes switches that timer off");
    if (heartBeatTimeout == 0)
      Log(Logger::LT_WARNING, "UmodemProtocol2::Initialize: a heartbeat time-out of 0 minutes "
                              "switches that timer off");
    ResetLostCommunicationsTimer();
    ResetHeartBeatTimer();
    // SendPacket refuses data until this is set, so on a first start no packet is queued before
    // its handler is connected.
    initialized = true;
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    if (!stop.Acquire(channelToken, TarvoFramework::StopWait::Clock::time_point::max()))
      throw std::runtime_error("UmodemProtocol2::Initialize: the program is stopping");
  } catch (const std::exception &e) {
    Log(Logger::LT_DEBUG, std::string("UmodemProtocol2::Initialize caught ") + Described(e));
    initialized = false;
    throw;
  }
}

void UmodemProtocol2::SendPacket(const std::string &data, unsigned transactionID, unsigned maxTries,
                                 unsigned desiredRateID) {
  // Copied by range and not as a C string, so zero bytes inside the text are kept.
  SendPacket(ByteArray(data.begin(), data.end()), transactionID, maxTries, desiredRateID);
}

// Returns once the packet is queued; it doesn't wait for the send. The first check that fails
// names the refusal, and nothing has been counted or queued by then. With a frame length of 64 and
// 3 frames, 192 bytes pass and 193 are refused.
void UmodemProtocol2::SendPacket(const ByteArray &data, unsigned transactionID, unsigned maxTries,
                                 unsigned desiredRateID) {
  const unsigned length = Umodem::GetMaxLengthForRateID(desiredRateID, true);
  const unsigned frames = Umodem::GetMaxFramesForRateID(desiredRateID, true);
  const auto &rates = Umodem::GetRateIDs();
  const char *refusal = nullptr;
  if (!initialized)
    refusal = "The Protocol is not initialized.";
  else if (maxTries == 0)
    refusal = "Invalid maxTries value";
  else if (std::find(rates.begin(), rates.end(), desiredRateID) == rates.end())
    refusal = "invalid desiredRate RateID";
  else if (data.empty() || data.size() > static_cast<std::size_t>(length) * frames)
    refusal = "Invalid Message Size";
  else if (abortRequested)
    refusal = "cannot enqueue frame as abort called";
  if (refusal)
    throw std::runtime_error(refusal);

  // Looks at the first two bytes of each frame, at offsets 0, length, 2 * length and so on. A
  // match in any frame answers the request, and none of the data is queued. A length of 0 can't
  // reach this loop, as non-empty data would have been refused as too long.
  for (std::size_t at = 0; at < data.size(); at += length) {
    // A status request is answered here instead of being sent.
    if (data.size() - at >= 2 && data[at] == 2 && data[at + 1] == 0) {
      Log(Logger::LT_INFO, "UmodemProtocol2::SendPacket Request OSGStatus received");
      std::string contact;
      {
        Lock lock(receiveLock);
        contact = lastContactTime;
      }
      FireOSGReportSignal(OSGStatusID::STATUS_REPORT, contact);
      Log(Logger::LT_INFO, "UmodemProtocol2::SendPacket exiting due to OSGStatus");
      return;
    }
  }
  Log(Logger::LT_INFO, "UmodemProtocol2::SendPacket enqueuing data");
  // Counted before the item is queued: the worker may finish it before EnqueueWorkItem returns,
  // and its FinishPending must find the item in the count. The catch below takes it back if
  // queuing fails.
  ++pendingCount;
  PacketItem item;
  item.data = data;
  item.transactionID = transactionID;
  item.maxTries = maxTries;
  item.desiredRateID = desiredRateID;
  try {
    sendQueue->EnqueueWorkItem(item, true);
  } catch (...) {
    --pendingCount;
    throw;
  }
}

// Handles one queued item on the worker. The three flags of sentMessageSignal are, in order, all
// frames acknowledged, timed out and aborted.
void UmodemProtocol2::OnPacketItemProcessed(SendQueue & /*queue*/, const PacketItem &item) {
  // The worker's loop must outlive any failure of one packet.
  try {
    Log(Logger::LT_INFO, "UmodemProtocol2::OnPacketItemProcessed");
    if (abortRequested) {
      Lock lock(abortLock);
      sentMessageSignal(*this, item.transactionID, false, false, true);
    } else if (!WaitForChannel()) {
      sentMessageSignal(*this, item.transactionID, false, true, false);
    } else {
      // The token is held from here on, so it has to go back both after a normal send and when the
      // send throws; otherwise later packets would wait for a channel nobody uses.
      try {
        SendEnqueuedPacket(item);
      } catch (...) {
        ReleaseToken();
        throw;
      }
      ReleaseToken();
    }
  } catch (...) {
    TarvoFramework::LogCaughtException(logger, "UmodemProtocol2::OnPacketItemProcessed");
  }
  // Stands outside the try so that it runs after a failure too; it balances the increment in
  // SendPacket.
  FinishPending();
}

// Waits for the token in slices of at most LineCheckMilliseconds, so that a line that goes down is
// noticed between slices and not only at the deadline. A false result is reported by the caller as
// a time-out, whatever ended the wait.
bool UmodemProtocol2::WaitForChannel() {
  using Clock = std::chrono::steady_clock;
  // The setting is in minutes: 2 gives 120 seconds, which ScaledMilliseconds turns into
  // milliseconds using timeScale.
  const unsigned total = ScaledMilliseconds(sendQueueTimeout * 60.0, timeScale);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total);
  for (;;) {
    if (LineDown())
      return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The clamp keeps a wait that has run past the deadline from turning negative, which the
    // unsigned cast would make a huge value. With 30 ms left the slice is at most 30; past the
    // deadline it is 0, which still gives the token one last try.
    const unsigned slice =
        static_cast<unsigned>(std::clamp<long long>(left.count(), 0, LineCheckMilliseconds));
    const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
    if (stop.AcquireFor(channelToken, std::chrono::milliseconds(slice)))
      return true;
    if (stop.Requested())
      return false; // as a time-out
    if (Clock::now() >= deadline) {
      Log(Logger::LT_WARNING, "UmodemProtocol2::OnPacketItemProcessed Timed Out");
      return false;
    }
  }
}

// Warns once per distinct fault and logs repeats at debug level, so a long outage with many
// packets doesn't flood the log. The stored text is cleared when the line is back, so the same
// fault warns again next time.
bool UmodemProtocol2::LineDown() {
  const std::string fault = driver->LineFault();
  if (fault.empty()) {
    reportedLineFault.clear();
    return false;
  }
  if (fault != reportedLineFault) {
    reportedLineFault = fault;
    Log(Logger::LT_WARNING,
        "UmodemProtocol2: packets fail at once as timed out until the line is back: " + fault);
  } else {
    Log(Logger::LT_DEBUG, "UmodemProtocol2::OnPacketItemProcessed line down: " + fault);
  }
  return true;
}

// Ends an abort when the last pending item is done. With 3 items queued at the abort, the first
// two only lower the count, and the third clears the flag, after which SendPacket accepts data
// again.
void UmodemProtocol2::FinishPending() {
  Lock lock(abortLock);
  if (--pendingCount == 0 && abortRequested)
    abortRequested = false;
}

void UmodemProtocol2::SendEnqueuedPacket(const PacketItem &item) {
  const unsigned length = Umodem::GetMaxLengthForRateID(item.desiredRateID, true);
  // Rounds up to whole frames: with a length of 64, 130 bytes give (130 + 63) / 64 = 3.
  const unsigned n = static_cast<unsigned>((item.data.size() + length - 1) / length);
  // The abort may have come while this item waited for the channel: AbortQueue releases the token,
  // which lets the waiting worker through to this check.
  if (abortRequested) {
    sentMessageSignal(*this, item.transactionID, false, false, true);
    return;
  }
  // Takes ackLock only for the count, as OnReceivedDataAck writes the flags from the driver's
  // signals. The min keeps the count within the eight entries.
  const auto countAcked = [this, n] {
    Lock lock(ackLock);
    return static_cast<unsigned>(std::count(framesAcked, framesAcked + std::min(n, 8u), true));
  };
  for (unsigned attempt = 1;; ++attempt) {
    // Each try sends the whole data again, so acknowledgements from an earlier try must not count
    // towards this one.
    ClearAcks();
    Log(Logger::LT_INFO, "UmodemProtocol2::SendEnqueuedPacket Try#" + std::to_string(attempt));
    try {
      driver->SendPacket(0, sourceID, destinationID, item.desiredRateID, true, item.data, 1);
    } catch (const std::invalid_argument &e) {
      Log(Logger::LT_ERROR, "UmodemProtocol2::SendEnqueuedPacket Caught " + Described(e));
      return;
    } catch (const std::exception &) {
      // Such a failure still uses up a try: the loop goes on to the pause and the count, then may
      // send again.
      Log(Logger::LT_ERROR, "UmodemProtocol2::SendEnqueuedPacket Caught something... ");
    }
    const bool goOn = stop.Pause(ScaledMilliseconds(AckPauseSeconds, timeScale));
    const unsigned ackCount = countAcked();
    Log(Logger::LT_INFO,
        "UmodemProtocol2::SendEnqueuedPacket ackCount=" + std::to_string(ackCount) +
            "numFramesInDataPacket=" + std::to_string(n));
    // maxTries + 1 sends at most, as the relay's peers expect.
    if (ackCount == n || attempt > item.maxTries || !goOn)
      break;
  }
  // Fired after ackLock is given back: the listener takes it for every acknowledgement.
  const bool all = countAcked() == n;
  sentMessageSignal(*this, item.transactionID, all, false, false);
}

void UmodemProtocol2::ClearAcks() {
  Lock lock(ackLock);
  std::fill(framesAcked, framesAcked + 8, false);
}

// Doesn't wait. The receive handlers ignore the result, because a failed take means that the token
// is already held, for instance by an earlier frame of the same reception.
bool UmodemProtocol2::TryTakeToken() {
  return channelToken.TryWait();
}

void UmodemProtocol2::ReleaseToken() {
  std::lock_guard<std::mutex> lock(tokenMutex);
  channelToken.PostOnce(); // one token, never given back twice
}

void UmodemProtocol2::OnReceivedDataAck(Umodem & /*driver*/, double /*time*/, unsigned /*srcID*/,
                                        unsigned /*destID*/, bool /*ackFlag*/,
                                        unsigned frameNumber) {
  Log(Logger::LT_DEBUG, "UmodemProtocol2::OnReceivedDataAck " + std::to_string(frameNumber));
  ResetLostCommunicationsTimer();
  {
    Lock lock(receiveLock);
    lastContactTime = GetCurrentTime();
  }
  Lock lock(ackLock);
  // Frame numbers start at 1 and the flags at 0, so frame 1 sets framesAcked[0] and frame 8 the
  // last entry. Other numbers are dropped, as they would write outside the array.
  if (frameNumber >= 1 && frameNumber <= 8)
    framesAcked[frameNumber - 1] = true;
}

void UmodemProtocol2::OnIncomingPacketDetect(Umodem & /*driver*/, double /*time*/,
                                             unsigned /*packetType*/,
                                             const std::string & /*typeName*/) {
  Lock lock(receiveLock);
  Log(Logger::LT_INFO, "UmodemProtocol2::OnIncomingPacketDetect");
  // Keeps queued packets off the channel while a packet comes in. The token goes back with the
  // last expected frame, with the statistics in OnCCRS, or through AbortQueue when the line stays
  // silent.
  TryTakeToken();
  receiving = true;
}

void UmodemProtocol2::OnReceivedCACYC(Umodem & /*driver*/, unsigned /*cmdID*/, unsigned /*srcID*/,
                                      unsigned /*destID*/, unsigned /*rateID*/, bool /*ackFlag*/,
                                      unsigned numFrames) {
  {
    Lock lock(receiveLock);
    Log(Logger::LT_INFO, "UmodemProtocol2::OnReceivedCACYC ");
    lastContactTime = GetCurrentTime();
    // OnReceivedFrame compares its count with this number to tell when the reception is complete.
    expectedFrameCount = numFrames;
    Log(Logger::LT_INFO, "UmodemProtocol2::OnReceivedCACYC expectedNumberOfReceivedFrames=" +
                             std::to_string(numFrames));
  }
  ResetLostCommunicationsTimer();
}

void UmodemProtocol2::OnReceivedFrame(Umodem & /*driver*/, double /*time*/, unsigned /*srcID*/,
                                      unsigned /*destID*/, int /*ackFlag*/, unsigned frameNumber,
                                      const ByteArray &data) {
  {
    Lock lock(receiveLock);
    Log(Logger::LT_INFO, "UmodemProtocol2::OnReceivedFrame framdID=" + std::to_string(frameNumber));
    lastContactTime = GetCurrentTime();
    receiving = true;
    TryTakeToken();
    // Listeners run while receiveLock is held and before the token goes back, so a slow one holds
    // up the other receive handlers and any waiting packet.
    receivedFrameSignal(*this, data);
    // With 3 frames expected, the first two leave the channel taken; the third resets both counts
    // and frees it. When no cycle has announced a number, the expected count is 0 and a single
    // frame ends the reception.
    if (++receivedFrameCount >= expectedFrameCount) {
      expectedFrameCount = receivedFrameCount = 0;
      receiving = false;
      ReleaseToken();
    }
  }
  ResetLostCommunicationsTimer();
}

// Keeps the latest reception statistics for the status frame, stamped with the contact time. It
// also ends the reception, however many frames were counted.
void UmodemProtocol2::OnCCRS(Umodem & /*driver*/, double /*time*/, const DecodeCACST &statistics) {
  Lock lock(receiveLock);
  Log(Logger::LT_INFO, "UmodemProtocol2::OnCCRS");
  lastContactTime = GetCurrentTime();
  cacstInfo.mode = static_cast<std::int32_t>(statistics.mode);
  cacstInfo.pskErrorCode = static_cast<std::int32_t>(statistics.pskErrorCode);
  cacstInfo.numFramesExpected = static_cast<std::int32_t>(statistics.numFramesExpected);
  cacstInfo.numFramesBadCRC = static_cast<std::int32_t>(statistics.numFramesBadCRC);
  cacstInfo.meanSquaredError = statistics.meanSquaredError;
  cacstInfo.rss = statistics.rss;
  cacstInfo.snrIn = statistics.snrIn;
  cacstInfo.snrOut = statistics.snrOut;
  cacstInfo.stddevNoise = statistics.stddevNoise;
  cacstInfo.time = lastContactTime;
  receiving = false;
  ReleaseToken();
}

// Throws while a reception is in progress or when the token doesn't come in time. A runtime_error
// from the driver is only logged, so a normal return doesn't prove that the ping went out; other
// exceptions reach the caller.
void UmodemProtocol2::Ping(unsigned destination) {
  Log(Logger::LT_INFO, "UmodemProtocol2::Ping");
  {
    // The lock is given back before the wait below: the receive handlers need it to finish a
    // reception and release the token that this method then waits for.
    Lock lock(receiveLock);
    if (receiving)
      throw std::runtime_error("The Protocol is currently in receiving mode.");
  }
  // As long as a queued packet waits for the channel, and no longer.
  if (!TarvoFramework::StopWait::Process().AcquireFor(
          channelToken,
          std::chrono::milliseconds(ScaledMilliseconds(sendQueueTimeout * 60.0, timeScale))))
    throw std::runtime_error("UmodemProtocol2::Ping: the channel was not free within the "
                             "send-queue time-out of " +
                             std::to_string(sendQueueTimeout) + " minutes");
  try {
    driver->Ping(driver->GetSourceID(true), destination);
  } catch (const std::runtime_error &e) {
    Log(Logger::LT_ERROR, std::string("UmodemProtocol2::Ping: caught ") +
                              TarvoFramework::RunTimeTypeName(typeid(e)) + e.what());
  } catch (...) {
    // Needed here because the rethrow skips the release at the end, which serves the normal path
    // and the logged runtime_error.
    ReleaseToken();
    throw;
  }
  ReleaseToken();
}

void UmodemProtocol2::OnPingResponseDetect(Umodem & /*driver*/, double /*time*/, unsigned /*srcID*/,
                                           unsigned /*destID*/, double /*travelTime*/) {
  Log(Logger::LT_DEBUG, "UmodemProtocol2::OnPingResponseDetect");
  {
    Lock lock(receiveLock);
    lastContactTime = GetCurrentTime();
  }
  FireOSGReportSignal(OSGStatusID::PING_RESPONSE, GetCurrentTime());
  ResetLostCommunicationsTimer();
}

void UmodemProtocol2::SetLostCommunicationsTimeout(unsigned minutes) {
  if (minutes == 0)
    Log(Logger::LT_WARNING, "UmodemProtocol2::SetLostCommunicationsTimeout: 0 minutes switches "
                            "the lost-communications timer off");
  // A timer already running keeps its old length; the new value counts from the next
  // ResetLostCommunicationsTimer.
  lostCommunicationsTimeout = minutes;
}

void UmodemProtocol2::SetHeartBeatTimeout(unsigned minutes) {
  if (minutes == 0)
    Log(Logger::LT_WARNING,
        "UmodemProtocol2::SetHeartBeatTimeout: 0 minutes switches the heartbeat timer off");
  // Read at the next ResetHeartBeatTimer, which is called by Initialize and at each heartbeat
  // expiry.
  heartBeatTimeout = minutes;
}

// Shared by both timers: swaps the running one for a new one with the full time, 2 minutes giving
// 120 seconds before scaling. The handler runs inside RunLoggingFailures so that its exceptions
// are logged. The callback holds a bare this pointer, so the timers must be stopped before the
// protocol goes away.
void UmodemProtocol2::ResetTimer(ProtocolTimer &timer, unsigned minutes,
                                 void (UmodemProtocol2::*handler)()) {
  // A timer of 0 would expire at once and again at every expiry: 0 means off.
  if (minutes == 0) {
    timer.Drop(*timers);
    return;
  }
  timer.Replace(*timers, ScaledMilliseconds(minutes * 60.0, timeScale), true, [this, handler] {
    TarvoFramework::RunLoggingFailures(logger, "UmodemProtocol2: a timer handler",
                                       [this, handler] { (this->*handler)(); });
  });
}

// Called for every acknowledgement, cycle message, frame and ping response, so the timer expires
// only after a full period without any of these.
void UmodemProtocol2::ResetLostCommunicationsTimer() {
  ResetTimer(lostCommunicationsTimer, lostCommunicationsTimeout,
             &UmodemProtocol2::OnLostCommunicationsTimer);
}

void UmodemProtocol2::ResetHeartBeatTimer() {
  ResetTimer(heartBeatTimer, heartBeatTimeout, &UmodemProtocol2::OnHeartBeatTimer);
}

void UmodemProtocol2::OnHeartBeatTimer() {
  Log(Logger::LT_INFO, "UmodemProtocol2::OnHeartBeatTimer");
  std::string contact;
  {
    Lock lock(receiveLock);
    // Copied under the lock so that the report, which runs the listeners, goes out without it.
    contact = lastContactTime;
  }
  FireOSGReportSignal(OSGStatusID::STATUS_REPORT, contact);
  // Starts the next period; this is what makes the heartbeat repeat.
  ResetHeartBeatTimer();
}

void UmodemProtocol2::OnLostCommunicationsTimer() {
  Log(Logger::LT_INFO, "UmodemProtocol2::OnLostCommunicationsTimer");
  // The abort state comes before the channel is freed: a worker waiting for the channel would
  // otherwise send a packet that the silence is about to abort.
  AbortQueue();
  {
    Lock lock(receiveLock);
    expectedFrameCount = receivedFrameCount = 0;
    receiving = false;
    // Building the frame takes receiveLock a second time on this thread, in
    // ProtocolStatsToLittleEndianBA, so the lock has to be recursive.
    FireOSGReportSignal(OSGStatusID::LOST_COMMUNICATIONS, lastContactTime);
  }
  ResetLostCommunicationsTimer();
}

void UmodemProtocol2::AbortQueue() {
  Log(Logger::LT_INFO, "UmodemProtocol2::AbortQueue");
  Lock lock(abortLock);
  // Set only if something is pending. FinishPending is what clears the flag, so with an empty
  // queue it would stay set and SendPacket would go on refusing data. Both hold abortLock, so the
  // count can't reach 0 between this test and the assignment.
  abortRequested = pendingCount != 0;
  ReleaseToken();
}

// The order matters: the abort comes first so that waiting items are reported as aborted and not
// sent, then new packets are refused, and only then are the queue and the timers shut down. A
// failure is logged and passed on.
void UmodemProtocol2::Shutdown() {
  Log(Logger::LT_INFO, "UmodemProtocol2::Shutdown");
  try {
    AbortQueue();
    initialized = false;
    // Cuts short the acknowledgement pause in SendEnqueuedPacket, so the worker needn't sit it out
    // while the queue shuts down.
    stop.Stop();
    sendQueue->Shutdown();
    timers->Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UmodemProtocol2::Shutdown Caught " + Described(e));
    throw;
  }
}

UmodemProtocol2::Connection
UmodemProtocol2::SubscribeSentMessage(const SentMessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(sentMessageSignal, slot);
}

UmodemProtocol2::Connection
UmodemProtocol2::SubscribeReceivedFrame(const FrameSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedFrameSignal, slot);
}

UmodemProtocol2::Connection
UmodemProtocol2::SubscribeOSGReport(const FrameSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(osgReportSignal, slot);
}

// Gives UTC in whole seconds as YYYY-MM-DD-HH-MM-SS, with the T and the colons of the ISO form
// turned into hyphens. Contact and statistics times are kept in this form until EncodeStatusTime
// converts them.
std::string UmodemProtocol2::GetCurrentTime() {
  std::string text =
      boost::posix_time::to_iso_extended_string(boost::posix_time::second_clock::universal_time());
  std::replace(text.begin(), text.end(), 'T', '-');
  std::replace(text.begin(), text.end(), ':', '-');
  return text;
}

void UmodemProtocol2::FireOSGReportSignal(OSGStatusID::OSGStatusIDType kind, std::string time) {
  ByteArray frame;
  ConstructStatusFrame(frame, kind, std::move(time));
  Log(Logger::LT_DEBUG, "UmodemProtocol2::FireOSGReportSignal statusFrame=" + frame.ToHexString());
  osgReportSignal(*this, frame);
}

// Fills a frame of fixed size: two leading bytes, the kind, the contact time and the statistics,
// the last two at fixed offsets. An exception on the way is logged, and the caller still fires the
// frame with what was written so far.
void UmodemProtocol2::ConstructStatusFrame(ByteArray &output, OSGStatusID::OSGStatusIDType kind,
                                           std::string time) {
  output.clear();
  output.resize(StatusFrameSize);
  try {
    output[0] = 3;
    output[1] = 0;
    // The kind goes low byte first: 0x0102 is stored as 02, 01.
    output[2] = static_cast<unsigned char>(kind & 0xFF);
    output[3] = static_cast<unsigned char>((kind >> 8) & 0xFF);
    ByteArray piece;
    TimeStringToLittleEndianBA(piece, std::move(time));
    // The encoded piece must fit between its offset and the end of the frame, since std::copy
    // checks no bounds; the same holds for the statistics below.
    std::copy(piece.begin(), piece.end(), output.begin() + StatusTimeOffset);
    ProtocolStatsToLittleEndianBA(piece);
    std::copy(piece.begin(), piece.end(), output.begin() + StatusStatisticsOffset);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UmodemProtocol2::ConstructStatusFrame " + Described(e));
  }
}

void UmodemProtocol2::ProtocolStatsToLittleEndianBA(ByteArray &output) {
  output.clear();
  const Umodem::Odometers odometers = driver->GetOdometers(false);
  CACSTInfo statistics;
  {
    // The statistics are copied as a whole, so that the values and their time come from the same
    // reception even if OnCCRS runs meanwhile.
    Lock lock(receiveLock);
    statistics = cacstInfo;
  }
  try {
    EncodeStatusStatistics(output, odometers, pendingCount, statistics);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UmodemProtocol2::ProtocolStatsToLittleEndianBA Caught " + Described(e));
    return;
  }
  ByteArray time;
  TimeStringToLittleEndianBA(time, statistics.time);
  // Written over the bytes at StatisticsTimeOffset, so EncodeStatusStatistics must already have
  // made the output long enough. That is why a failure above returns early.
  std::copy(time.begin(), time.end(), output.begin() + StatisticsTimeOffset);
}

// Doesn't throw when the encoder fails with a std::exception: the error is logged and the caller
// goes on with whatever the output then holds.
void UmodemProtocol2::TimeStringToLittleEndianBA(ByteArray &output, std::string time) {
  try {
    EncodeStatusTime(output, time);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UmodemProtocol2::TimeStringToLittleEndianBA Caught " + Described(e));
  }
}

} // namespace UmodemLib
} // namespace Brinewright
