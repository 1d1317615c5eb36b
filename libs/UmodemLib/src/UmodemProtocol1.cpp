/*
 * Carries whole messages over the modem driver: outgoing ones are cut into frames with a two-byte
 * header and sent with retries, and incoming frames are gathered by transaction ID until a message
 * is whole. SendMessage only queues; the queue's worker sends, while driver signals feed the
 * receiving side and timers end what stalls. Sends, pings, receptions and the expected-receive
 * window share one channel token. abortLock guards the pending sends, ackLock the acknowledgements
 * of the packet on the air, and tokenMutex the record of who holds the token. Initialize must
 * succeed before SendMessage is accepted.
 */
#include "UmodemLib/UmodemProtocol1.h"

#include "UmodemLib/UmodemDecoders.h"

#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "UmodemLogging.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>

namespace Brinewright {
namespace UmodemLib {

using TarvoFramework::ByteArray;
using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;

namespace {

// Between the packets of a message.
const double PacketGapSeconds = 0.005;
// How often a wait for the channel looks whether the protocol is shutting down.
const unsigned TokenPollMs = 100;

// Rounds up: 65 bytes in units of 32 make 3. b must not be 0.
unsigned CeilDiv(std::size_t a, std::size_t b) {
  return static_cast<unsigned>((a + b - 1) / b);
}

} // namespace

UmodemProtocol1::UmodemProtocol1(Umodem &driver, Logger &logger, unsigned pingTimeThreshold,
                                 unsigned expectedTimeReceiveCycle, double cycleWindowPercentage,
                                 unsigned packetReceiveTimeout, unsigned sendMessageTimeout,
                                 unsigned lostCommunicationsTimeout, bool pingOnLostCommunications)
    : driver(driver), logger(logger), pingTimeThreshold(pingTimeThreshold),
      expectedTimeReceiveCycle(expectedTimeReceiveCycle),
      cycleWindowPercentage(cycleWindowPercentage), packetReceiveTimeout(packetReceiveTimeout),
      sendMessageTimeout(sendMessageTimeout), lostCommunicationsTimeout(lostCommunicationsTimeout),
      pingOnLostCommunications(pingOnLostCommunications),
      sendQueue(boost::make_shared<SendQueue>(0)), pingQueue(boost::make_shared<PingQueue>(0)),
      timers(boost::make_shared<ProtocolTimers>(0)) {}

UmodemProtocol1::~UmodemProtocol1() {
  try {
    // Shutdown clears the flag, so a protocol already shut down by its owner is not shut down
    // again here. Exceptions are caught because one leaving a destructor would end the program.
    if (initialized)
      Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "UmodemProtocol1::~UmodemProtocol1 caught " + Described(e));
  }
  // Disconnected while no driver signal fires, so no handler runs into a dying protocol.
  Lock lock(driver.GetEventLock());
  for (Connection *c : {&detectConnection, &pingConnection, &ackConnection, &statisticsConnection,
                        &frameConnection})
    c->reset();
}

void UmodemProtocol1::Log(int level, const std::string &text) {
  WriteLine(logger, static_cast<Logger::LogType>(level), text);
}

unsigned UmodemProtocol1::Milliseconds(double seconds) const {
  return ScaledMilliseconds(seconds, timeScale);
}

// The order counts: the driver first, then queues and timers, then the subscriptions, whose
// handlers restart timers as soon as a signal fires. initialized is set last, so SendMessage
// refuses work until everything is connected.
void UmodemProtocol1::Initialize() {
  Log(Logger::LT_INFO, "UmodemProtocol1::Initialize");
  if (!driver.IsInitialized()) {
    try {
      driver.Initialize();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "UmodemProtocol1::GetUmodem Caught " + Described(e));
      // A driver that failed halfway is shut down again before the original exception goes on to
      // the caller.
      driver.Shutdown();
      initialized = false;
      throw;
    }
  }
  // The modem then reports each received packet's statistics.
  driver.ConfigureNVRAMParameter("CST", "1");
  sendQueue->Initialize();
  pingQueue->Initialize();
  timers->Initialize();
  detectConnection = driver.SubscribeIncomingPacketDetect(
      [this](Umodem &d, double t, unsigned type, const std::string &name) {
        OnIncomingPacketDetect(d, t, type, name);
      });
  pingConnection = driver.SubscribePingResponses(
      [this](Umodem &d, double t, unsigned s, unsigned r, double travel) {
        OnPingResponseDetect(d, t, s, r, travel);
      });
  ackConnection = driver.SubscribeDataAcks(
      [this](Umodem &d, double t, unsigned s, unsigned r, bool ack, unsigned frame) {
        OnReceivedDataAck(d, t, s, r, ack, frame);
      });
  statisticsConnection = driver.SubscribeCommunicationCycleReceiveStatistics(
      [this](Umodem &d, double t, const DecodeCACST &statistics) { OnCCRS(d, t, statistics); });
  frameConnection = driver.SubscribeReceivedFrames(
      [this](Umodem &d, double t, unsigned s, unsigned r, int ack, unsigned frame,
             const ByteArray &data) { OnReceivedFrames(d, t, s, r, ack, frame, data); });
  workItemConnection =
      sendQueue->SubscribeWorkItemProcessed([this](SendQueue &queue, const ByteArray &encoded) {
        OnQueueWorkItemProcessed(queue, encoded);
      });
  // Ping throws while a reception is running or the protocol is stopping; caught here, that does
  // not reach the ping queue's worker.
  pingWorkConnection = pingQueue->SubscribeWorkItemProcessed([this](PingQueue &, unsigned unit) {
    try {
      Ping(unit);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "UmodemProtocol1: the lost-communications ping caught " + Described(e));
    }
  });
  ResetLostCommunicationsTimer();
  initialized = true;
}

