#include "SoftrelayController.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <utility>

namespace Brinewright {
namespace Softrelay {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

double UptimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

} // namespace

SoftrelayController::SoftrelayController(SoftrelayControllerSettings &settings, Logger &logger,
                                         const TarvoFramework::StopWait &stop,
                                         TarvoFramework::HostLookup::Resolver resolver)
    : settings(settings), logger(logger), stop(stop), lookup(stop, std::move(resolver)),
      manager(boost::make_shared<SoftrelayMessageManager>(settings.GetMessageManagerSettings(),
                                                          logger)),
      // The first relay status is due as soon as the session thread runs.
      lastTransaction(Clock::now() - std::chrono::seconds(settings.GetSleepTime())) {
  Log(Logger::LT_DEBUG, " Constructor");
  manager->SetRetries(settings.GetRetries());
  managerConnection = manager->SubscribeToIncomingMessages(
      [this](const SoftrelayMessageManager &, const ByteArray &message) {
        incomingMessages(*this, message);
      });
}

SoftrelayController::~SoftrelayController() {
  Stop();
  Log(Logger::LT_DEBUG, " Destructor...");
}

// ---- Identity ------------------------------------------------------------------------------

void SoftrelayController::SetBoardID(int id) {
  int unset = 0;
  if (!boardID.compare_exchange_strong(unset, id))
    return;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::uint32_t random = static_cast<std::uint32_t>(std::rand()) & 0xFFFF;
  manager->SetSessionID(static_cast<std::uint32_t>(GetAddress()) << 16 | random);
}

int SoftrelayController::GetAddress() const {
  return boardID * 256 + settings.GetCommsTaskID();
}

int SoftrelayController::GetProtocolRevision() const {
  return settings.GetMessageManagerSettings().GetProtocolRevision();
}

std::string SoftrelayController::Describe() const {
  std::ostringstream label;
  label << "[" << UptimeSeconds() << "] SR-Controller " << GetProtocolRevision() << " Address 0x"
        << TarvoFramework::LowerHexText(static_cast<unsigned>(GetAddress()));
  return label.str();
}

void SoftrelayController::Log(Logger::LogType type, const std::string &text) const {
  const std::string line = Describe() + text;
  Logger::Locked locked(logger);
  locked->Write(type, line.c_str());
}

SoftrelayController::Connection
SoftrelayController::SubscribeToIncomingMessages(const IncomingMessageSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(incomingMessages, slot);
}
SoftrelayController::Connection
SoftrelayController::SubscribeToChannelRequests(const ChannelRequestSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(channelRequests, slot);
}
SoftrelayController::Connection
SoftrelayController::SubscribeToTelemetryTimeout(const TelemetryTimeoutSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(telemetryTimeout, slot);
}

// ---- Life ------------------------------------------------------------------------------------

void SoftrelayController::Start() {
  if (Stopping() || started.exchange(true))
    return;
  sessionThread = std::thread([this] { Run(); });
}

void SoftrelayController::BeginStop() {
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    stopRequested = true;
  }
  stopWake.notify_all();
  lookup.Cancel();
  // Now, not when the session's thread gets there: the channel's owner keeps a paid link up
  // until it hears the cancel, and that thread may still be on its way out of a call.
  ReleaseChannel();
}

void SoftrelayController::Stop() {
  BeginStop();
  if (sessionThread.joinable())
    sessionThread.join();
}

void SoftrelayController::KeepMessages() {
  std::lock_guard<std::mutex> lock(keepMutex);
  if (kept) {
    if (manager->UnsentCount() == 0)
      return; // the file holds it all
    // The earlier write emptied the queue: what the file holds joins what came back since.
    manager->LoadMessages();
  }
  manager->DumpMessages();
  kept = true;
}

void SoftrelayController::Shutdown() {
  KeepMessages();
}

