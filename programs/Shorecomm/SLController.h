#pragma once

#include "SLClientBase.h"
#include "SLControllerBase0.h"
#include "SLControllerPersistSettings.h"
#include "SLControllerSettings.h"
#include "SLDeliveryQueue.h"
#include "SLRouting.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorController.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/TimeCounter.h"
#include "TarvoFramework/process/PowerSwitch.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Shorecomm {

typedef Tidings::SensorController<SLControllerBase0, SLCommandBase, SLCommandID,
                                  Tidings::SensorControllerExceptions>
    SLControllerTemplate;

// The one shore-link controller: it owns the shore channels, activates and
// deactivates them on command, and runs the call-in cycle that powers the
// modem and opens one session on every channel per cycle.
//
// Threads and locks.
// - A stop writes the channels' queues and the persistent state before it
//   joins or waits on anything; the broker's stop keeps them from Initialize
//   on, should its deadline pass with a thread still busy.
// - The template's command thread runs Activate, Deactivate and StayConnected,
//   one command at a time; Activate starts the waypoint thread.
// - From Initialize: the session loop (the call-in cycle: modem power, the
//   channels' session starts and stops), the vehicle-ID poller, the heartbeat
//   (which hands each channel its heartbeat) and the delivery worker; per
//   activation the waypoint thread; one deactivation thread at a time, which
//   waits out the session and shuts the channels down. Shutdown wakes and
//   joins them, so the controller outlives every thread it starts.
// - The transceiver's event thread only queues the board's messages for the
//   delivery worker; the GPS slot notes the position, whose own lock is taken
//   alone and last.
// - Each channel's own threads run its reports (HandleIncomingMessageFromClient,
//   HandleClientChannelStatus, HandleClientSessionResult) under that channel's
//   lock. A message such a report has for a channel goes through the delivery
//   worker: calling another channel from there could deadlock two channels
//   that report at once. A post never waits: the deliveries wait in a bounded
//   SLDeliveryQueue (its lock taken alone), which drops its oldest when full.
//
// The one lock order: the template's locks (see SensorController), then a
// channel's lock, then threadsMutex, clientsLock, synchLock; persistMutex
// before waypointsLock; imeiMutex before the satellite channel's IMEI lock.
// pauseMutex is taken last, nothing under it; the power keeper's lock (the modem's power-off
// verb, kept by the stop while the modem is on) last. threadsMutex guards the
// thread objects (no thread joined under it takes it), clientsLock the channel
// table, synchLock the kept commands, waypointsLock the waypoints database and
// persistMutex the saves of the persistent state. None of them is held while calling into
// a channel or publishing; clientsLock and waypointsLock are never held
// together.
class SLController : public SLControllerTemplate {
public:
  typedef SLRouting::SavedMessage SAVED_MESSAGE_STRUCT;

  struct CLIENT_INFO {
    boost::shared_ptr<SLClientBase> client;
    std::string name;
    bool available = false;
    bool sessionCompleted = false;
    bool channelStatusSeen = false;
    SLClientBase::SESSION_RESULT lastSessionResult;
    unsigned short relayStatusSize = 0;
    unsigned short relayCRC = 0;
    unsigned char disposition = 0;
    std::string statusText;
    int failCount = 0;
    unsigned char sessionState = 0;
    SLClientBase::Connection incomingConnection;
    SLClientBase::Connection sessionResultConnection;
    SLClientBase::Connection channelStatusConnection;
  };

  // Builds the channel of one settings item; index counts from 0. The
  // default builds socket channels; tests put their own channels here.
  typedef std::function<boost::shared_ptr<SLClientBase>(SLControllerSettings &settings,
                                                        std::size_t index, unsigned char boardID,
                                                        unsigned char taskID)>
      ChannelFactory;