void UmodemProtocol1::SendMessage(const std::string &message, unsigned transactionID,
                                  unsigned maxTries, unsigned rateID) {
  SendMessage(ByteArray(message.begin(), message.end()), transactionID, maxTries, rateID);
}

// Checks the arguments, encodes the message and queues it; the outcome is reported later through
// sentMessages. The ID limit of 127 comes from the frame header, which keeps the ID in the upper
// seven bits of its first byte.
void UmodemProtocol1::SendMessage(const ByteArray &message, unsigned transactionID,
                                  unsigned maxTries, unsigned rateID) {
  const auto &rates = Umodem::GetRateIDs();
  if (!initialized)
    throw std::runtime_error("The Protocol is not initialized.");
  if (maxTries == 0)
    throw std::runtime_error("Invalid maxTries value");
  if (transactionID > 127)
    throw std::runtime_error("Invalid TransactionID");
  if (std::find(rates.begin(), rates.end(), rateID) == rates.end())
    throw std::runtime_error("Invalid RateID");
  // An empty message would encode to no frames and leave OnQueueWorkItemProcessed no header byte
  // to read the ID from.
  if (message.empty())
    throw std::runtime_error("Invalid Message Size");
  ByteArray encoded;
  EncodeMessage(encoded, message, transactionID, rateID, 0);
  Lock lock(abortLock);
  // One entry per ID: a second message would take the first one's tries and rate.
  if (pendingSends.count(transactionID))
    throw std::runtime_error("Transaction ID " + std::to_string(transactionID) +
                             " is still being sent");
  // Entered before the message is queued, and under the same lock, so the worker finds the tries
  // and rate when it takes the message up.
  pendingSends[transactionID] = SendMessageParameters{maxTries, rateID};
  try {
    sendQueue->EnqueueWorkItem(encoded, true);
  } catch (...) {
    // Without this, a failed enqueue would leave the ID refused as still being sent.
    pendingSends.erase(transactionID);
    throw;
  }
}

