/*
 * Carries queued messages to the shore server in sessions that are requested on one thread and
 * served on another. StartSession puts a request in actionQueue; the action thread takes it
 * through EstablishConnection, Connect and Ping to SocketSession, which starts the I/O thread.
 * There HandleConnection sends toSend and HandleIncomingMessages feeds the answers to the message
 * manager. A channel status clears toSend and wakes WaitForChannelStatus, which reports the
 * outcome. Initialize has to come before the first session, since it creates the message manager,
 * the pinger and the action thread.
 */
#include "SLClient.h"

#include "SLMessageManager.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace Brinewright {
namespace Shorecomm {

using boost::asio::ip::tcp;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// The attempt a ping thread pings for: its result counts only for that attempt's wait.
thread_local unsigned pingOfThisThread = 0;

std::string CaughtText(const std::exception &e, const char *separator) {
  return "Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + separator + e.what();
}

// The guarded steps of closing a socket: each failure is logged and the next step runs.
template <class Step> void Guarded(Logger &logger, const char *what, Step step) {
  try {
    step();
  } catch (const std::exception &e) {
    Logger::Locked locked(logger);
    locked->Write(
        Logger::LT_DEBUG,
        (std::string(what) + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what()).c_str());
  }
}

} // namespace

SLClient::SLClient(Tidings::EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
                   SLClientSettings &settings, Logger &logger, unsigned char boardID,
                   unsigned char taskID, TarvoFramework::HostLookup::Resolver resolver)
    : SLClientBase(transceiver, broker, logger, boardID, taskID), settings(settings),
      lookup(broker.Stop(), std::move(resolver)) {
  Log(Logger::LT_INFO, "SLClient Constructor");
}

// The order matters: Shutdown makes the action thread leave its waits, and only once that thread
// is joined can no new ping thread be added, so the last call finds them all. It may block until a
// running ping has ended.
SLClient::~SLClient() {
  Shutdown();
  if (actionThread.joinable())
    actionThread.join();
  JoinFinishedPings(true);
  Log(Logger::LT_INFO, "SLClient Destructor...");
}

std::string SLClient::Describe() const {
  std::ostringstream text;
  text << "SLClient [0x" << TarvoFramework::LowerHexText(static_cast<unsigned>(GetAddress()))
       << "]: ";
  return text.str();
}

void SLClient::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked locked(logger);
  locked->Write(type, (Describe() + text).c_str());
}

void SLClient::Initialize() {
  // Set before the action thread exists, because Action leaves its loop as soon as it finds this
  // false.
  active = true;
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  messageManager =
      boost::make_shared<SLMessageManager>(settings.GetMessageManagerSettings(), logger);
  incomingSubscription = messageManager->SubscribeToIncomingMessages(
      [this](const SLMessageManager &m, const ByteArray &b) {
        HandleIncomingMessageFromShore(m, b);
      });
  statusSubscription = messageManager->SubscribeToChannelStatus(
      [this](const SLMessageManager &m, const ByteArray &b) { HandleIncomingChannelStatus(m, b); });
  pinger = boost::make_shared<Pinger>(logger, objectBroker.Stop());
  pingSubscription = pinger->SubscribeToPingResult(
      [this](Pinger &p, ByteArray &result) { HandlePingResult(p, result); });
  sessionID = GetAddress();
  messageManager->SetSessionID(static_cast<unsigned>(sessionID));
  // What a shut-down channel left unsent goes out first.
  messageManager->LoadMessages();
  // Started last, so that the thread finds the message manager, the pinger and the subscriptions
  // in place.
  actionThread = std::thread([this] { Action(); });
  Log(Logger::LT_INFO, "Initialize SLClient done");
}

void SLClient::StartSession() {
  Log(Logger::LT_DEBUG, "START_SESSION.");
  // Only the caller that turns the flag from false to true queues a request: three calls before
  // the action thread gets to it make one session.
  if (!startPending.exchange(true))
    actionQueue.WriteExpand(START_SESSION);
}

void SLClient::StopSession() {
  Log(Logger::LT_DEBUG, "STOP_SESSION.");
  // Only queued: the action thread logs it when its turn comes, and a session already running is
  // not cut short by it.
  actionQueue.WriteExpand(STOP_SESSION);
}

