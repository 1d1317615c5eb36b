#pragma once

#include "BRZCommunicatorSettings.h"

#include "DialhostLib/SBDModem.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/process/PowerSwitch.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include "Tidings/events/SBDEngineStop.h"
#include "Tidings/server/LastPosition.h"

#include <boost/signals2.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace Brinewright {
namespace Burstqueue {

// The SBD modem session engine of the queue program: one background thread
// switches the modem's power, configures it and runs sessions; the owner
// supplies data and takes results through the signals.
//
// Threads and locks: the owner's threads call Initialize, Shutdown,
// RequestSession and SetPosition; the background thread owns the modem and the
// statistics and fires every signal, with none of the engine's locks held; the
// modem's listener thread only posts a ring's wake-up. initLock guards the
// thread object and is held by Shutdown while it joins the thread, which never
// takes it; the saved position guards itself; modemLock guards the modem
// pointer, which the thread sets and Shutdown reads to abandon the modem's
// exchange; the power keeper's lock the power-off verb the stop keeps while the
// modem is on; endMutex the thread's end and whether it is in a session, which
// Shutdown waits on. Each is taken alone, after any lock of the owner's (the controller
// asks for a session under its own lock). The event lock is the owner's to
// hold while it drops its connections. The program's stop, when it begins,
// posts the same wake-ups as Shutdown from the thread that begins it, so that
// every pause and wait of the thread ends then; a session's exchange goes on.
class BRZCommunicator : public TarvoFramework::LockableConceptMutex {
public:
  // The state and counters of the modem link, as the engine publishes them.
  struct Statistics {
    bool communicating = false; // the modem is open, configured and answering
    bool networkOK = false;     // the last session got through the network
    bool accessOK = false;      // the gateway accepted the last session
    std::string model;          // as read at configuration
    std::string serialNum;      // the IMEI
    std::string simNum;         // read only for a model beginning "95"
    std::uint32_t numSent = 0;
    std::uint32_t numReceived = 0;
    std::uint32_t numSessions = 0;
    std::uint32_t numSessionsSuccessful = 0;
    bool reliable = false; // computed when the record is published
    // Seconds since 1970 when networkOK last went from true to false; 0 after a good session.
    std::uint32_t networkLossTime = 0;

    std::string ToString() const;
    // reliable and the loss time are left out: they alone do not make news.
    bool operator==(const Statistics &other) const;
    bool operator!=(const Statistics &other) const { return !(*this == other); }

    // A link that answers and is accepted counts as reliable while the network
    // is good, and again once networkTimeoutSeconds have passed since the loss.
    void UpdateReliable(double nowSeconds, std::uint32_t networkTimeoutSeconds);
  };

  // Thrown inside the thread to abandon a wait or a step when a shutdown arrives.
  class ShutdownRequested : public std::runtime_error {
  public:
    explicit ShutdownRequested(const std::string &what) : std::runtime_error(what) {}
  };

  // The engine's fixed delays; tests shorten them.
  struct Timings {
    unsigned mailboxFloorMs = 30000;   // least wait between mailbox checks
    unsigned dutyOffAboveMs = 10000;   // longer mailbox waits switch the modem off
    unsigned networkPollMs = 3000;     // between polls for time and registration
    unsigned commandThrottleMs = 5000; // after a failed command
    // What Shutdown leaves the thread to end by itself when it is in no
    // session; then the modem's exchange is abandoned. Outside the program's
    // stop a session under way gets this and the modem's own session time-out
    // (its long transaction time-out), so that its answer is taken.
    unsigned stopGraceMs = 3000;
    // During the program's stop, a session's answer is awaited until the
    // stop's deadline less this: what the rest of the stop needs once the
    // engine has ended (saving the queue, the event link's drain of what the
    // session reported, unregistering). Any other exchange is abandoned at once.
    unsigned stopMarginMs = 1500;
    // The most Shutdown waits outside the program's stop, a session's answer and
    // the grace after it included: what "BRZ --stop" is known to take.
    unsigned engineStopBoundMs =
        static_cast<unsigned>(std::chrono::milliseconds(Tidings::engineStopBound).count());
  };

  using ReceivedDataSignal =
      boost::signals2::signal<void(BRZCommunicator &, const TarvoFramework::ByteArray &, unsigned)>;
  using RequestDataToSendSignal = boost::signals2::signal<void(
      BRZCommunicator &, unsigned, TarvoFramework::ByteArray &, unsigned long &, unsigned &)>;
  using SentDataSignal = boost::signals2::signal<void(BRZCommunicator &, unsigned long, unsigned)>;
  using StatisticsSignal = boost::signals2::signal<void(BRZCommunicator &, const Statistics &)>;
  using Connection = TarvoFramework::SignalConnection;

  // openPort opens the modem's port each time the modem is set up; tests give an
  // in-memory one. The stop is the program's, which must outlive the engine.
  BRZCommunicator(const BRZCommunicatorSettings &settings, TarvoFramework::Logger &logger,
                  TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort,
                  TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process());
  BRZCommunicator(const BRZCommunicator &) = delete;
  BRZCommunicator &operator=(const BRZCommunicator &) = delete;
  ~BRZCommunicator() override;