void UmodemProtocol1::OnQueueWorkItemProcessed(SendQueue & /*queue*/, const ByteArray &encoded) {
  // The queue carries only the bytes, so the ID is read back from the first header: ID 5 was
  // encoded as 10, and 10 >> 1 is 5.
  const unsigned id = encoded[0] >> 1;
  Log(Logger::LT_DEBUG,
      "UmodemProtocol1::OnQueueWorkItemProcessed transactionID=" + std::to_string(id) + " ready");
  SendMessageParameters parameters;
  {
    Lock lock(abortLock);
    parameters = pendingSends[id];
  }
  // The worker's loop must outlive any failure of one message.
  try {
    // An aborted message needs no token, because SendEncodedMessage reports 302 before it sends
    // any packet.
    if (abortRequested) {
      SendEncodedMessage(encoded, id, parameters.maxTries, parameters.rateID);
    } else if (TarvoFramework::StopWait::Process().AcquireFor(
                   channelToken, std::chrono::milliseconds(Milliseconds(sendMessageTimeout)))) {
      try {
        SendEncodedMessage(encoded, id, parameters.maxTries, parameters.rateID);
      } catch (...) {
        ReleaseToken();
        throw;
      }
      ReleaseToken();
    } else {
      Log(Logger::LT_INFO, "UmodemProtocol1::OnQueueWorkItemProcessed Semaphore Timed Out");
      // This message is still in pendingSends, so AbortQueue sets abortRequested and the call
      // after it reports 302 instead of transmitting without the token. Messages queued behind it
      // end the same way until ClearQueueOnAbort lifts the abort.
      AbortQueue();
      SendEncodedMessage(encoded, id, parameters.maxTries, parameters.rateID);
    }
  } catch (...) {
    TarvoFramework::LogCaughtException(logger, "UmodemProtocol1::OnQueueWorkItemProcessed");
  }
  Lock lock(abortLock);
  // Reached after failures too, so the ID can be used again.
  pendingSends.erase(id);
}

// Sends the packets in order, each up to maxTries times, and goes on to the next packet even if
// one stays unacknowledged. With 64-byte frames and 3 frames per packet, 400 encoded bytes make
// packets of 192, 192 and 16 bytes, the last with one frame. The reported status is 1 when no
// frame failed, 301 when some did, 302 after an abort, 303 when the driver rejects an argument and
// 304 for its other exceptions.
void UmodemProtocol1::SendEncodedMessage(const ByteArray &encoded, unsigned transactionID,
                                         unsigned maxTries, unsigned rateID) {
  const unsigned source = driver.GetSourceID(true);
  const unsigned length = Umodem::GetMaxLengthForRateID(rateID, true);
  const unsigned packetSize = length * Umodem::GetMaxFramesForRateID(rateID, true);
  const unsigned packets = CeilDiv(encoded.size(), packetSize);
  Log(Logger::LT_INFO,
      "UmodemProtocol1::SendEncodedMessage transactionNum=" + std::to_string(transactionID));
  UmodemSentTransactionRecord record;
  record.transactionID = transactionID;
  record.rateID = rateID;
  for (unsigned i = 1; i <= packets; ++i) {
    const std::size_t start = static_cast<std::size_t>(i - 1) * packetSize;
    const ByteArray packet(encoded.begin() + start,
                           encoded.begin() +
                               std::min<std::size_t>(start + packetSize, encoded.size()));
    const unsigned frames = CeilDiv(packet.size(), length);
    {
      // One slot per frame, 0 until OnReceivedDataAck marks it. The slots are reset per packet and
      // not per attempt, so an ack gained on the first try still counts on the second.
      Lock lock(ackLock);
      acks.assign(frames, 0);
    }
    if (abortRequested) {
      // The abort ends before the report: a message queued by the report's
      // handler is not aborted with the old ones.
      ClearQueueOnAbort();
      sentRecords.erase(transactionID);
      sentMessages(*this, transactionID, 302);
      return;
    }
    for (unsigned attempt = 1;; ++attempt) {
      Log(Logger::LT_DEBUG, "\nUmodemProtocol1::SendMessage Sending packet#" + std::to_string(i) +
                                " of#" + std::to_string(packets) +
                                " trial=" + std::to_string(attempt));
      try {
        driver.SendPacket(0, source, 0, rateID, true, packet, 1);
      } catch (const std::invalid_argument &e) {
        Log(Logger::LT_ERROR, "UmodemProtocol1::SendEncodedMessage Caught " + Described(e));
        sentMessages(*this, transactionID, 303);
        return;
      } catch (const std::exception &e) {
        Log(Logger::LT_ERROR, "UmodemProtocol1::SendEncodedMessage Caught " + Described(e));
        sentMessages(*this, transactionID, 304);
        return;
      }
      // Counts attempts beyond the first over all packets: one packet sent once and another sent
      // three times add 2.
      if (attempt >= 2)
        ++record.retries;
      // The try limit is tested first: with maxTries 3, attempt 3 ends the loop whatever the acks
      // say.
      if (attempt + 1 > maxTries || CheckIfSuccessfulPacketSend(frames))
        break;
    }
    // The acks are copied after the pause, so one that arrives during it is still recorded. Once
    // they are cleared, a later ack finds no slot and is ignored.
    stop.Pause(Milliseconds(PacketGapSeconds));
    Lock lock(ackLock);
    record.frameAcks[i] = acks;
    acks.clear();
  }
  record.frameCount = CeilDiv(encoded.size(), length);
  // Stored before sentMessages fires, so the record is already in place when the handlers run.
  sentRecords[transactionID] = record;
  const bool complete = record.GetNumFramesFailed() == 0;
  // A fully acknowledged message proves contact, as does any ack, ping response or incoming packet
  // handled below.
  if (complete)
    ResetLostCommunicationsTimer();
  sentMessages(*this, transactionID, complete ? 1 : 301);
}