void SLClient::Shutdown() {
  // The exchange lets the first caller through and turns later ones away, so the queue is dumped
  // once even though the destructor calls this again.
  if (shuttingDown.exchange(true))
    return;
  Log(Logger::LT_INFO, "SHUT DOWN.");
  lookup.Cancel();
  {
    // A waiter holds this mutex from its test of shuttingDown until it sleeps. Taking it here
    // means the waiter either sees the flag or is already asleep when the notification comes;
    // without it the wake-up could fall between the two and be lost.
    std::lock_guard<std::mutex> lock(wakeMutex);
    wake.notify_all();
  }
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  // Requests not yet served are dropped, and active is false before the new entry is written, so
  // the action thread ends on waking instead of serving it.
  actionQueue.Clear();
  active = false;
  actionQueue.WriteExpand(STOP_SESSION); // wakes the action thread, which then ends
  if (!messageManager)
    return;
  // An unacknowledged packet's messages are saved with the queue.
  if (!toSend.empty()) {
    // Has to come before DumpMessages, or the messages of the unconfirmed packet would be missing
    // from what is saved.
    messageManager->RequeueLastPacket();
    toSend.clear();
  }
  packetMessageCount = 0;
  messageManager->DumpMessages();
}

void SLClient::ProcessOutgoingMessage(ByteArray &message) {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  // Tested under the lock: once Shutdown has dumped the queue, a message added to it would no
  // longer be saved, so it is not accepted.
  if (shuttingDown || !messageManager)
    return;
  Log(Logger::LT_DEBUG,
      "Outgoing message from SLController = " + SLMessage::SafeDump(message, false));
  messageManager->HandleOutgoingMessage(message);
}

void SLClient::ChannelStatusHandler(const SLMessageManager &, const ByteArray &) {
  Log(Logger::LT_DEBUG, "ChannelStatusHandler");
  // Confirmed here, under the channel lock that Shutdown and the stop's write take, so that
  // no end of the session can put back a packet shore has taken: it would go out twice.
  if (!toSend.empty()) {
    Log(Logger::LT_DEBUG, "channelStatus received, clearing toSend");
    toSend.clear();
    messageManager->PacketConfirmed();
  }
  {
    // Set after toSend is cleared and with the channel lock still held. The wait thread may wake
    // at once, but it needs that lock to report and so finds the confirmation complete.
    std::lock_guard<std::mutex> lock(wakeMutex);
    channelStatusReceived = true;
  }
  wake.notify_all();
}

// Other events notify wake as well, such as a ping result; the predicate looks at shuttingDown
// alone, so they do not shorten the pause.
bool SLClient::Pause(unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(wakeMutex);
  objectBroker.Stop().WaitFor(lock, wake, std::chrono::milliseconds(milliseconds),
                              [this] { return shuttingDown.load(); });
  return !Ending();
}

bool SLClient::Ending() const {
  return shuttingDown || objectBroker.Stop().Requested();
}

// The action thread.

void SLClient::Action() {
  const TarvoFramework::StopWait &stop = objectBroker.Stop();
  while (!shuttingDown && active) {
    actionType action = STOP_SESSION;
    // Woken by an action, by Shutdown's wake-up and by the program's stop, which ends the
    // actions: no session is established once the program stops.
    if (!actionQueue.ReadTest(action, stop, TarvoFramework::StopWait::Clock::time_point::max()) ||
        shuttingDown || !active)
      return;
    try {
      if (action == START_SESSION) {
        // Cleared before the session runs, not after it: a request made during the session then
        // queues another one instead of being absorbed by the one under way.
        startPending = false;
        Log(Logger::LT_DEBUG, "Action: START_SESSION");
        EstablishConnection();
      } else if (action == STOP_SESSION) {
        Log(Logger::LT_DEBUG, "Action: STOP_SESSION");
      } else {
        Log(Logger::LT_ERROR, "Action: client's action unknown");
      }
    } catch (const std::exception &e) {
      // An exception ends the one action only; the loop goes on to serve later requests.
      Log(Logger::LT_ERROR, "Action: " + CaughtText(e, "\n"));
    }
  }
}

void SLClient::EstablishConnection() {
  if (Ending())
    return;
  Log(Logger::LT_DEBUG, "EstablishConnection");
  if (!Connect())
    ReportFailure();
  Log(Logger::LT_DEBUG, "EstablishConnection: attempt over");
}