  // Keeps references to the settings, the transceiver, the broker and the
  // logger, which must outlive the controller.
  SLController(SLControllerSettings &settings, const std::string &persistFileName,
               Tidings::EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
               TarvoFramework::Logger &logger,
               const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
               const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber);
  // Shuts down when the owner did not.
  ~SLController() override;

  // Call before Activate.
  void SetChannelFactory(ChannelFactory factory) { channelFactory = std::move(factory); }
  // The first waits of the vehicle-ID poller and the heartbeat; call before
  // Initialize.
  void SetStartDelays(unsigned pollerMs, unsigned heartBeatMs) {
    pollerStartMs = pollerMs;
    heartBeatStartMs = heartBeatMs;
  }

  void Initialize() override;
  // Stops the cycle, deactivates, powers the modem off and stops the command
  // thread; bounded, and safe to run twice.
  void Shutdown() override;
  void OnShutdownEvent() override;
  void OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) override;

  // SLControllerBase0
  void Activate() override;
  void Deactivate() override;
  void Synch() override;
  void StayConnected(unsigned long seconds) override;
  SLCommandPtr ParseCommand(ParsingContext &context, bool internal) override;

  void SetBoardID(unsigned char id);
  void SetTaskID(unsigned char id);
  unsigned GetAddress() const { return boardID * 256 + taskID; }
  // Stores a new vehicle ID and hands it to every channel.
  void SetVehicleUniqueID(unsigned id);
  static double GetCurrentTime();
  std::string Describe() const;
  unsigned GetHostedClientAddress() const;
  int ModemPowerOn();
  int ModemPowerOff();

  // The board's messages for shore: the slot queues a copy, the worker handles it.
  void FCCOutgoingMessageEventHandler(Tidings::EventTransceiver &transceiver,
                                      const Tidings::IEventBase &event);
  void FCCOutgoingMessageEventHandler_Asynch(const Tidings::FCCMessageEvent &event);
  // Sends the basic acknowledgement of id to a known channel.
  void SendBasicACK(unsigned address, unsigned id);
  // Publishes a message for the board ("FCCIncomingMessage", destination 1).
  void FireIncomingCommand(const TarvoFramework::ByteArray &message, int source);
  bool SetDefaultChannel(unsigned address, const TarvoFramework::ByteArray &level2);
  bool CheckComment(unsigned address, const TarvoFramework::ByteArray &level2);
  bool CheckCommentAndACK(unsigned address, const TarvoFramework::ByteArray &level2);
  void ReadVehicleUniqueID();
  // The board's default communications path set to its own satellite modem or to the
  // payload serial link, as from source. Offered to callers; nothing here calls them.
  void SetDefaultCommsToIridium(unsigned source);
  void SetDefaultCommsToSerial(unsigned source);
  // True (and logged) for a set-default-communications command naming a path of 4 or more.
  bool CheckSetDefaultChannelCommand(unsigned address, const TarvoFramework::ByteArray &level2);
  // Hands the known vehicle ID to every channel of an active controller.
  void AllClientsSetVehicleUniqueID();

  // Synchronisation of shore commands between the channels.
  bool CheckSynchThisCommand(unsigned address, const TarvoFramework::ByteArray &level2);
  // Hands the whole message (level-3 header and level-2 part) from the channel
  // at address to the channels in good standing, and keeps it for the others.
  void SynchThisCommand(unsigned address, const TarvoFramework::ByteArray &message);
  bool SynchRequest(unsigned address, const TarvoFramework::ByteArray &level2);
  // Replays what is kept for the channel at address, oldest first.
  void SynchClient(unsigned address, unsigned commandID);
  void SendSynchACK(unsigned address, unsigned commandID);
  // Commands kept for the channels of that name.
  std::size_t SynchHistorySize(const std::string &name) const;

  // The waypoints database.
  void InitWaypointsDB();
  // True when the database changed.
  bool UpdateWaypoint(unsigned number, int latitude, int longitude, unsigned creatorAddress);
  bool CheckNewWaypointCommand(unsigned address, const TarvoFramework::ByteArray &level2);
  void SendReadWaypoint(unsigned number);
  void SetWaypointSynchd(unsigned number);
  void SetReadWaypointAckd(unsigned number);
  // Writes the persistent state; a failure is logged.
  void SaveWaypointsDB();
  // Writes every channel's queue and the persistent state, keeping them: what a stop
  // writes before it waits on anything, and what the stop's keeper writes should its
  // deadline pass first. Each channel waits for its lock a moment at most.
  void KeepWhatItHolds();
  WaypointMap GetWaypointsDB() const;
  // One heartbeat to every channel that is not faulted.
  void HeartBeat();

  // The channels' signals.
  void HandleIncomingMessageFromClient(SLClientBase &client,
                                       const TarvoFramework::ByteArray &message);
  void HandleClientChannelStatus(SLClientBase &client, const TarvoFramework::ByteArray &status);
  void HandleClientSessionResult(SLClientBase &client, SLClientBase::SESSION_RESULT &result);

  bool IsActive() const { return active; }
  bool IsVehicleUniqueIDKnown() const { return vehicleUniqueIDKnown; }
  unsigned GetVehicleUniqueIDValue() const { return vehicleUniqueID; }
  std::string GetSatelliteIMEI() const;
  bool IsDeactivating() const { return deactivating; }
  bool IsStayConnected() const { return stayConnected; }
  double GetStayConnectedUntil() const { return stayConnectedUntil; }
  bool IsCallInSessionOpen() const { return callInSessionOpen; }
  // A copy of the channel table, for reports and tests.
  std::map<unsigned, CLIENT_INFO> GetClients() const;