  virtual void Initialize();
  // Ends the thread within the timings' stop grace and a moment, whatever the
  // modem does; a session under way gets the modem's session time-out too, or,
  // during the program's stop, until its deadline less the stop margin. A
  // session answered meanwhile is reported (SentData) before it returns; one cut
  // short keeps its data unreported.
  virtual void Shutdown();
  virtual void SetPosition(double latitude, double longitude);
  virtual TarvoFramework::ILockableConcept &GetEventLock();
  // Wakes the thread for a session; several requests before it wakes count as one.
  virtual void RequestSession();
  virtual Connection SubscribeReceivedData(const ReceivedDataSignal::slot_type &slot);
  virtual Connection SubscribeRequestDataToSend(const RequestDataToSendSignal::slot_type &slot);
  virtual Connection SubscribeSentData(const SentDataSignal::slot_type &slot);
  virtual Connection SubscribeStatistics(const StatisticsSignal::slot_type &slot);

  // Set before Initialize.
  void SetTimings(const Timings &value) { timings = value; }

  // The largest MO message the modem model takes.
  static unsigned TransmitBufferSizeFromModel(const std::string &model);
  // Wall-clock seconds since 1970; 0 when the clock cannot be read.
  static double GetCurrentTime();

private:
  void Background();
  // Until the thread has ended (true) or its time is up. Woken by the thread's end, by a
  // session's start and end, and by the stop, which shortens its time.
  bool AwaitThreadEnd();
  void SetInSession(bool value);
  // Shutdown's wake-ups, without the join.
  void WakeForShutdown();
  void RunPass(bool &commFailure, bool &networkFailure, bool &messagesWaiting,
               TarvoFramework::TimeCounter &throttle);
  void MailboxWait();
  void CloseAfterFailure(bool &commFailure);
  bool HandleNetworkError(bool &networkFailure);
  void Session(bool &messagesWaiting);
  void InitializeModem();
  void ConfigureModem();
  void AwaitSystemTime();
  void AwaitRegistration();
  void DeallocateModem();
  // The thread's changes of the modem, seen by Shutdown.
  void SetModem(const std::shared_ptr<DialhostLib::SBDModem> &value);
  void PowerModem(bool on);
  void DoWait(TarvoFramework::TimeCounter &counter, unsigned limitMs, const std::string &name);
  void RequestData(const std::string &shutdownText);
  bool ShutdownPending();
  void OnRingIndicator(DialhostLib::SBDModem &modem);
  void FireStatistics(bool onlyIfChanged);
  void FireReceivedData(const TarvoFramework::ByteArray &data, unsigned mtmsn);
  void FireSentData(unsigned long cookie, unsigned momsn);
  void SetCommunicating(bool value);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  const BRZCommunicatorSettings settings;
  TarvoFramework::Logger &logger;
  const TarvoFramework::SerialPortFactory openPort;
  TarvoFramework::StopWait &stop;
  TarvoFramework::StopWait::Keeper stopHook; // while the thread runs
  Timings timings;
  TarvoFramework::LockableConceptMutex eventLock;
  TarvoFramework::LockableConceptMutex initLock;
  TarvoFramework::LockableConceptMutex modemLock;
  bool abandoning = false; // under modemLock: a modem set from now on is abandoned at once
  TarvoFramework::Semaphore shutdownSemaphore{0, false};
  TarvoFramework::Semaphore sessionSemaphore{0, false};
  bool shutdownSeen = false; // the thread holds the shutdown semaphore's count
  // What Shutdown's wait for the thread looks at; endChanged is notified when either changes.
  std::mutex endMutex;
  std::condition_variable endChanged;
  bool threadDone = false; // under endMutex
  bool inSession = false;  // under endMutex: between writing the MO buffer and reading the MT one
  std::shared_ptr<std::thread> thread;
  Statistics statistics;
  Statistics firedStatistics;
  bool powerOn = false;
  TarvoFramework::ByteArray moBuffer;
  unsigned long moCookie = 0;
  unsigned requestedInterval = 0;
  Tidings::LastPosition savedPosition;
  std::shared_ptr<DialhostLib::SBDModem> modem;
  DialhostLib::SBDModem::Connection ringConnection;
  DialhostLib::SBDModemSettings modemSettings;
  TarvoFramework::TimeCounter modemUpCounter{0, false};
  TarvoFramework::TimeCounter offTimeCounter{0, false};
  TarvoFramework::TimeCounter sessionCounter{0, false};
  TarvoFramework::TimeCounter failureDelayCounter{0, false};
  TarvoFramework::TimeCounter powerOnCounter{0, false};
  ReceivedDataSignal receivedDataSignal;
  RequestDataToSendSignal requestDataToSendSignal;
  SentDataSignal sentDataSignal;
  StatisticsSignal statisticsSignal;
  // The power switch, its power-off verb kept by the stop from the power-on until the power-off.
  TarvoFramework::PowerSwitch powerSwitch;
};

} // namespace Burstqueue
} // namespace Brinewright