// Pings until one succeeds, then makes a single socket session whose result is final: a failed
// connection is not followed by another ping here. With no retries configured the loop is skipped
// and the attempt counts as failed.
bool SLClient::Connect() {
  const unsigned waitMs = settings.GetPingWaitMsec();
  // A ping that fails at once (no route) would otherwise start the next one at once, and the
  // controller restarts a failed session at once while its window is open: attempts begin at
  // least pingWait (and a second) apart.
  const auto spacing = std::chrono::milliseconds(std::max(waitMs, 1000u));
  for (int attempt = 0; attempt < settings.GetPingRetries(); ++attempt) {
    if (Ending())
      return true; // nothing is reported once shut down or stopping
    const auto started = std::chrono::steady_clock::now();
    if (Ping(waitMs))
      return SocketSession();
    // Only the rest of the spacing is waited out. With a ping wait of 400 ms the spacing is 1000
    // ms, so a ping that fails after 300 ms is followed by a pause of 700 ms; one that took longer
    // than the spacing is followed by none.
    const auto spent = std::chrono::steady_clock::now() - started;
    if (spent < spacing &&
        !Pause(static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::milliseconds>(spacing - spent).count())))
      return true; // shut down while pausing
  }
  return false;
}

void SLClient::ReportFailure() {
  // The queue is read under the lock that every change of it takes.
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  SESSION_RESULT result;
  // The count is 0 if there is no message manager. Report takes the channel lock a second time,
  // which the recursive mutex allows.
  result.messagesRemaining = messageManager ? messageManager->GetOutgoingQueueSize() : 0;
  result.moreToSend = true;
  Report(result);
}

bool SLClient::Ping(unsigned waitMs) {
  // Collects the threads of earlier pings that have ended meanwhile, so the list does not grow
  // with each attempt.
  JoinFinishedPings(false);
  unsigned attempt = 0;
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    // The new number and the cleared flags change together under the mutex, so a late result of an
    // earlier ping either comes before the reset and is wiped by it, or no longer matches the
    // number.
    attempt = ++pingAttempt;
    pingAnswered = false;
    pingSucceeded = false;
  }
  Log(Logger::LT_DEBUG,
      "EstablishConnection: Starting ping, waitMsec = " + std::to_string(2ull * waitMs));
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard<std::mutex> lock(pingThreadsMutex);
    // Host and wait are copied here on the action thread, so the ping thread does not read the
    // settings. The done flag is shared between the thread and its list entry.
    pingThreads.push_back({std::thread([this, done, attempt, host = settings.GetHost(),
                                        wait = settings.GetPingWait()] {
                             pingOfThisThread = attempt;
                             try {
                               // The result comes back on this same thread, inside the call, which
                               // is why HandlePingResult can read the attempt from the
                               // thread-local variable.
                               pinger->Ping(host, wait);
                             } catch (const std::exception &e) {
                               Log(Logger::LT_ERROR, "Ping: " + CaughtText(e, "\n"));
                             }
                             *done = true;
                           }),
                           done});
  }
  bool answered = false;
  {
    std::unique_lock<std::mutex> lock(wakeMutex);
    // The wait is twice the configured one, computed in 64 bits so that a large setting does not
    // wrap: 3000 ms gives 6000 ms. A ping still running after that is left to end by itself.
    answered = !Ending() &&
               objectBroker.Stop().WaitFor(lock, wake, std::chrono::milliseconds(2ull * waitMs),
                                           [this] { return pingAnswered || shuttingDown; }) &&
               pingAnswered;
  }
  Log(Logger::LT_DEBUG,
      std::string("EstablishConnection: pingSem return = ") + (answered ? "true" : "false"));
  // The wait's own outcome is only logged. Without an answer pingSucceeded keeps the false it was
  // given above.
  return pingSucceeded && !Ending();
}

void SLClient::JoinFinishedPings(bool all) {
  std::lock_guard<std::mutex> lock(pingThreadsMutex);
  for (auto it = pingThreads.begin(); it != pingThreads.end();) {
    // A thread whose done flag is set has nothing left to do, so joining it hardly waits; with all
    // set, the join lasts as long as the ping does.
    if (all || *it->done) {
      it->thread.join();
      it = pingThreads.erase(it);
    } else {
      ++it;
    }
  }
}