private:
  typedef std::vector<std::pair<unsigned, boost::shared_ptr<SLClientBase>>> ChannelList;
  typedef std::function<void()> Task;

  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  // Logs a power verb's outcome; its exit status, -1 unless it exited by itself.
  int Told(const char *what, const TarvoFramework::PowerResult &result);
  // Sleeps, cut short by Shutdown; false when shutting down.
  bool Pause(unsigned milliseconds);
  void WaitSessionWake(unsigned milliseconds, bool forever);
  void PostSessionWake();
  void CallInSequence2();
  void LoadPersistentState();
  void StartWaypointThread();
  void UpdateWaypointsDB(unsigned generation);
  bool WaypointsGoOn(unsigned generation) const;
  bool ReadingPass(unsigned generation);
  // False when the thread is to end.
  bool Sweep(unsigned generation, bool &allAckd);
  bool TooOld(const SAVED_MESSAGE_STRUCT &saved, double now) const;
  // Drops old and then oldest entries until one more fits.
  void MakeRoom(std::list<SAVED_MESSAGE_STRUCT> &history, double now);
  void PostWaypointWake();
  void GetVehicleUniqueID();
  void SendHeartBeat();
  // Runs the task on the delivery worker; a task that cannot be queued is logged.
  void Post(const std::string &what, Task task);
  void RunTask(const Task &task);
  // On the worker: runs the waiting deliveries until none is left.
  void RunDeliveries();
  // Hands a message to the channel at address, when it is in the table.
  void Deliver(unsigned address, const TarvoFramework::ByteArray &message);
  void HandleOwnMessage(const SLRouting::OutgoingRoute &route);
  void Route(const SLRouting::OutgoingRoute &route);
  std::vector<SLRouting::ChannelView> ChannelViews() const;
  boost::shared_ptr<SLClientBase> FindChannel(unsigned address) const;
  void CallInCycleStep(unsigned &waitMs, TarvoFramework::TimeCounter &cycle);
  void DeactivateAsynch();
  void JoinDeactivation();
  void MakeChannel(std::size_t index);
  ChannelList Channels() const;
  void ClientStartSession(unsigned address);
  void AllClientsStartSession();
  void AllClientsStopSession();
  bool AllClientsSessionCompleted() const;
  boost::shared_ptr<SLClientBase> DefaultChannel(SLControllerSettings &settings, std::size_t index,
                                                 unsigned char boardID, unsigned char taskID);

  SLControllerSettings &settings;
  const int clientMaxFaultCount;
  Tidings::EventTransceiver &transceiver;
  const std::string persistFileName;
  std::atomic<unsigned char> boardID{0};
  std::atomic<unsigned char> taskID{0};
  std::atomic<bool> vehicleUniqueIDKnown{false};
  std::atomic<unsigned> vehicleUniqueID{0};
  ChannelFactory channelFactory;
  unsigned pollerStartMs = 15000;
  unsigned heartBeatStartMs = 5000;
  TarvoFramework::SignalConnection fccOutgoingConnection;
  // Unbounded, but it holds at most one drain of the deliveries at a time: a
  // channel thread that posts under its channel lock must never wait for a
  // worker that may be waiting for that lock.
  TarvoFramework::QueueWorker<Task> worker{0};
  SLDeliveryQueue deliveries;
  TarvoFramework::SignalConnection workerConnection;

  // Copied once: a history's limits do not change under it.
  const unsigned synchHistoryHours;
  const unsigned synchHistoryCount;
  const unsigned synchCountPerSession;
  // Guards synchHistory; never held while calling a channel.
  mutable std::recursive_mutex synchLock;
  std::map<std::string, std::list<SAVED_MESSAGE_STRUCT>> synchHistory;

  // Guards waypointsDB; never held while sending.
  mutable std::recursive_mutex waypointsLock;
  WaypointMap waypointsDB;
  // Serialises the saves of the persistent state.
  std::mutex persistMutex;
  SLControllerPersistSettings persistSettings;
  // What the file holds since the last save that succeeded (under persistMutex): a save of
  // the same waypoints writes nothing.
  std::optional<WaypointMap> savedWaypoints;
  // An answer, an activation or Shutdown came for the waypoint thread (under pauseMutex): set
  // before the sweep waits or while it sends, it ends the next wait at once.
  bool waypointNews = false;
  std::condition_variable waypointWake;
  // Each activation's waypoint thread ends when a later one starts.
  std::atomic<unsigned> waypointGeneration{0};
  mutable std::mutex imeiMutex;
  std::string satelliteIMEI;

  // Changed by Activate and the deactivation thread, read by the channels'
  // handlers and the session loop; never held while calling into a channel.
  mutable std::recursive_mutex clientsLock;
  std::map<unsigned, CLIENT_INFO> clients;

  std::atomic<bool> active{false};
  std::atomic<bool> deactivating{false};
  std::atomic<bool> shuttingDown{false};
  std::atomic<bool> callInSessionOpen{false};
  std::atomic<bool> inSession{false};
  std::atomic<bool> modemPowered{false};
  std::atomic<bool> stayConnected{false};
  std::atomic<double> stayConnectedUntil{0.0};
  Tidings::LastPosition position;
  TarvoFramework::Semaphore sessionWake{0, false};

  // Wakes every Pause at Shutdown; guards waypointNews.
  std::mutex pauseMutex;
  std::condition_variable pauseWake;
  // Serialises the thread starts and joins of Initialize, Deactivate and Shutdown.
  std::mutex threadsMutex;
  std::thread sessionLoop;
  std::thread vehicleIDPoller;
  std::thread heartBeat;
  std::thread waypointThread;
  std::thread deactivation;
  std::atomic<bool> initialized{false};
  // The power switch, its power-off verb kept by the broker's stop from the power-on until the
  // power-off.
  TarvoFramework::PowerSwitch powerSwitch;
  // The channels' queues and the persistent state, kept by the broker's stop from
  // Initialize until Shutdown has written them.
  TarvoFramework::StopWait::Keeper holdingsKeeper;
};

} // namespace Shorecomm
} // namespace Brinewright