bool SoftrelayController::Stopping() const {
  if (stop.Requested())
    return true;
  std::lock_guard<std::mutex> lock(stopMutex);
  return stopRequested;
}

bool SoftrelayController::SleepUntil(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(stopMutex);
  stop.WaitUntil(lock, stopWake, deadline, [this] { return stopRequested; });
  return !stopRequested && !stop.Requested();
}

bool SoftrelayController::RequestChannel() {
  std::lock_guard<std::mutex> lock(channelMutex);
  if (Stopping())
    return false;
  channelRequested = true;
  channelRequests(*this, true);
  return true;
}

void SoftrelayController::ReleaseChannel() {
  std::lock_guard<std::mutex> lock(channelMutex);
  if (!std::exchange(channelRequested, false))
    return;
  channelRequests(*this, false);
}

// ---- Program operations --------------------------------------------------------------------

int SoftrelayController::OutgoingMessage(const ByteArray &message) {
  return manager->HandleOutgoingMessage(message) ? SocketSession() : 0;
}

void SoftrelayController::UpdateChannelState(bool available) {
  channelAvailable = available;
}

void SoftrelayController::UpdateSignalStrength(int strength) {
  manager->SetSignalStrength(static_cast<std::uint8_t>(strength));
}

void SoftrelayController::SetVehicleUniqueID(std::uint32_t id) {
  manager->SetUniqueID(id);
}

int SoftrelayController::HighestPriorityMessage() const {
  return manager->HighestPriority();
}

ByteArray SoftrelayController::PopMessage() {
  return manager->PopMessage();
}

double SoftrelayController::TimeToNextRelayStatus() const {
  std::lock_guard<std::mutex> lock(timeMutex);
  const auto due = lastTransaction + std::chrono::seconds(settings.GetSleepTime());
  return std::chrono::duration<double>(due - Clock::now()).count();
}

void SoftrelayController::MarkTransaction() {
  std::lock_guard<std::mutex> lock(timeMutex);
  lastTransaction = Clock::now();
}

void SoftrelayController::SetSleepTime(int seconds) {
  Log(Logger::LT_INFO, ": Setting sleep time to " + std::to_string(seconds) + " seconds");
  settings.SetSleepTime(seconds);
  stopWake.notify_all(); // the session thread looks at the new time
}
void SoftrelayController::SetRetryRate(int seconds) {
  Log(Logger::LT_INFO, ": Setting retry rate to " + std::to_string(seconds) + " seconds");
  settings.SetRetryRate(seconds);
}
void SoftrelayController::SetRetries(int count) {
  Log(Logger::LT_INFO, ": Setting number of retries to " + std::to_string(count));
  settings.SetRetries(count);
  manager->SetRetries(count);
}
void SoftrelayController::SetTimeout(int seconds) {
  Log(Logger::LT_INFO, ": Setting timeout to " + std::to_string(seconds) + " seconds");
  settings.SetTimeoutSeconds(seconds);
}
void SoftrelayController::SetTelemetryInterrupt(bool on) {
  Log(Logger::LT_INFO, std::string(": Setting telemetry interrupt ") + (on ? "ON" : "OFF"));
  settings.GetMessageManagerSettings().SetTelemetryInterrupt(on);
}
void SoftrelayController::SetAckInterrupt(bool on) {
  Log(Logger::LT_INFO, std::string(": Setting ack interrupt ") + (on ? "ON" : "OFF"));
  settings.GetMessageManagerSettings().SetAckInterrupt(on);
}

// ---- Session thread ------------------------------------------------------------------------