void SLClient::HandlePingResult(Pinger &, ByteArray &result) {
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    if (pingOfThisThread != pingAttempt)
      return; // an earlier attempt's ping, whose wait is over
    // An empty result counts as a failed ping. Both flags are set before the notification, so the
    // woken waiter sees the success along with the answer.
    pingSucceeded = !result.empty() && result[0] == 0;
    pingAnswered = true;
  }
  wake.notify_all();
}

// One socket session.

bool SLClient::SocketSession() {
  // Held for the whole session, because socket, ioService and the thread members exist once and
  // are replaced by each session. A second session is refused, not queued.
  std::unique_lock<std::mutex> transaction(transactionLock, std::try_to_lock);
  if (!transaction.owns_lock()) {
    Log(Logger::LT_INFO, "Socket Session already running");
    return false;
  }
  try {
    return StartSocketTransaction();
  } catch (const std::exception &e) {
    Log(Logger::LT_ALERT,
        "Socket Session caught " + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
    if (socketOpen)
      Log(Logger::LT_ALERT, "Stopping IO Service and Closing Socket.");
    // Both threads have to be joined before the next session: assigning to a std::thread that is
    // still joinable terminates the process. The I/O thread goes first, since it is the one that
    // starts waitThread, and the socket is closed once nothing else uses it.
    if (ioThread.joinable()) {
      if (ioService)
        ioService->stop();
      ioThread.join();
    }
    CloseSocket();
    if (waitThread.joinable())
      waitThread.join();
    return false;
  }
}

bool SLClient::StartSocketTransaction() {
  if (shuttingDown)
    return false;
  // Becomes true with the first chunk that the message manager takes without an exception, and is
  // this function's result. True therefore means that the server sent something, not that the
  // packet was confirmed.
  dataReceived = false;
  Log(Logger::LT_DEBUG, "StartSocketTransaction");
  ioService = std::make_unique<boost::asio::io_context>();
  socket = std::make_unique<tcp::socket>(*ioService);
  tcp::endpoint endpoint;
  try {
    // A name server that does not answer gets the transaction's time; Shutdown and the stop
    // do not wait for it at all.
    endpoint =
        lookup.Resolve(settings.GetHost(), static_cast<unsigned short>(settings.GetHostPort()),
                       std::chrono::steady_clock::now() +
                           std::chrono::seconds(std::max(0, settings.GetTimeoutSeconds())));
  } catch (const std::exception &e) {
    // A look-up cut short by the shutdown or the stop is expected, so it is logged as information
    // and not as an error.
    if (Ending()) {
      Log(Logger::LT_INFO, e.what());
      CloseSocket();
      return false;
    }
    Log(Logger::LT_ERROR,
        "Exception during query: " + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what());
    Log(Logger::LT_ERROR, "Could not connect to Quaynet. Ending socket session.");
    CloseSocket();
    return false;
  }
  std::ostringstream where;
  where << endpoint;
  Log(Logger::LT_DEBUG, "Connect to: " + where.str());
  // Begun before the I/O thread starts, so that run_one finds work; with none it would return 0 at
  // once and the thread would end.
  socket->async_connect(
      endpoint, [this](const boost::system::error_code &error) { HandleConnection(error); });
  // Both flags are set before the thread starts, because RunService clears them when it ends and a
  // later assignment here could undo that.
  socketOpen = true;
  serviceRunning = true;
  ioThread = std::thread([this] { RunService(); });
  Log(Logger::LT_DEBUG, "StartSocketTransaction: set asio::deadline_timer");
  // The window keeps its full length even if the socket closes earlier, as closing does not end
  // the pause. A negative timeout becomes 0 before the conversion to unsigned, which would
  // otherwise make it huge.
  Pause(static_cast<unsigned>(std::max(0, settings.GetTimeoutSeconds())) * 1000);
  Log(Logger::LT_DEBUG, "StartSocketTransaction: return from timer");
  if (socketOpen) {
    if (!Ending())
      Log(Logger::LT_ERROR, "Connection to Quaynet Timed out after " +
                                std::to_string(settings.GetTimeoutSeconds()) + " seconds!");
    // The socket belongs to the I/O thread while it runs.
    boost::asio::post(*ioService, [this] { CloseSocket(); });
  }
  // If the I/O thread had already ended, the posted close does not run, and the call after this
  // join closes the socket instead. waitThread is looked at only now, because the I/O thread
  // assigns it. Its wait starts with the connection, so with a timeout of 30 s and a connection
  // made after 2 s this can last until second 32.
  ioThread.join();
  CloseSocket();
  if (waitThread.joinable())
    waitThread.join();
  {
    // Whatever ended the connection, a message it cut short is not joined to the next one's.
    std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
    messageManager->EndOfAnswer();
  }
  return dataReceived;
}

void SLClient::RunService() {
  if (shuttingDown) {
    socketOpen = false;
    return;
  }
  while (true) {
    try {
      Log(Logger::LT_DEBUG, "IO Service starts");
      // Runs one handler per turn, so the flag that CloseSocket clears is looked at after each of
      // them. Zero means that the context was stopped or has no work left, as after a refused
      // connection.
      const std::size_t ran = ioService->run_one();
      if (ran == 0) {
        serviceRunning = false;
        Log(Logger::LT_DEBUG, "IO Service stops");
        break;
      }
      Log(Logger::LT_DEBUG, "io_service run = " + std::to_string(ran));
      if (!serviceRunning)
        break;
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Exception running IO Service.");
      Log(Logger::LT_ERROR, CaughtText(e, ":\t"));
      serviceRunning = false;
      // An exception from a handler comes out of run_one, for example when the write in
      // HandleConnection fails. The close happens on this thread, which still owns the socket.
      CloseSocket();
      break;
    }
  }
  socketOpen = false;
  Log(Logger::LT_DEBUG, "returning from RunService");
}

void SLClient::CloseSocket() {
  // May be called repeatedly: a closed socket is skipped. Shutting down a socket that never
  // connected throws, so each step is guarded and the close is still reached. Stopping the context
  // also keeps pending handlers from running, so a connect still open when the window ends never
  // reaches HandleConnection, and EstablishConnection reports the failure.
  socketOpen = false;
  try {
    Log(Logger::LT_DEBUG, "Closing Socket...");
    if (socket && socket->is_open()) {
      Guarded(logger, "Exception during socket shutdown: ", [this] {
        socket->shutdown(tcp::socket::shutdown_both);
      });
      Guarded(logger, "Exception during socket cancel: ", [this] { socket->cancel(); });
      Guarded(logger, "Exception during socket close: ", [this] { socket->close(); });
    }
    serviceRunning = false;
    if (ioService)
      ioService->stop();
  } catch (const std::exception &e) {
    // Called from the handlers and the shutdown: a failure here must not leave them.
    Log(Logger::LT_ERROR, "Exception closing socket.");
    Log(Logger::LT_ERROR, CaughtText(e, "\n"));
  }
}

void SLClient::HandleConnection(const boost::system::error_code &error) {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  if (shuttingDown)
    return;
  Log(Logger::LT_DEBUG, "HandleConnection");
  if (error) {
    if (error == boost::asio::error::operation_aborted) {
      Log(Logger::LT_ERROR, "Async connect has been aborted");
      CloseSocket();
    } else {
      Log(Logger::LT_ERROR, "Error making connection: " + error.message());
    }
    ReportFailure();
    return;
  }
  Log(Logger::LT_DEBUG, "Socket connects successfully!");
  // Reading starts before anything is sent, and keeps the context supplied with work. With nothing
  // to send, the session still takes in what the server sends until the window ends.
  StartReceive();
  if (toSend.empty()) {
    Log(Logger::LT_DEBUG, "HandleConnection: toSend = new outgoing packet");
    // Built only when no unconfirmed packet is left. A packet that is sent again also keeps its
    // packetMessageCount from the session that built it.
    packetMessageCount = messageManager->GetOutgoingPacket(settings.GetHost(), bufferSize, toSend);
  } else {
    Log(Logger::LT_DEBUG, "HandleConnection: resending toSend");
    messageManager->ExpectNewAnswer();
  }
  if (toSend.empty()) {
    Log(Logger::LT_DEBUG, "Outgoing message: empty");
    return;
  }
  Log(Logger::LT_DEBUG, "Outgoing message: " + toSend.ToStringSplitView());
  SESSION_RESULT pending;
  if (messageManager->IsThereMoreOutgoingMessages()) {
    pending.messagesRemaining = messageManager->GetOutgoingQueueSize();
    pending.moreToSend = true;
  }
  // Reset before the wait thread starts: a status left from the session before would end its wait
  // at once and pass for the confirmation of this packet.
  channelStatusReceived = false;
  sessionResultSent = false;
  // The thread gets its own copy of pending and starts before the write, so a write that throws
  // still leads to a report when its wait runs out.
  waitThread = std::thread([this, pending] {
    try {
      WaitForChannelStatus(pending);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "WaitForChannelStatus: " + CaughtText(e, "\n"));
    }
  });
  const ByteArray copy = toSend;
  // Blocks the I/O thread with the channel lock held, so no answer is handled until the whole
  // packet is written.
  const std::size_t written =
      boost::asio::write(*socket, boost::asio::buffer(copy.data(), copy.size()));
  if (written == copy.size()) {
    Log(Logger::LT_DEBUG, "Socket sent completely " + std::to_string(written) + " bytes");
  } else {
    Log(Logger::LT_ERROR, "Error, sent " + std::to_string(written) + " out of " +
                              std::to_string(copy.size()) + " message bytes.");
    Report(pending);
  }
}

