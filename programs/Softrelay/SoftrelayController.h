#pragma once

#include "SoftrelayControllerSettings.h"
#include "SoftrelayMessageManager.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/HostLookup.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Brinewright {
namespace Softrelay {

// One relay channel to a shore server over TCP. A session is a run of transactions; each
// transaction connects, sends one packet (the relay status and queued board messages),
// hands what the server sends back to the message manager, and ends when the server closes
// or timeoutSeconds have passed. Sessions start on the controller's session thread when the
// next relay status is due, or at once on a board message that asks for one; at most one
// runs at a time. Around each session the channel is requested and released; after it the
// telemetry time-out is checked.
//
// Every wait (between attempts, until the next status, a transaction's deadline, the look-up
// of the host) ends early at the stop or on Stop, which the program calls before the
// controller goes. The look-up runs where no stop waits for it (TarvoFramework::HostLookup).
//
// Threads and locks. The session thread (Run) starts sessions when a relay status is due; a
// board-message thread of the program runs a session itself when its message asks for one;
// ORB threads change the timing and the channel state. The timing and the manager's
// interrupt flags live in the settings, one atomic word each, which the session thread and
// the manager read whole at each use without a lock; the program changes and saves them
// under its settingsMutex, one command at a time. A transaction's socket runs on the
// thread of its session, in its own io_context. The signals fire on the session's thread.
// sessionMutex is only try-locked and held for a whole session, so at most one runs; under
// it the message manager's lock is taken, and the signals fire into the program.
// channelMutex is held while the channel's request or its cancel fires, so that a cancel
// never goes out before its request; the session thread takes it under sessionMutex, the
// stopping thread alone. keepMutex serialises the writes of the queue's file at the stop
// (the stopping thread's and the last resort's). timeMutex (the time of the last
// transaction) and stopMutex (the stop flag and its wake-up) are taken last, alone, never
// while holding the other. The one order: sessionMutex, channelMutex, keepMutex, the
// manager's lock, then timeMutex or stopMutex.
class SoftrelayController {
public:
  typedef boost::signals2::signal<void(const SoftrelayController &,
                                       const TarvoFramework::ByteArray &)>
      IncomingMessageSignal;
  typedef boost::signals2::signal<void(const SoftrelayController &, bool)> ChannelRequestSignal;
  typedef boost::signals2::signal<void(SoftrelayController &)> TelemetryTimeoutSignal;
  typedef boost::shared_ptr<boost::signals2::scoped_connection> Connection;

  static constexpr std::uint16_t packetBudget = 4000;

  // Keeps references to the settings, the logger and the stop, which must outlive the
  // controller; resolver looks the host up (tests give one of their own).
  SoftrelayController(
      SoftrelayControllerSettings &settings, TarvoFramework::Logger &logger,
      const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process(),
      TarvoFramework::HostLookup::Resolver resolver = TarvoFramework::HostLookup::SystemResolver);
  virtual ~SoftrelayController();
  SoftrelayController(const SoftrelayController &) = delete;
  SoftrelayController &operator=(const SoftrelayController &) = delete;

  // Only the first call counts; it also draws the session ID.
  void SetBoardID(int boardID);
  int GetAddress() const;
  int GetProtocolRevision() const;
  std::string Describe() const;

  Connection SubscribeToIncomingMessages(const IncomingMessageSignal::slot_type &slot);
  Connection SubscribeToChannelRequests(const ChannelRequestSignal::slot_type &slot);
  Connection SubscribeToTelemetryTimeout(const TelemetryTimeoutSignal::slot_type &slot);

  // Starts the session thread; later calls do nothing.
  void Start();
  // Ends every wait (a look-up's included) and publishes the cancel of a session's channel
  // request, without waiting for anything; then nothing starts again.
  void BeginStop();
  // BeginStop, then joins the session thread; sessions still running on other threads end
  // at their next wait.
  void Stop();
  // Writes the queue and the messages shore has not confirmed to the backup file; a later
  // call adds what the manager holds again to
  // what the file holds, so that nothing an earlier write kept is lost.
  void KeepMessages();
  // KeepMessages.
  void Shutdown();

  // One level-2 message from the board; runs a session on this thread when the manager asks
  // for one. 1 when a session ran, else 0.
  int OutgoingMessage(const TarvoFramework::ByteArray &message);
  void UpdateChannelState(bool available);
  void UpdateSignalStrength(int strength);
  void SetVehicleUniqueID(std::uint32_t id);
  int HighestPriorityMessage() const;
  TarvoFramework::ByteArray PopMessage();
  // Seconds until the next relay status is due; not above 0 when it is due.
  double TimeToNextRelayStatus() const;

  void SetSleepTime(int seconds);
  void SetRetryRate(int seconds);
  void SetRetries(int count);
  void SetTimeout(int seconds);
  void SetTelemetryInterrupt(bool on);
  void SetAckInterrupt(bool on);

  // One session; 0 when another one runs.
  int SocketSession();
  // One transaction; whether data from the server were handled.
  bool StartSocketTransaction();

  SoftrelayMessageManager &GetMessageManager() { return *manager; }

private:
  typedef std::chrono::steady_clock Clock;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  void Run();
  void RunSession();
  // False when Stop came first.
  bool SleepUntil(Clock::time_point deadline);
  bool Stopping() const;
  // False (nothing fired) once stopping.
  bool RequestChannel();
  // The cancel, once per request.
  void ReleaseChannel();
  void HandleConnection(boost::asio::ip::tcp::socket &socket,
                        const boost::system::error_code &error);
  void ReadNext(boost::asio::ip::tcp::socket &socket);
  void HandleRead(boost::asio::ip::tcp::socket &socket, const boost::system::error_code &error,
                  std::size_t count);
  void CloseSocket(boost::asio::ip::tcp::socket &socket);
  void MarkTransaction();

  SoftrelayControllerSettings &settings;
  TarvoFramework::Logger &logger;
  const TarvoFramework::StopWait &stop;
  TarvoFramework::HostLookup lookup;
  boost::shared_ptr<SoftrelayMessageManager> manager;
  Connection managerConnection;
  IncomingMessageSignal incomingMessages;
  ChannelRequestSignal channelRequests;
  TelemetryTimeoutSignal telemetryTimeout;

  mutable std::mutex timeMutex;
  Clock::time_point lastTransaction;
  std::mutex sessionMutex; // only ever try-locked
  std::array<unsigned char, packetBudget> receiveBuffer{};
  std::atomic<bool> transactionSucceeded{false};
  std::atomic<bool> channelAvailable{true}; // until an owner says otherwise
  std::atomic<int> boardID{0};

  std::mutex channelMutex;
  bool channelRequested = false; // the last signal fired was a request
  std::mutex keepMutex;
  bool kept = false; // the queue has been written once at the stop

  mutable std::mutex stopMutex;
  std::condition_variable stopWake;
  bool stopRequested = false;
  std::atomic<bool> started{false};
  std::thread sessionThread;
};

} // namespace Softrelay
} // namespace Brinewright