void SoftrelayController::Run() {
  Log(Logger::LT_DEBUG, ": Starting...");
  while (!Stopping()) {
    try {
      if (TimeToNextRelayStatus() <= 0) {
        Log(Logger::LT_INFO, ": Starting new session.");
        if (SocketSession() == 0 &&
            !SleepUntil(Clock::now() + std::chrono::seconds(settings.GetRetryRate())))
          return;
      }
      Log(Logger::LT_INFO, ": Thread sleeping.");
      for (double left = TimeToNextRelayStatus(); left > 0; left = TimeToNextRelayStatus()) {
        const double nap = std::min(left, static_cast<double>(settings.GetRetryRate()));
        if (!SleepUntil(Clock::now() +
                        std::chrono::milliseconds(static_cast<long>(nap * 1000.0) + 1)))
          return;
      }
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, std::string(": Session thread caught ") + e.what());
      SleepUntil(Clock::now() + std::chrono::seconds(1)); // no tight loop on a lasting fault
    }
  }
}

int SoftrelayController::SocketSession() {
  std::unique_lock<std::mutex> session(sessionMutex, std::try_to_lock);
  if (!session.owns_lock()) {
    Log(Logger::LT_DEBUG, ": Socket Session already running");
    return 0;
  }
  try {
    RunSession();
  } catch (const std::exception &e) {
    Log(Logger::LT_ALERT,
        "Socket Session caught " + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
    ReleaseChannel();
  }
  return 1;
}

void SoftrelayController::RunSession() {
  if (!RequestChannel())
    return;
  const auto retryRate = [this] { return std::chrono::seconds(settings.GetRetryRate()); };
  const auto keepGoing = [this] {
    return manager->RequestKeepConnectionActive() || settings.GetSleepTime() == 0;
  };
  bool kept = false;
  for (int attempt = 0; attempt < settings.GetRetries() && !Stopping(); ++attempt) {
    const bool succeeded = StartSocketTransaction();
    const Clock::time_point next = Clock::now() + retryRate();
    if (!succeeded) {
      if (!SleepUntil(next))
        break;
      continue;
    }
    kept = keepGoing() && SleepUntil(next);
    break;
  }
  // A kept connection: one quiet or failed transaction is followed by one more.
  for (int pending = 2; kept && !Stopping();) {
    Log(Logger::LT_DEBUG, ": " + std::to_string(pending) + " Pending Connections");
    const Clock::time_point next = Clock::now() + retryRate();
    if (StartSocketTransaction() && keepGoing())
      pending = 2;
    else if (--pending == 0)
      break;
    if (!SleepUntil(next))
      break;
  }
  ReleaseChannel();
  if (manager->TelemetryTimeout()) {
    Log(Logger::LT_ERROR, ": Telemetry Timeout");
    telemetryTimeout(*this);
  }
}

// ---- Transaction ---------------------------------------------------------------------------

bool SoftrelayController::StartSocketTransaction() {
  transactionSucceeded = false;
  if (!channelAvailable)
    return false;
  asio::io_context io;
  tcp::socket socket(io);
  Log(Logger::LT_INFO, ": Connecting to: " + settings.GetHost());
  tcp::endpoint endpoint;
  try {
    // A numeric port: the resolver needs no services database. A name server that does not
    // answer gets the transaction's time, and the stop does not wait for it at all.
    endpoint =
        lookup.Resolve(settings.GetHost(), static_cast<unsigned short>(settings.GetHostPort()),
                       Clock::now() + std::chrono::seconds(settings.GetTimeoutSeconds()));
  } catch (const std::exception &e) {
    MarkTransaction();
    if (Stopping()) {
      Log(Logger::LT_INFO, std::string(": ") + e.what());
      return false;
    }
    Log(Logger::LT_ERROR,
        ": Exception during query: " + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what());
    Log(Logger::LT_ERROR, ": Could not connect to Quaynet. Ending socket session.");
    return false;
  }
  std::ostringstream where;
  where << endpoint;
  Log(Logger::LT_INFO, ": Connecting to: " + where.str());
  socket.async_connect(endpoint, [this, &socket](const boost::system::error_code &error) {
    HandleConnection(socket, error);
  });
  // The transaction's deadline; Stop ends it early.
  const int timeoutSeconds = settings.GetTimeoutSeconds();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (!io.stopped() && Clock::now() < deadline && !Stopping())
    io.run_for(std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(100)));
  if (!io.stopped()) {
    Log(Logger::LT_ERROR,
        ": Connection to Quaynet Timed out after " + std::to_string(timeoutSeconds) + " seconds!");
    CloseSocket(socket);
  }
  // Whatever ended it (the time-out, the server's close, a read or write error, the stop), a
  // unit the connection cut short is dropped, never joined to the next connection's bytes, and
  // what shore did not confirm is sent again.
  manager->EndOfAnswer();
  manager->RequeueLastPacket();
  MarkTransaction();
  return transactionSucceeded;
}