bool UmodemProtocol1::CheckIfSuccessfulPacketSend(unsigned frames) {
  Lock lock(ackLock);
  for (unsigned i = 0; i < frames && i < acks.size(); ++i)
    if (acks[i] == 0)
      return false;
  return true;
}

void UmodemProtocol1::OnReceivedDataAck(Umodem & /*driver*/, double /*time*/, unsigned /*srcID*/,
                                        unsigned /*destID*/, bool /*ackFlag*/,
                                        unsigned frameNumber) {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::OnReceivedDataAck " + std::to_string(frameNumber));
  ResetLostCommunicationsTimer();
  // The worker resets and reads the same slots while sending. An ack for frame 2 writes 2 into
  // acks[1].
  Lock lock(ackLock);
  // An acknowledgement of no frame on the air has nothing to mark.
  if (frameNumber >= 1 && frameNumber <= acks.size())
    acks[frameNumber - 1] = frameNumber;
}

// Adds a frame to the record of its transaction and reports the message once its expected length
// is reached. receiveLock is held throughout that work, including while receivedMessages handlers
// run, so records do not change under them. Frames that do not finish a message restart the packet
// timer.
void UmodemProtocol1::OnReceivedFrames(Umodem & /*driver*/, double /*time*/, unsigned /*srcID*/,
                                       unsigned /*destID*/, int /*ackFlag*/, unsigned frameNumber,
                                       const ByteArray &frame) {
  {
    Lock lock(receiveLock);
    receiving = true;
    // Tries for the token without waiting. If a sender or ping holds it, the frame is still
    // processed.
    TakeTokenForReception();
    Log(Logger::LT_INFO, "UmodemProtocol1::OnReceivedFrames " + std::to_string(frameNumber));
    ByteArray data;
    unsigned id = 0, packetNumber = 0, offset = 0;
    try {
      DecodeFrame(data, frame, id, packetNumber, offset);
    } catch (const std::invalid_argument &e) {
      Log(Logger::LT_WARNING,
          std::string("UmodemProtocol1::OnReceivedFrames dropped: ") + e.what());
      // A frame that fails to decode is under two bytes long, so it takes the branch just below
      // and adds nothing to a record.
      data.clear();
    }
    if (frame.size() < 2) {
      // A useless frame does not end a message in progress; with none in progress, the reception
      // it opened is closed again and the channel given back.
      if (!receivedRecords.count(currentReceiveTransaction)) {
        receiving = false;
        ReleaseReceptionToken();
      }
    } else {
      const unsigned key = frameNumber + offset;
      const unsigned current = currentReceiveTransaction;
      // A frame of another transaction cuts the current message off.
      if (current != id && receivedRecords.count(current))
        FireReceivedMessage(current, 202);
      // The first frame of a transaction creates its record here.
      UmodemReceivedTransactionRecord &record = receivedRecords[id];
      record.transactionID = id;
      record.AddFrameToRecord(packetNumber, key, data);
      // The message length sits in the third and fourth bytes of the first frame's data, low byte
      // first: 44 and 1 give 44 + 256 = 300. Other frames carry no length.
      if (packetNumber == 1 && key == 1) {
        if (data.size() >= 4)
          record.expectedByteCount = data[2] + 256u * data[3];
        else
          Log(Logger::LT_WARNING, "UmodemProtocol1::OnReceivedFrames: the first frame of "
                                  "transaction " +
                                      std::to_string(id) + " is too short to hold its length");
        if (!cycleTimersStarted)
          StartCycleTimers();
      }
      // An expected count of 0 means the first frame has not been seen, so frames arriving ahead
      // of it only collect.
      if (record.expectedByteCount != 0 && record.receivedByteCount == record.expectedByteCount) {
        ByteArray message;
        // Assembled here for the checksum; FireReceivedMessage assembles the message again for the
        // handlers and then erases the record.
        record.AssembleMessageData(message);
        FireReceivedMessage(id, ValidateChecksum(message) ? 1 : 201);
        currentReceiveTransaction = 0;
        receiving = false;
        ReleaseReceptionToken();
      } else {
        currentReceiveTransaction = id;
        // Each further frame gets the full timeout again.
        ResetPacketTimer(true);
      }
    }
  }
  ResetLostCommunicationsTimer();
}

