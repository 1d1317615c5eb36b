#include "BRZCommunicator.h"

#include "TarvoFramework/stop/OwnerWait.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "Tidings/events/SBDEngineStop.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <typeinfo>

namespace Brinewright {
namespace Burstqueue {

using DialhostLib::SBDModem;
using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::TimeCounter;
using Guard = boost::lock_guard<TarvoFramework::ILockableConcept>;

namespace {
bool IsModel95(const std::string &model) {
  return model.compare(0, 2, "95") == 0;
}
} // namespace

BRZCommunicator::BRZCommunicator(const BRZCommunicatorSettings &settings, Logger &logger,
                                 TarvoFramework::SerialPortFactory openPort,
                                 TarvoFramework::StopWait &stop)
    : settings(settings), logger(logger), openPort(std::move(openPort)), stop(stop),
      powerSwitch(stop, "the satellite modem's power") {}

BRZCommunicator::~BRZCommunicator() {
  try {
    Shutdown();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        std::string("BRZCommunicator shutdown failed while destroying: ") + e.what());
  }
}

void BRZCommunicator::Log(Logger::LogType type, const std::string &text) {
  logger.Write(type, text.c_str());
}

void BRZCommunicator::Initialize() {
  Log(Logger::LT_INFO, "BRZCommunicator::Initialize");
  Guard guard(initLock);
  if (thread) {
    Log(Logger::LT_WARNING, "BRZCommunicator::Initialize: Communicator was already initialized");
    return;
  }
  Log(Logger::LT_DEBUG, "BRZCommunicator::Initialize: Starting new thread for background");
  shutdownSemaphore.SetCount(0);
  {
    std::lock_guard<std::mutex> ending(endMutex);
    threadDone = false;
    inSession = false;
  }
  {
    Guard modemGuard(modemLock);
    abandoning = false;
  }
  thread = std::make_shared<std::thread>([this] { Background(); });
  stopHook =
      stop.OnBegin([this](TarvoFramework::StopWait::Clock::time_point) { WakeForShutdown(); });
  if (stop.Requested())
    WakeForShutdown();
}

void BRZCommunicator::WakeForShutdown() {
  shutdownSemaphore.Post();
  sessionSemaphore.PostOnce(); // requests not yet served are one session
}

bool BRZCommunicator::AwaitThreadEnd() {
  using Clock = TarvoFramework::StopWait::Clock;
  const auto grace = std::chrono::milliseconds(timings.stopGraceMs);
  const Clock::time_point began = Clock::now();
  Clock::time_point graceEnd = began + grace;
  bool sessionSeen = false;
  // A session's answer is awaited for as long as the modem itself waits for it: it is paid
  // for, and an answer taken is recorded, so that the message does not go out twice. Any
  // other exchange gets the grace, then is abandoned. Neither, nor the grace after a session,
  // goes past the bound its caller (the shore channel's "BRZ --stop") is given.
  const Clock::time_point last = began + std::chrono::milliseconds(timings.engineStopBoundMs);
  const Clock::time_point sessionEnd =
      std::min(graceEnd + std::chrono::milliseconds(
                              settings.GetSBDModemSettings().GetLongTransactionTimeoutMS()),
               last - grace);
  std::unique_lock<std::mutex> lock(endMutex);
  for (;;) {
    if (threadDone)
      return true;
    // The steps after a session's answer (recording it, the next check) get a grace of their
    // own from its end.
    if (inSession) {
      sessionSeen = true;
    } else if (sessionSeen) {
      sessionSeen = false;
      graceEnd = std::min(std::max(graceEnd, Clock::now() + grace), last);
    }
    // The program's stop, begun before or during this wait, cuts both to what it allows.
    Clock::time_point answerEnd = sessionEnd;
    Clock::time_point otherEnd = graceEnd;
    const bool stopping = stop.Requested();
    if (stopping) {
      const Clock::time_point last =
          stop.Deadline() - std::chrono::milliseconds(timings.stopMarginMs);
      answerEnd = last;
      otherEnd = std::min(graceEnd, last);
    }
    const Clock::time_point until = inSession ? answerEnd : otherEnd;
    if (Clock::now() >= until)
      return false;
    const bool sessionThen = inSession;
    const auto changed = [&] { return threadDone || inSession != sessionThen; };
    if (!stopping) {
      stop.WaitUntil(lock, endChanged, until, changed);
    } else {
      // Through a stop that never begins: the program's stop, begun, does not cut this wait
      // for the thread's end; its deadline bounds it (until).
      TarvoFramework::StopWait().WaitUntil(lock, endChanged, until, changed);
    }
  }
}

void BRZCommunicator::SetInSession(bool value) {
  {
    std::lock_guard<std::mutex> ending(endMutex);
    inSession = value;
  }
  endChanged.notify_all();
}

void BRZCommunicator::Shutdown() {
  Log(Logger::LT_INFO, "BRZCommunicator::Shutdown");
  Guard guard(initLock);
  if (!thread) {
    // Never started, or stopped already ("BRZ --stop" before the program's stop).
    Log(Logger::LT_INFO, "BRZCommunicator::Shutdown: Communicator was not initialized");
    return;
  }
  std::shared_ptr<std::thread> running;
  running.swap(thread);
  WakeForShutdown();
  const auto began = std::chrono::steady_clock::now();
  if (!AwaitThreadEnd()) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    Log(Logger::LT_WARNING, "BRZCommunicator::Shutdown: the thread has not ended within " +
                                std::to_string(waited.count()) +
                                " ms; the modem's exchange is abandoned");
    std::shared_ptr<SBDModem> current;
    {
      Guard modemGuard(modemLock);
      abandoning = true;
      current = modem;
    }
    if (current)
      current->Abandon();
  }
  running->join();
  stopHook.Reset();
}

