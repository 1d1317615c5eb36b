#pragma once

#include "Ping.h"
#include "SLClientBase.h"
#include "SLClientSettings.h"

#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/stop/HostLookup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace Brinewright {
namespace Shorecomm {

// The shore channel over TCP. A session is one connection attempt: ping the
// server, connect, send one packet built from the outgoing queue, take in
// what the server answers for timeoutSeconds and report the outcome. A packet
// the server did not acknowledge with a channel status is kept and sent
// again, unchanged, in the next session.
//
// Threads and locks. The controller's threads call StartSession,
// StopSession, ProcessOutgoingMessage, SetVehicleUniqueID and Shutdown. The
// action thread serves the session requests one at a time; each attempt has
// ping threads (their results come back through HandlePingResult), an I/O
// thread (connection, sending, receiving into the message manager) and a
// channel-status wait thread that reports the session's outcome. All are
// joined by their owners, so the channel outlives them. Shutdown returns at
// once and cuts a running attempt short; the destructor joins. Every wait of
// an attempt (the pings, the look-up of the host, the transaction's window)
// ends at Shutdown and at the broker's stop; the look-up runs where neither
// waits for it (TarvoFramework::HostLookup).
//
// The one lock order: transactionLock (try-locked by the action thread for a
// whole socket session), then the channel lock (the base's: the message
// manager, toSend and the packet count; the reports fire into the controller
// under it), then the controller's locks. wakeMutex and pingThreadsMutex are
// taken last and alone; no ping thread takes pingThreadsMutex, which is held
// while they are joined.
class SLClient : public SLClientBase {
public:
  enum actionType { START_SESSION = 0, STOP_SESSION = 1 };
  static constexpr std::size_t bufferSize = 4096;

  // Keeps a reference to the settings, which must outlive the channel; resolver
  // looks the host up (tests give one of their own).
  SLClient(
      Tidings::EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
      SLClientSettings &settings, TarvoFramework::Logger &logger, unsigned char boardID,
      unsigned char taskID,
      TarvoFramework::HostLookup::Resolver resolver = TarvoFramework::HostLookup::SystemResolver);
  ~SLClient() override;

  void Initialize() override;
  // Requests a session; one that is already waiting absorbs a new request.
  void StartSession() override;
  void StopSession() override;
  void Shutdown() override;
  void ProcessOutgoingMessage(TarvoFramework::ByteArray &message) override;
  void ChannelStatusHandler(const SLMessageManager &manager,
                            const TarvoFramework::ByteArray &status) override;
  void EstablishConnection() override;

  std::string Describe() const override;

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  void Action();
  // The pings and the socket session of one attempt; true when something
  // was received (or the channel shut down), so no failure is to be reported.
  bool Connect();
  bool Ping(unsigned waitMs);
  void HandlePingResult(Pinger &pinger, TarvoFramework::ByteArray &result);
  bool SocketSession();
  bool StartSocketTransaction();
  void RunService();
  void HandleConnection(const boost::system::error_code &error);
  void StartReceive();
  void HandleIncomingMessages(const boost::system::error_code &error, std::size_t count);
  void WaitForChannelStatus(SESSION_RESULT result);
  // Only on the I/O thread while it runs, or once it has ended.
  void CloseSocket();
  // Reports under the channel lock unless shutting down.
  void Report(SESSION_RESULT result);
  // A failed session, with what the queue still holds.
  void ReportFailure();
  // Sleeps, cut short by Shutdown and the stop; false when shutting down or stopping.
  bool Pause(unsigned milliseconds);
  bool Ending() const;
  void JoinFinishedPings(bool all);

  SLClientSettings &settings;
  TarvoFramework::HostLookup lookup;
  boost::shared_ptr<boost::signals2::scoped_connection> incomingSubscription;
  boost::shared_ptr<boost::signals2::scoped_connection> statusSubscription;
  TarvoFramework::SignalConnection pingSubscription;
  // Made anew for every socket session, on the action thread; used by the
  // I/O thread while it runs.
  std::unique_ptr<boost::asio::io_context> ioService;
  std::unique_ptr<boost::asio::ip::tcp::socket> socket;
  std::array<unsigned char, bufferSize> receiveBuffer{};
  std::atomic<bool> serviceRunning{false};
  std::atomic<bool> socketOpen{false};
  std::atomic<bool> dataReceived{false};
  TarvoFramework::WaitableThreadSafeQueue<actionType> actionQueue{0};
  // A START_SESSION waits in the queue: repeated requests are coalesced.
  std::atomic<bool> startPending{false};
  std::mutex transactionLock;
  boost::shared_ptr<Pinger> pinger;
  std::atomic<bool> pingSucceeded{false};
  // The attempt whose ping is awaited, and whether its own ping answered: a ping that outlived
  // an earlier attempt's wait is not taken for this one's.
  unsigned pingAttempt = 0;
  bool pingAnswered = false;
  std::atomic<bool> channelStatusReceived{false};
  std::atomic<bool> sessionResultSent{false};

  // The conditions of the pauses, the ping wait and the channel-status wait (pingAttempt,
  // pingAnswered, channelStatusReceived, shuttingDown) change under it, so a change made just
  // before a wait begins is seen by it.
  std::mutex wakeMutex;
  std::condition_variable wake;
  std::thread actionThread;
  std::thread ioThread;
  std::thread waitThread;
  struct PingThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex pingThreadsMutex;
  std::list<PingThread> pingThreads;
};

} // namespace Shorecomm
} // namespace Brinewright