// Hands over whatever has been gathered, which for 202 (cut off by another transaction) is an
// unfinished message. Status 1 is a whole message with a matching check word and 201 one without.
// The record is erased after the handlers have run, and the packet timer is then ended.
void UmodemProtocol1::FireReceivedMessage(unsigned transactionID, unsigned status) {
  ByteArray message;
  const auto found = receivedRecords.find(transactionID);
  if (found != receivedRecords.end())
    found->second.AssembleMessageData(message);
  receivedMessages(*this, transactionID, status, message);
  receivedRecords.erase(transactionID);
  ResetPacketTimer(false);
}

void UmodemProtocol1::OnCCRS(Umodem & /*driver*/, double /*time*/, const DecodeCACST &statistics) {
  Log(Logger::LT_INFO, "UmodemProtocol1::OnCCRS");
  Lock lock(receiveLock);
  const auto found = receivedRecords.find(currentReceiveTransaction);
  // Figures that arrive when the current transaction has no record are dropped.
  if (found == receivedRecords.end())
    return;
  ReceivedPacketStatistics figures;
  figures.numFramesBadCRC = statistics.numFramesBadCRC;
  figures.packetRate = statistics.packetRate;
  figures.meanSquaredError = statistics.meanSquaredError;
  figures.rss = statistics.rss;
  figures.snrIn = statistics.snrIn;
  figures.snrOut = statistics.snrOut;
  figures.dataQualityFactor = statistics.dataQualityFactor;
  found->second.statistics.push_back(figures);
}

void UmodemProtocol1::OnPingResponseDetect(Umodem & /*driver*/, double /*time*/, unsigned /*srcID*/,
                                           unsigned /*destID*/, double /*travelTime*/) {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::OnPingResponseDetect");
  ResetLostCommunicationsTimer();
}

void UmodemProtocol1::OnIncomingPacketDetect(Umodem & /*driver*/, double /*time*/,
                                             unsigned /*packetType*/,
                                             const std::string & /*typeName*/) {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::OnIncomingPacketDetect");
  ResetLostCommunicationsTimer();
}

// Holds the channel token for the whole ping. A slow reply gives status 101 and a
// std::runtime_error from the driver gives 102 with travel time 0; other exceptions go to the
// caller once the token is back. The threshold itself still passes: 5.0 against 5 is status 1.
void UmodemProtocol1::Ping(unsigned destination) {
  Log(Logger::LT_INFO, "UmodemProtocol1::Ping");
  if (receiving)
    throw std::runtime_error("The Protocol is currently in receiving mode.");
  if (!TakeToken())
    throw std::runtime_error("UmodemProtocol1::Ping: the protocol is shutting down");
  double travel = 0.0;
  unsigned status = 1;
  try {
    travel = driver.Ping(driver.GetSourceID(true), destination);
    if (travel > static_cast<double>(pingTimeThreshold))
      status = 101;
  } catch (const std::runtime_error &e) {
    Log(Logger::LT_DEBUG, std::string("UmodemProtocol1::Ping: caught ") +
                              TarvoFramework::RunTimeTypeName(typeid(e)) + e.what());
    travel = 0.0;
    status = 102;
  } catch (...) {
    ReleaseToken();
    throw;
  }
  // The token is still held while the handlers run, so a handler that pings again would wait on
  // its own caller.
  try {
    pingResponse(*this, travel, status);
  } catch (...) {
    ReleaseToken();
    throw;
  }
  ReleaseToken();
}