void BRZCommunicator::SetModem(const std::shared_ptr<SBDModem> &value) {
  Guard modemGuard(modemLock);
  modem = value;
  if (modem && abandoning)
    modem->Abandon();
}

void BRZCommunicator::RequestSession() {
  Guard guard(initLock);
  if (!thread)
    throw std::logic_error("Not initialized");
  sessionSemaphore.PostOnce(); // requests not yet served are one session
}

void BRZCommunicator::SetPosition(double latitude, double longitude) {
  savedPosition.Note(latitude, longitude);
}

TarvoFramework::ILockableConcept &BRZCommunicator::GetEventLock() {
  return eventLock;
}

BRZCommunicator::Connection
BRZCommunicator::SubscribeReceivedData(const ReceivedDataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(receivedDataSignal, slot);
}
BRZCommunicator::Connection
BRZCommunicator::SubscribeRequestDataToSend(const RequestDataToSendSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(requestDataToSendSignal, slot);
}
BRZCommunicator::Connection
BRZCommunicator::SubscribeSentData(const SentDataSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(sentDataSignal, slot);
}
BRZCommunicator::Connection
BRZCommunicator::SubscribeStatistics(const StatisticsSignal::slot_type &slot) {
  return TarvoFramework::GenericSubscribe(statisticsSignal, slot);
}

unsigned BRZCommunicator::TransmitBufferSizeFromModel(const std::string &model) {
  return IsModel95(model) ? 1960 : 340;
}

double BRZCommunicator::GetCurrentTime() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0)
    return 0;
  return now.tv_sec + now.tv_usec / 1e6;
}

void BRZCommunicator::OnRingIndicator(SBDModem & /*modem*/) {
  Log(Logger::LT_NOTICE, "Ring indicator says message available");
  sessionSemaphore.PostOnce(); // requests not yet served are one session
}

// Once seen, the thread keeps the shutdown semaphore's count, so every later
// check reports the shutdown again.
bool BRZCommunicator::ShutdownPending() {
  if (!shutdownSeen && shutdownSemaphore.TryWait())
    shutdownSeen = true;
  return shutdownSeen;
}

void BRZCommunicator::FireStatistics(bool onlyIfChanged) {
  statistics.UpdateReliable(GetCurrentTime(), settings.GetNetworkTimeoutSeconds());
  if (onlyIfChanged && statistics == firedStatistics)
    return;
  firedStatistics = statistics;
  Log(Logger::LT_NOTICE, "Statistics event " + firedStatistics.ToString());
  try {
    statisticsSignal(*this, statistics);
  } catch (...) { // a subscriber's failure must not end the engine
  }
}

void BRZCommunicator::FireReceivedData(const ByteArray &data, unsigned mtmsn) {
  Log(Logger::LT_NOTICE,
      "ReceivedData event data=" + data.ToHexString() + " MTMSN=" + std::to_string(mtmsn));
  try {
    receivedDataSignal(*this, data, mtmsn);
  } catch (...) {
  }
}