// One read is outstanding at a time, and each handler that got data starts the next. An answer of
// 10000 bytes takes at least three reads, so a chunk need not be a whole message.
void SLClient::StartReceive() {
  socket->async_read_some(boost::asio::buffer(receiveBuffer),
                          [this](const boost::system::error_code &error, std::size_t count) {
                            HandleIncomingMessages(error, count);
                          });
}

void SLClient::HandleIncomingMessages(const boost::system::error_code &error, std::size_t count) {
  if (shuttingDown)
    return;
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  // Tested again because Shutdown may have run while this thread waited for the lock; the queue is
  // then already saved and must not change.
  if (shuttingDown)
    return;
  if (count > 0)
    Log(Logger::LT_DEBUG, "receive " + std::to_string(count) + " bytes incoming message");
  if (!error && count > 0) {
    // Copied before the next receive may fill the buffer again.
    const ByteArray chunk(receiveBuffer.data(), count);
    // The next handler cannot overtake this one, since a single thread runs the context; chunks
    // reach the message manager in the order received.
    StartReceive();
    Log(Logger::LT_DEBUG, "incoming message (" + std::to_string(count) +
                              " bytes) received: " + SLMessage::SafeDump(chunk, false));
    try {
      messageManager->ProcessIncomingPacket(chunk);
      dataReceived = true;
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Exception when handling incoming message.");
      Log(Logger::LT_ERROR, CaughtText(e, "\n"));
    }
    return;
  }
  if (error == boost::asio::error::eof)
    Log(Logger::LT_INFO, "Socket closed by server.");
  else
    Log(Logger::LT_ERROR, "Error encountered on async read with " + std::to_string(count) +
                              " bytes. Error: " + error.message());
  CloseSocket();
}