// Removes nothing: the worker takes up the pending messages one by one and reports them as 302.
// With none pending the flag stays false, so the next message is not aborted by mistake.
void UmodemProtocol1::AbortQueue() {
  Log(Logger::LT_INFO, "UmodemProtocol1::AbortQueue");
  Lock lock(abortLock);
  abortRequested = !pendingSends.empty();
}

void UmodemProtocol1::ClearQueueOnAbort() {
  Lock lock(abortLock);
  // The message being aborted is itself still pending. With three pending, the first two leave the
  // flag set and the third, alone by then, lifts it.
  if (pendingSends.size() <= 1) {
    abortRequested = false;
    pendingSends.clear();
  }
}

// The abort is requested before the queues are shut down, so a message the worker still takes up
// is reported and not sent. The stop comes before them too, so a ping waiting in TakeToken gives
// up instead of holding its queue.
void UmodemProtocol1::Shutdown() {
  Log(Logger::LT_INFO, "UmodemProtocol1::Shutdown");
  if (driver.IsInitialized())
    driver.Shutdown();
  AbortQueue();
  initialized = false;
  stop.Stop();
  sendQueue->Shutdown();
  pingQueue->Shutdown();
  timers->Shutdown();
}

// Waits in slices of TokenPollMs so that a shutdown of the protocol or the program is noticed
// between them; false means stopping, not a busy channel.
bool UmodemProtocol1::TakeToken() {
  for (;;) {
    const TarvoFramework::StopWait &program = TarvoFramework::StopWait::Process();
    if (stop.Stopped() || program.Requested())
      return false;
    if (program.AcquireFor(channelToken, std::chrono::milliseconds(TokenPollMs)))
      return true;
  }
}

void UmodemProtocol1::ReleaseToken() {
  std::lock_guard<std::mutex> lock(tokenMutex);
  GiveTokenBack();
}

// Records that the reception owns the token, so that ReleaseReceptionToken does not give back one
// taken by a sender or a ping.
void UmodemProtocol1::TakeTokenForReception() {
  std::lock_guard<std::mutex> lock(tokenMutex);
  if (!receptionHoldsToken && channelToken.TryWait())
    receptionHoldsToken = true;
}

// Gives back the window's token as well: a reception inside the window finds the token already
// taken by it and ends that hold when it finishes.
void UmodemProtocol1::ReleaseReceptionToken() {
  std::lock_guard<std::mutex> lock(tokenMutex);
  if (!receptionHoldsToken && !windowHoldsToken)
    return; // a sender or a ping holds the channel, or nobody does
  receptionHoldsToken = false;
  windowHoldsToken = false;
  GiveTokenBack();
}

void UmodemProtocol1::TakeTokenForWindow() {
  std::lock_guard<std::mutex> lock(tokenMutex);
  if (windowHoldsToken)
    return;
  // If the channel is busy, the window does not block but signs up, and the next GiveTokenBack
  // passes the token to it.
  if (channelToken.TryWait())
    windowHoldsToken = true;
  else
    windowWaiting = true;
}

void UmodemProtocol1::ReleaseWindowToken() {
  std::lock_guard<std::mutex> lock(tokenMutex);
  windowWaiting = false; // a window that never got the channel gives up waiting
  if (!windowHoldsToken)
    return;
  windowHoldsToken = false;
  GiveTokenBack();
}

// The caller must hold tokenMutex. A waiting window gets the token without it being posted, so no
// sender can take it in between.
void UmodemProtocol1::GiveTokenBack() {
  if (windowWaiting) {
    windowWaiting = false; // the window keeps the token that was given back
    windowHoldsToken = true;
    return;
  }
  channelToken.PostOnce(); // one token, never given back twice
}

void UmodemProtocol1::Expire(void (UmodemProtocol1::*step)()) {
  TarvoFramework::RunLoggingFailures(logger, "UmodemProtocol1: a timer step",
                                     [this, step] { (this->*step)(); });
}

