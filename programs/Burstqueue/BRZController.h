#pragma once

#include "BRZCommunicator.h"
#include "BRZControllerBase0.h"
#include "BRZControllerSettings.h"

#include "Tidings/server/SensorController.h"

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Burstqueue {

typedef Tidings::SensorController<BRZControllerBase0, BRZCommandBase, BRZCommandID,
                                  Tidings::SensorControllerExceptions>
    BRZControllerTemplate;

// The queue of outgoing SBD messages: by priority (larger first), within a
// priority by placement. The session engine asks for data on its own thread;
// the controller answers with the head of the queue or, when the settings ask
// for it, with several messages packed into one modem buffer, and reports the
// fate of every message as a disposition. With a queue file the queue and the
// packed buffer are written to it whole on every change and at the shutdown,
// and read back at the initialization, so that a stop and a restart lose
// nothing.
//
// Threads and locks. The template's command thread runs the text commands
// (enqueue, mailbox check, start, stop); the event-delivery thread queues the
// enqueue events directly; the session engine's thread asks for data, reports
// what it sent and received and the statistics; the shutdown event's thread or
// the owner shuts down. initMutex serialises Initialize and is held while the
// template subscribes to the program's signals, so it comes before them. The
// controller lock (the template's mutex) guards the queue, the packed buffer,
// the queue file and the engine; under it the engine is asked for a session
// (the engine's own lock), and dispositions fire on the engine's thread with
// the firing mutex held too. The firing mutex alone guards the other two
// signals. The cookie lock is taken last and alone. The engine's event lock is
// taken only to drop the connections to it, never with the controller lock
// held, and an engine is shut down (its thread joined) only after it was
// detached and the controller lock let go: its thread may be waiting for that
// lock. Its connections stay until its thread has ended, so that what a
// session sent during a stop is recorded; the shutdown saves the queue after
// that. The one order: initMutex, the program's locks, the controller lock, the
// firing mutex, the cookie lock. keptMutex is taken last, alone or under the
// controller lock.
class BRZController : public BRZControllerTemplate {
public:
  enum SDSDisposition { SUCCESS = 0, TOO_LONG = 1, TIMEOUT = 2, ZERO_LENGTH = 3 };

  struct QueueEntry {
    std::uint16_t priority = 0;
    TarvoFramework::ByteArray message;
    std::uint16_t senderID = 0xFFFF;              // none
    std::uint32_t senderTransaction = 0xFFFFFFFF; // none
    QueuePosition queuePos = END;
    std::uint32_t timeToLive = 0; // ms after creation; 0 = never expires
    std::uint32_t cookie = 0;
    TarvoFramework::TimeCounter age{0, true};

    bool Expired() const { return timeToLive != 0 && age.GetCount() >= timeToLive; }
  };
  typedef std::shared_ptr<QueueEntry> QueueEntryPtr;

  typedef boost::signals2::signal<void(BRZController &, const TarvoFramework::ByteArray &,
                                       unsigned)>
      PacketReceivedSignal;
  // priority, senderID, senderTransaction, MOMSN (0 unless SUCCESS), disposition
  typedef boost::signals2::signal<void(BRZController &, unsigned, std::uint16_t, unsigned, unsigned,
                                       SDSDisposition)>
      PacketSendDispositionSignal;
  typedef boost::signals2::signal<void(BRZController &, const BRZCommunicator::Statistics &)>
      ChannelStatsSignal;

  // Keeps a reference to the settings, which must outlive the controller. An empty
  // queueFile keeps the queue in memory only. openPort opens the modem's port for
  // every session engine; tests give an in-memory one.
  BRZController(const BRZControllerSettings &settings, TarvoFramework::IObjectBroker &broker,
                TarvoFramework::Logger &logger,
                const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber,
                const std::string &queueFile = "",
                TarvoFramework::SerialPortFactory openPort = TarvoFramework::OpenSerialPort);
  BRZController(const BRZController &) = delete;
  BRZController &operator=(const BRZController &) = delete;
  // Shuts down when the owner did not, so that no engine thread outlives it.
  ~BRZController() override;

  BRZCommandPtr ParseCommand(ParsingContext &context, bool internal) override;

  void Start() override;
  void Stop() override;
  void EnqueueMessage(std::uint16_t priority, const TarvoFramework::ByteArray &message,
                      std::uint16_t senderID, std::uint32_t senderTransaction,
                      QueuePosition queuePos, std::uint32_t timeToLive) override;
  void RequestMailboxCheck() override;

  // A second call does nothing.
  void Initialize() override;
  // Idempotent.
  void Shutdown() override;

  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;
  void OnShutdownEvent() override;
  void ForwardGPS(double latitude, double longitude);

  TarvoFramework::SignalConnection
  SubscribePacketReceived(const PacketReceivedSignal::slot_type &slot);
  TarvoFramework::SignalConnection
  SubscribePacketSendDisposition(const PacketSendDispositionSignal::slot_type &slot);
  TarvoFramework::SignalConnection SubscribeChannelStats(const ChannelStatsSignal::slot_type &slot);
  // Held while the three signals fire; subscribers hold it while they disconnect.
  TarvoFramework::ILockableConcept &GetFiringMutex() { return firingMutex; }

  // The session engine's signals.
  void OnReceivedPacket(BRZCommunicator &engine, const TarvoFramework::ByteArray &data,
                        unsigned mtmsn);
  void OnRequestData(BRZCommunicator &engine, unsigned maxPacketSize,
                     TarvoFramework::ByteArray &data, unsigned long &cookie, unsigned &interval);
  void OnSentPacket(BRZCommunicator &engine, unsigned long cookie, unsigned momsn);
  void OnStatistics(BRZCommunicator &engine, const BRZCommunicator::Statistics &statistics);

  // True while a session engine runs.
  bool HasCommunicator() const;

protected:
  // The session engine of a start; tests substitute their own.
  virtual std::shared_ptr<BRZCommunicator> CreateCommunicator();

private:
  // The engine and the connections to it, detached together.
  struct Engine {
    std::shared_ptr<BRZCommunicator> communicator;
    std::vector<TarvoFramework::SignalConnection> connections;
  };

  std::uint32_t PullCookie();
  void UnlinkQueueEntry(const QueueEntryPtr &entry);
  void ValidateQueueContent(unsigned maxPacketSize);
  QueueEntryPtr GetNextQueueEntry();
  TarvoFramework::ByteArray GetNextMessageBufferQueueEntry() const;
  void PackNextMessageBuffer(unsigned maxPacketSize);
  void DoStart();
  // Under the controller lock: creates, connects and starts the engine; false (logged) when
  // that failed, the engine then still attached.
  bool StartEngine();
  Engine DetachEngine();
  // Without the controller lock, which the engine's thread may be waiting for: ends the
  // engine, then drops the connections to it.
  void ReleaseEngine(Engine &engine);
  void CheckInitialized() const;
  void FireDisposition(const QueueEntry &entry, unsigned momsn, SDSDisposition disposition);
  void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);
  // The queue file's side: both under the controller lock.
  void LoadQueueFile();
  void SaveQueueFile();

  const BRZControllerSettings &settings;
  const std::string queueFile;
  const TarvoFramework::SerialPortFactory openPort;
  // Guarded by the controller lock: a failed save is logged once until one succeeds.
  bool queueFileFailing = false;
  // Serialises Initialize, which must not hold the controller lock while the
  // template subscribes to the program's signals.
  std::mutex initMutex;
  // Guarded by the controller lock: everything down to the engine.
  bool controllerInitialized = false;
  std::map<std::uint16_t, std::deque<QueueEntryPtr>> queue;
  std::map<std::uint32_t, QueueEntryPtr> cookieIndex;
  std::vector<QueueEntryPtr> packedBuffer;
  std::uint32_t packedCookie = 0; // 0: there is no packed buffer
  Engine engine;
  std::mutex cookieMutex;
  std::uint32_t nextCookie = 1;
  TarvoFramework::LockableConceptMutex firingMutex;
  PacketReceivedSignal packetReceivedSignal;
  PacketSendDispositionSignal packetSendDispositionSignal;
  ChannelStatsSignal channelStatsSignal;
  // The last write of the queue file, run again by the stop's keeper should its deadline
  // pass first: built under the controller lock, it needs only keptMutex, taken alone.
  std::mutex keptMutex;
  std::function<void()> lastWrite;
  TarvoFramework::StopWait::Keeper queueKeeper; // from Initialize until Shutdown saved
};

} // namespace Burstqueue
} // namespace Brinewright