void SLClient::WaitForChannelStatus(SESSION_RESULT result) {
  {
    // A status that came before this wait began ends it at once.
    std::unique_lock<std::mutex> lock(wakeMutex);
    // wakeMutex is released before the channel lock is taken. ChannelStatusHandler takes them the
    // other way round, so holding both here could deadlock.
    objectBroker.Stop().WaitFor(lock, wake,
                                std::chrono::seconds(std::max(0, settings.GetTimeoutSeconds())),
                                [this] { return channelStatusReceived || shuttingDown; });
  }
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  if (sessionResultSent || shuttingDown)
    return;
  // Read under the channel lock, so a status that arrived after the wait ran out but before the
  // lock was obtained still counts. For a confirmed packet of 3 messages, messagesSent is 3.
  if (channelStatusReceived) { // the packet was confirmed as the status came
    result.success = true;
    result.messagesSent = packetMessageCount;
  } else {
    Log(Logger::LT_DEBUG, "channelStatus not received, retaining toSend");
    result.success = false;
    result.messagesSent = 0;
  }
  sessionResultSent = true;
  SendingSessionResult(result);
}

void SLClient::Report(SESSION_RESULT result) {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  if (shuttingDown)
    return;
  // Marks the session as reported, so that a wait thread still running ends without a second
  // report.
  sessionResultSent = true;
  SendingSessionResult(result);
}

} // namespace Shorecomm
} // namespace Brinewright