void BRZCommunicator::FireSentData(unsigned long cookie, unsigned momsn) {
  Log(Logger::LT_NOTICE,
      "SentData event cookie=" + std::to_string(cookie) + " MOSMN=" + std::to_string(momsn));
  try {
    sentDataSignal(*this, cookie, momsn);
  } catch (...) {
  }
}

void BRZCommunicator::RequestData(const std::string &shutdownText) {
  requestedInterval = 0;
  const unsigned size = TransmitBufferSizeFromModel(statistics.model);
  Log(Logger::LT_NOTICE, "RequestDataToSend event maxPacketSize=" + std::to_string(size));
  try {
    requestDataToSendSignal(*this, size, moBuffer, moCookie, requestedInterval);
  } catch (...) {
  }
  if (ShutdownPending())
    throw ShutdownRequested(shutdownText);
}

void BRZCommunicator::SetCommunicating(bool value) {
  statistics.communicating = value;
  FireStatistics(true);
}

void BRZCommunicator::DoWait(TimeCounter &counter, unsigned limitMs, const std::string &name) {
  if (!counter.IsRunning()) {
    Log(Logger::LT_DEBUG, "Timer for " + name + " is not running");
    return;
  }
  if (limitMs == 0) {
    Log(Logger::LT_DEBUG, name + " = 0");
  } else {
    const unsigned rest = counter.Remaining(limitMs);
    if (rest > 0) {
      Log(Logger::LT_DEBUG, "Waiting " + std::to_string(rest) + " ms for " + name);
      const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
      // The program's stop ends the wait as its own shutdown does.
      if (shutdownSeen || stop.AcquireFor(shutdownSemaphore, std::chrono::milliseconds(rest)) ||
          stop.Requested()) {
        shutdownSeen = true;
        throw ShutdownRequested("Shutdown requested during wait for " + name);
      }
    }
  }
  counter.Reset(0, false);
}

void BRZCommunicator::PowerModem(bool on) {
  const std::string &verb = on ? settings.GetPowerOnVerb() : settings.GetPowerOffVerb();
  const std::string word = on ? "ON" : "OFF";
  if (!verb.empty())
    Log(Logger::LT_INFO, "Executing '" + verb + "' to set power " + word);
  const TarvoFramework::PowerResult result =
      powerSwitch.Switch(on, settings.GetPowerOnVerb(), settings.GetPowerOffVerb(), &logger);
  switch (result.outcome) {
  case TarvoFramework::PowerResult::Outcome::NoVerb:
    Log(Logger::LT_WARNING, "No verb defined for power " + word);
    break;
  case TarvoFramework::PowerResult::Outcome::Abnormal:
    Log(Logger::LT_WARNING, "Power " + word + " verb terminated abnormally" + result.Note());
    break;
  case TarvoFramework::PowerResult::Outcome::Failed:
    Log(Logger::LT_WARNING,
        "Power " + word + " verb exited with status " + std::to_string(result.ExitStatus()));
    break;
  case TarvoFramework::PowerResult::Outcome::Switched:
    Log(Logger::LT_INFO, "Power " + word + " verb succeeded");
    break;
  }
  powerOn = on;
}

void BRZCommunicator::DeallocateModem() {
  if (modem) {
    std::shared_ptr<SBDModem> closing = modem;
    SetModem(nullptr);
    ringConnection.reset();
    closing->Shutdown();
  }
  modemUpCounter.Reset(0, false);
  powerOnCounter.Reset(0, false);
  if (powerOn) {
    PowerModem(false);
    offTimeCounter.Reset(0, true);
  }
}

void BRZCommunicator::InitializeModem() {
  if (offTimeCounter.IsRunning()) {
    DoWait(offTimeCounter, settings.GetMinOffTimeMS(), "Modem Off Time");
    offTimeCounter.Reset(0, false);
  }
  try {
    if (!powerOn) {
      PowerModem(true);
      powerOnCounter.Reset(0, true);
      if (settings.GetModemPowerOnDelayMS() != 0) {
        TimeCounter delay(0, true);
        DoWait(delay, settings.GetModemPowerOnDelayMS(), "Modem On Delay");
      }
      modemUpCounter.Reset(0, true);
    }
    const bool existed = static_cast<bool>(modem);
    if (!existed) {
      modemSettings = settings.GetSBDModemSettings();
      SetModem(std::make_shared<SBDModem>(logger, modemSettings, openPort));
      ringConnection =
          modem->SubscribeRing([this](SBDModem &ringing) { OnRingIndicator(ringing); });
      try {
        modem->Intialize();
      } catch (...) {
        {
          Guard guard(modem->GetEventLock());
          ringConnection.reset();
        }
        SetModem(nullptr);
        throw;
      }
    }
    if (ShutdownPending())
      return;
    if (statistics.communicating && existed)
      return;
    try {
      ConfigureModem();
      AwaitSystemTime();
      if (IsModel95(statistics.model))
        AwaitRegistration();
      if (ShutdownPending())
        throw ShutdownRequested("Shutdown requested while initializing modem connection");
      SetCommunicating(true);
    } catch (...) {
      SetCommunicating(false);
      throw;
    }
  } catch (const SBDModem::NetworkError &) {
    throw;
  } catch (...) {
    powerOnCounter.Reset(0, false);
    throw;
  }
}