// A frame that leaves its message unfinished passes true to start the timeout afresh;
// FireReceivedMessage passes false to end it.
void UmodemProtocol1::ResetPacketTimer(bool running) {
  packetTimer.Replace(*timers, Milliseconds(packetReceiveTimeout), running,
                      [this] { Expire(&UmodemProtocol1::OnPacketTimeoutTimer); });
}

void UmodemProtocol1::ResetLostCommunicationsTimer() {
  lostCommunicationsTimer.Replace(*timers, Milliseconds(lostCommunicationsTimeout), true,
                                  [this] { Expire(&UmodemProtocol1::OnLostCommunicationsTimer); });
}

void UmodemProtocol1::ResetExpectedObsSendTimer() {
  expectedObsSendTimer.Replace(*timers, Milliseconds(expectedTimeReceiveCycle), true,
                               [this] { Expire(&UmodemProtocol1::OnExpectedObsSendTimer); });
}

// The window is centred on the expected time. With a cycle of 100 and a percentage of 0.1 it opens
// after 100 - 10 = 90 and, by the end timer's length of 2 * 10 = 20, closes at 110.
void UmodemProtocol1::ResetStartObsWindowTimer() {
  const double cycle = expectedTimeReceiveCycle;
  startObsWindowTimer.Replace(*timers, Milliseconds(cycle - cycle * cycleWindowPercentage), true,
                              [this] { Expire(&UmodemProtocol1::OnStartObsWindowTimer); });
}

void UmodemProtocol1::ResetEndObsWindowTimer() {
  const double cycle = expectedTimeReceiveCycle;
  endObsWindowTimer.Replace(*timers, Milliseconds(2 * cycle * cycleWindowPercentage), true,
                            [this] { Expire(&UmodemProtocol1::OnEndObsWindowTimer); });
}

void UmodemProtocol1::StartCycleTimers() {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::StartCycleTimers");
  ResetStartObsWindowTimer();
  ResetExpectedObsSendTimer();
  cycleTimersStarted = true;
}

void UmodemProtocol1::OnPacketTimeoutTimer() {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::OnPacketTimeoutTimer");
  packetTimeout(*this, currentReceiveTransaction);
  packetTimer.Drop(*timers);
  // exchange clears the flag and tells whether a reception was still open, so the token is given
  // back only if this step ended it.
  if (receiving.exchange(false))
    ReleaseReceptionToken();
}

void UmodemProtocol1::OnLostCommunicationsTimer() {
  Log(Logger::LT_WARNING, "UmodemProtocol1::OnExpiredCommunicationsTimer");
  lostCommunications(*this, 100);
  // Started again at once, so the report repeats for as long as the silence lasts.
  ResetLostCommunicationsTimer();
  AbortQueue();
  // Ping can wait for the token, so it is handed to the ping queue rather than run inside the
  // timer step.
  if (pingOnLostCommunications && !receiving)
    pingQueue->EnqueueWorkItem(0, false);
}

// Prepares the window of the next cycle and then announces this one. The expected-time timer is
// not restarted here; clearing cycleTimersStarted lets the next first frame restart both timers.
void UmodemProtocol1::OnExpectedObsSendTimer() {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::OnExpectedObsSendCycleTimer");
  ResetStartObsWindowTimer();
  obsReceive(*this, expectedTimeReceiveCycle);
  cycleTimersStarted = false;
}

void UmodemProtocol1::OnStartObsWindowTimer() {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::OnStartObsWindowTimer");
  // A reception already under way has its own claim on the channel, so the window does not ask for
  // it. The end timer is started either way.
  if (!receiving)
    TakeTokenForWindow();
  startObsWindowTimer.Drop(*timers);
  ResetEndObsWindowTimer();
}

void UmodemProtocol1::OnEndObsWindowTimer() {
  Log(Logger::LT_DEBUG, "UmodemProtocol1::OnEndObsWindowTimer");
  endObsWindowTimer.Drop(*timers);
  // While a reception runs, the window's hold is kept and ReleaseReceptionToken ends it later.
  if (receiving)
    return;
  ReleaseWindowToken();
}