void SoftrelayController::HandleConnection(tcp::socket &socket,
                                           const boost::system::error_code &error) {
  if (error == asio::error::operation_aborted) {
    Log(Logger::LT_ERROR, ": Async connect has been aborted");
    CloseSocket(socket);
    return;
  }
  if (error) {
    Log(Logger::LT_ERROR, ": Error making connection: " + error.message());
    return;
  }
  ReadNext(socket);
  Log(Logger::LT_INFO, ": Connected successfully!");
  ByteArray packet;
  manager->GetOutgoingPacket(packetBudget, packet);
  // Sizes only: the packets carry key, pass phrase and channel ID, which no log may hold.
  Log(Logger::LT_DEBUG, ": Outgoing relay message: " + std::to_string(packet.size()) + " bytes");
  boost::system::error_code writeError;
  const std::size_t written =
      asio::write(socket, asio::buffer(packet.data(), packet.size()), writeError);
  Log(Logger::LT_INFO, ": Sent " + std::to_string(written) + " bytes");
  if (writeError) {
    // The server drops a torn packet: its messages wait for the next one.
    Log(Logger::LT_ERROR, ": Error sending messages. " + writeError.message());
    manager->RequeueLastPacket();
    CloseSocket(socket);
  }
}

void SoftrelayController::ReadNext(tcp::socket &socket) {
  socket.async_read_some(asio::buffer(receiveBuffer),
                         [this, &socket](const boost::system::error_code &error,
                                         std::size_t count) { HandleRead(socket, error, count); });
}

void SoftrelayController::HandleRead(tcp::socket &socket, const boost::system::error_code &error,
                                     std::size_t count) {
  if (error || count == 0) {
    if (error == asio::error::eof)
      Log(Logger::LT_INFO, ": Socket has been closed by server.");
    else if (error && error != asio::error::operation_aborted)
      Log(Logger::LT_ERROR, ": Error encountered on async read with " + std::to_string(count) +
                                " bytes. Error: " + error.message());
    manager->EndOfAnswer();
    CloseSocket(socket);
    return;
  }
  const ByteArray packet(receiveBuffer.data(), receiveBuffer.data() + count);
  ReadNext(socket);
  try {
    Log(Logger::LT_DEBUG,
        ": Incoming Relay Message (" + std::to_string(count) + " bytes) Received");
    manager->ProcessIncomingPacket(packet);
    transactionSucceeded = true;
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, ": Exception when handling incoming relay message.");
    Log(Logger::LT_ERROR,
        ": Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what());
  }
}

void SoftrelayController::CloseSocket(tcp::socket &socket) {
  try {
    Log(Logger::LT_DEBUG, ": Closing Socket...");
    boost::system::error_code ignored;
    if (socket.is_open()) {
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.cancel(ignored);
      socket.close(ignored);
    }
    // Every socket here lives on its own transaction's io_context.
    static_cast<asio::io_context &>(socket.get_executor().context()).stop();
  } catch (const std::exception &e) {
    // Called at the end of every transaction: a failure here must not leave it.
    Log(Logger::LT_ERROR, ": Exception closing socket.");
    Log(Logger::LT_ERROR,
        ": Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what());
  }
}

} // namespace Softrelay
} // namespace Brinewright