void BRZCommunicator::ConfigureModem() {
  if (!ShutdownPending())
    modem->ConfigureInterface();
  if (!ShutdownPending())
    modem->SetIndicatorEventReporting(
        SBDModem::IndicatorEventReporting(false, false, false, false));
  if (!ShutdownPending())
    modem->SetRingIndication(false);
  if (!ShutdownPending())
    statistics.model = modem->GetModel();
  if (!ShutdownPending())
    statistics.serialNum = modem->GetSerialNumber();
  if (IsModel95(statistics.model)) {
    if (!ShutdownPending())
      modem->SetNetworkRegistration(0);
    statistics.simNum = modem->GetSIMCardNumber();
  } else {
    statistics.simNum.clear();
  }
}

void BRZCommunicator::AwaitSystemTime() {
  for (;;) {
    try {
      modem->RequestSystemTime();
      return;
    } catch (const SBDModem::ActionFailed &) {
      if (powerOnCounter.Remaining(settings.GetNetworkAvailableTimeoutMS()) == 0)
        throw SBDModem::NetworkError(
            "Failed to get system time within configured network registration timeout");
      TimeCounter poll(0, true);
      DoWait(poll, timings.networkPollMs, "Network Status Polling Delay");
    }
  }
}

void BRZCommunicator::AwaitRegistration() {
  unsigned status = modem->GetNetworkRegistration().status;
  while (status == 2 || status == 4) {
    if (powerOnCounter.Remaining(settings.GetNetworkAvailableTimeoutMS()) == 0)
      throw SBDModem::NetworkError(
          "Timed out while waiting for a good network status after power up");
    TimeCounter poll(0, true);
    DoWait(poll, timings.networkPollMs, "Network Status Polling Delay");
    status = modem->GetNetworkRegistration().status;
  }
  switch (status) {
  case 0:
    throw SBDModem::NetworkError("Modem stopped attempting to register with network");
  case 3:
    throw SBDModem::NetworkError("Modem network registration was denied");
  case 1:
  case 5:
    powerOnCounter.Reset(0, false);
    return;
  default:
    throw SBDModem::NetworkError("Unexpected network registration status");
  }
}

void BRZCommunicator::Session(bool &messagesWaiting) {
  InitializeModem();
  // From here to the MT message read, the gateway's answer is on its way: a stop awaits it.
  struct InSession {
    BRZCommunicator &engine;
    explicit InSession(BRZCommunicator &engine) : engine(engine) { engine.SetInSession(true); }
    ~InSession() { engine.SetInSession(false); }
  } inSessionNow(*this);
  // A session begun now could only be abandoned, its message sent again after the restart.
  if (ShutdownPending())
    throw ShutdownRequested("Shutdown requested before the session");
  if (moBuffer.empty())
    modem->ClearSBDBuffers(true, false);
  else
    modem->WriteMOBuffer(std::string(moBuffer.begin(), moBuffer.end()));
  SetCommunicating(true);
  try {
    Log(Logger::LT_INFO, "Signal strength = " + std::to_string(modem->GetSignalStrength(true)));
  } catch (const std::exception &) {
    Log(Logger::LT_INFO, "Failed to read signal strength");
  }
  ++statistics.numSessions;
  const std::optional<Tidings::LastPosition::Fix> fix = savedPosition.Last();
  const SBDModem::SessionStatusExtended result =
      fix ? modem->SessionExecute(false, fix->latitude, fix->longitude)
          : modem->SessionExecute(false);
  result.ThrowError();
  statistics.accessOK = true;
  statistics.networkOK = true;
  statistics.networkLossTime = 0;
  const bool good = result.GoodMOStatus() || result.GoodMTStatus();
  const bool received = result.HaveMTMessage();
  const bool sent = result.GoodMOStatus() && !moBuffer.empty();
  statistics.numSessionsSuccessful += good ? 1 : 0;
  statistics.numSent += sent ? 1 : 0;
  statistics.numReceived += received ? 1 : 0;
  FireStatistics(true);
  messagesWaiting = result.mtCountQueued > 0;
  sessionCounter.Reset(0, true);
  if (sent) {
    FireSentData(moCookie, result.moMSN);
    moCookie = 0;
    moBuffer.clear();
  }
  if (received) {
    const std::string message = modem->ReadMTBuffer();
    if (!message.empty())
      FireReceivedData(ByteArray(message.data(), message.size()), result.mtMSN);
  }
}