UmodemProtocol1::Connection
UmodemProtocol1::SubscribeReceivedMessages(const ReceivedMessagesSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedMessages, slot);
}
UmodemProtocol1::Connection
UmodemProtocol1::SubscribeSentMessages(const SentMessagesSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(sentMessages, slot);
}
UmodemProtocol1::Connection
UmodemProtocol1::SubscribeLostCommunications(const ValueSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(lostCommunications, slot);
}
UmodemProtocol1::Connection
UmodemProtocol1::SubscribePacketTimeout(const ValueSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(packetTimeout, slot);
}
UmodemProtocol1::Connection
UmodemProtocol1::SubscribePingResponse(const PingResponseSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(pingResponse, slot);
}
UmodemProtocol1::Connection
UmodemProtocol1::SucscribeOBSReceiveSignal(const ValueSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(obsReceive, slot);
}

// Inserts a header at every length bytes of the growing output, so each frame carries length - 2
// message bytes. With a length of 32, 70 bytes become frames of 32, 32 and 12, 76 bytes in all.
// Packet numbers start at 1 and rise after framesPerPacket frames, matching how SendEncodedMessage
// cuts the packets.
void UmodemProtocol1::EncodeMessage(ByteArray &output, const ByteArray &message,
                                    unsigned transactionID, unsigned rateID, unsigned frameOffset) {
  const unsigned length = Umodem::GetMaxLengthForRateID(rateID, true);
  const unsigned framesPerPacket = Umodem::GetMaxFramesForRateID(rateID, true);
  output = message;
  unsigned packetNumber = 1, frames = 0;
  for (std::size_t p = 0; p < output.size(); p += length) {
    // The packet number has six bits: the low five go above the offset in the second byte and the
    // sixth into the low bit of the first. ID 5, packet 33, offset 0 gives 10 + 1 = 11 and 264 &
    // 0xFF = 8.
    const unsigned char header[2] = {
        static_cast<unsigned char>(((transactionID * 2) & 0xFE) + ((packetNumber >> 5) & 1)),
        static_cast<unsigned char>(((packetNumber * 8) + (frameOffset & 7)) & 0xFF)};
    output.insert(output.begin() + p, header, header + 2);
    if (++frames == framesPerPacket) {
      frames = 0;
      ++packetNumber;
    }
  }
}

// Reverses the header of EncodeMessage: bytes 11 and 8 give ID 5, packet 1 + 32 = 33 and offset 0.
// When it throws, the output arguments are unchanged.
void UmodemProtocol1::DecodeFrame(ByteArray &data, const ByteArray &frame, unsigned &transactionID,
                                  unsigned &packetNumber, unsigned &frameOffset) {
  if (frame.size() < 2)
    throw std::invalid_argument("UmodemProtocol1::DecodeFrame: a frame of " +
                                std::to_string(frame.size()) + " bytes has no room for its header");
  data = ByteArray(frame.begin() + 2, frame.end());
  transactionID = frame[0] >> 1;
  packetNumber = (frame[1] >> 3) + ((frame[0] & 1) * 32u);
  frameOffset = frame[1] & 7;
}

// Expects six header bytes, a body of whole 4-byte words and a final check word equal to the XOR
// of the body words, low byte first. Body words 1 and 3 need a check word of 2; with no body it
// must be 0.
bool UmodemProtocol1::ValidateChecksum(const ByteArray &message) {
  if (message.size() < 10)
    return false; // no room for its header and check word
  // The size test above keeps bodyEnd at 6 or more, so the subtraction below cannot wrap around.
  const std::size_t bodyEnd = message.size() - 4;
  if ((bodyEnd - 6) % 4 != 0)
    return false;
  const auto word = [&message](std::size_t at) {
    return static_cast<std::uint32_t>(message[at]) |
           static_cast<std::uint32_t>(message[at + 1]) << 8 |
           static_cast<std::uint32_t>(message[at + 2]) << 16 |
           static_cast<std::uint32_t>(message[at + 3]) << 24;
  };
  std::uint32_t check = 0;
  for (std::size_t at = 6; at < bodyEnd; at += 4)
    check ^= word(at);
  return check == word(bodyEnd);
}

} // namespace UmodemLib
} // namespace Brinewright