void BRZCommunicator::RunPass(bool &commFailure, bool &networkFailure, bool &messagesWaiting,
                              TimeCounter &throttle) {
  const unsigned maxOn = settings.GetMaxOnTimeMS();
  const bool duty = settings.GetDutyCycleModem();
  Log(Logger::LT_DEBUG,
      "ModemUpCounter running=" + std::to_string(modemUpCounter.IsRunning() ? 1 : 0) + " maxon=" +
          std::to_string(maxOn) + " remaining=" + std::to_string(modemUpCounter.Remaining(maxOn)) +
          " duty=" + std::to_string(duty ? 1 : 0));
  const auto onTimeUsedUp = [&] {
    return modemUpCounter.IsRunning() && maxOn != 0 && modemUpCounter.Remaining(maxOn) == 0 &&
           duty && modem;
  };
  if (onTimeUsedUp() && powerOn) {
    Log(Logger::LT_DEBUG, "Max modem up time exceeded: shutting the modem off");
    DeallocateModem();
  }
  if (sessionCounter.IsRunning() && !powerOn && failureDelayCounter.IsRunning()) {
    if (commFailure)
      DoWait(failureDelayCounter, settings.GetCommFailureDelayMS(), "Comm Fail Delay");
    else if (networkFailure)
      DoWait(failureDelayCounter, settings.GetNetworkFailDelayMS(), "Network Fail Delay");
    failureDelayCounter.Reset(0, false);
  }
  if (throttle.IsRunning())
    DoWait(throttle, timings.commandThrottleMs, "Failed Command Throttle");

  if (statistics.model.empty())
    InitializeModem();
  if (moBuffer.empty())
    RequestData("Shutdown requested during check for messages");

  // Without data, a session waits for the mailbox interval or a wake-up once
  // a session has completed and no messages are known to wait.
  if (moBuffer.empty() && sessionCounter.IsRunning() && !messagesWaiting)
    MailboxWait();
  if (moBuffer.empty() && !statistics.model.empty())
    RequestData("Shutdown requested while waiting for new message");
  if (!moBuffer.empty() || settings.GetMailboxCheckIntervalMS() != 0 || messagesWaiting)
    Session(messagesWaiting);

  if (onTimeUsedUp()) {
    Log(Logger::LT_WARNING, "Max modem on time exceeded, cycling power to modem");
    DeallocateModem();
  }
}

void BRZCommunicator::MailboxWait() {
  const unsigned interval = settings.GetMailboxCheckIntervalMS();
  if (interval == 0) {
    Log(Logger::LT_DEBUG, "Waiting indefinitely for message available");
    TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), sessionSemaphore);
    return;
  }
  unsigned wait = std::max(interval, timings.mailboxFloorMs);
  if (requestedInterval != 0 && requestedInterval < wait)
    wait = requestedInterval;
  const unsigned rest = sessionCounter.Remaining(wait);
  if (rest > timings.dutyOffAboveMs && settings.GetDutyCycleModem())
    DeallocateModem(); // switched off for a long wait
  if (rest == 0)
    return;
  Log(Logger::LT_DEBUG, "Waiting " + std::to_string(rest) + " ms for message available");
  TarvoFramework::AcquireUntilOwnerStops(TarvoFramework::StopWait::Process(), sessionSemaphore,
                                         std::chrono::milliseconds(rest));
}

void BRZCommunicator::CloseAfterFailure(bool &commFailure) {
  SetCommunicating(false);
  failureDelayCounter.Reset(0, true);
  DeallocateModem();
  commFailure = true;
}

void BRZCommunicator::Background() {
  for (TimeCounter *counter :
       {&modemUpCounter, &offTimeCounter, &sessionCounter, &failureDelayCounter, &powerOnCounter})
    counter->Reset(0, false);
  powerOn = false;
  moBuffer.clear();
  moCookie = 0;
  requestedInterval = 0;
  SetModem(nullptr);
  PowerModem(false); // start from a known off state
  offTimeCounter.Reset(0, true);
  firedStatistics = statistics;
  FireStatistics(false);

  bool commFailure = false;
  bool networkFailure = false;
  bool messagesWaiting = false;
  TimeCounter throttle(0, false);
  while (!ShutdownPending()) {
    // A failure while handling a failure must not end the thread either.
    try {
      try {
        RunPass(commFailure, networkFailure, messagesWaiting, throttle);
      } catch (const SBDModem::AccessDenied &e) {
        Log(Logger::LT_WARNING, std::string("Caught access denied exception '") + e.what() + "'");
        statistics.accessOK = false;
        FireStatistics(true);
        DeallocateModem();
        throttle.Reset(0, true);
      } catch (const SBDModem::ActionFailed &e) {
        Log(Logger::LT_WARNING, std::string("Caught action failed exception '") + e.what() + "'");
        throttle.Reset(0, true);
      } catch (const SBDModem::BusyTryLater &e) {
        Log(Logger::LT_WARNING, std::string("Caught busy exception '") + e.what() + "'");
        throttle.Reset(0, true);
      } catch (const SBDModem::NetworkError &e) {
        Log(Logger::LT_WARNING, std::string("Caught network error exception '") + e.what() + "'");
        if (!HandleNetworkError(networkFailure))
          break;
      } catch (const SBDModem::ProtocolError &e) {
        Log(Logger::LT_WARNING, std::string("Caught protocol error exception '") + e.what() + "'");
        CloseAfterFailure(commFailure);
      } catch (const SBDModem::ProtocolTimeout &e) {
        Log(Logger::LT_WARNING,
            std::string("Caught protocol timeout exception '") + e.what() + "'");
        CloseAfterFailure(commFailure);
      } catch (const ShutdownRequested &e) {
        Log(Logger::LT_INFO, std::string("Caught shutdown exception: ") + e.what());
        break;
      } catch (const SBDModem::Abandoned &e) {
        // Only Shutdown abandons: a session cut short, its data left unreported.
        Log(Logger::LT_INFO, std::string("Caught shutdown exception: ") + e.what());
        break;
      } catch (const std::exception &e) {
        Log(Logger::LT_ERROR, "Caught exception " + TarvoFramework::RunTimeTypeName(typeid(e)) +
                                  " '" + e.what() + "'");
        CloseAfterFailure(commFailure);
      }
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR,
          std::string("Failure while recovering from a failed pass: ") + e.what());
    }
  }
  try {
    DeallocateModem();
  } catch (const std::exception &e) {
    Log(Logger::LT_WARNING, "Caught " + TarvoFramework::RunTimeTypeName(typeid(e)) + " '" +
                                e.what() +
                                "' while deallocating modem on exit from background thread");
  }
  // The thread ends only when it was asked to (a stop, "BRZ --stop").
  Log(Logger::LT_INFO, "Exiting BRZCommunicator background thread");
  if (shutdownSeen) {
    shutdownSeen = false;
    shutdownSemaphore.Post();
  }
  {
    std::lock_guard<std::mutex> ending(endMutex);
    threadDone = true;
  }
  endChanged.notify_all();
}

// False when a shutdown arrived during the throttle delay.
bool BRZCommunicator::HandleNetworkError(bool &networkFailure) {
  if (statistics.networkOK)
    statistics.networkLossTime = static_cast<std::uint32_t>(GetCurrentTime());
  statistics.networkOK = false;
  FireStatistics(true);
  if (powerOnCounter.IsRunning() &&
      powerOnCounter.Remaining(settings.GetNetworkAvailableTimeoutMS()) == 0) {
    failureDelayCounter.Reset(0, true);
    DeallocateModem();
    networkFailure = true;
    return true;
  }
  try {
    TimeCounter delay(0, true);
    DoWait(delay, timings.commandThrottleMs, "Command Throttle Delay");
  } catch (const ShutdownRequested &e) {
    Log(Logger::LT_INFO, std::string("Caught shutdown exception: ") + e.what());
    return false;
  }
  return true;
}

} // namespace Burstqueue
} // namespace Brinewright
