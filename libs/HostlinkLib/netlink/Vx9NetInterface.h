#pragma once

#include "HostlinkLib/controllers/Vx9NetInterfaceSettings.h"
#include "HostlinkLib/netlink/Vx9NetChannel.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/noncopyable.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright {
namespace Hostlink {

// The payload side of the vehicle's network service: one channel per payload program,
// registered with the service and long-polled by two background loops. Commands, the
// vehicle's GPS fix, its shutdown notice and the state of communication reach the
// controller through the four signals. The interface also maps the service's command tags
// (transaction references) to the 32-bit numbers the payload side uses for them.
//
// Threads and locks. The registration loop's thread registers the channels the service does
// not know and reports a pass that registered them all; the polling loop's thread long-polls
// for the registered channels and reports a failed poll, and the channels fire the vehicle's
// commands, GPS fixes and shutdown notices from it; the owner's threads note clients and the
// GPS wish, look channels and references up, and start and stop the loops. Locks:
// - firingLock is held while the four signals fire and while the state of communication
//   changes with its announcement; the slots run under it, their requests to the service
//   included;
// - channelListLock guards the channel list, the GPS wish and which loops run, and is both
//   loops' data lock (their flags and wake-ups);
// - referenceLock guards the two reference maps; nothing is called under it;
// - each loop's firing lock is held while it reports to the interface; each channel's firing
//   lock while it fires into the interface, and its data lock guards its own state.
// Order: a loop's or a channel's firing lock, then firingLock (then what the slots take),
// then channelListLock or referenceLock (never both), then a channel's data lock.
// channelListLock and referenceLock are never held during a request to the service or a
// wait: the loops copy the channels they work on. NoteClient subscribes to a new channel
// before listing it, so nothing fires that channel's signals yet. Shutdown releases the
// subscriptions (each waits for a delivery under way) and joins the loops: it is never called
// from a slot.
class Vx9NetInterface : private boost::noncopyable {
public:
  class RegistrationLoop;
  class PollingLoop;

  // A channel with the interface's subscriptions to its signals; dropping the record ends them.
  struct ChannelInfo {
    std::shared_ptr<Vx9NetChannel> channel;
    TarvoFramework::SignalConnection remoteCommand;
    TarvoFramework::SignalConnection hostGPS;
    TarvoFramework::SignalConnection shutdown;
  };

  using RemoteCommandSignalType = boost::signals2::signal<void(
      Vx9NetInterface &, unsigned short boardAddress, const std::string &transactionReference,
      unsigned int conformingReference, bool isFile, const std::string &command)>;
  using ShutdownSignalType = boost::signals2::signal<void(Vx9NetInterface &, Vx9NetChannel &)>;
  using CommStatusSignalType = boost::signals2::signal<void(Vx9NetInterface &, bool communicating)>;
  using HostGPSSignalType =
      boost::signals2::signal<void(Vx9NetInterface &, unsigned short boardAddress, long fixTime,
                                   double latitude, double longitude)>;

  // The service's quiet period and retry wait, and the time the service may hold a poll.
  static constexpr unsigned defaultLoopWaitMs = 15000;
  static constexpr long pollTimeoutMs = 15000;

  Vx9NetInterface(const Vx9NetInterfaceSettings &settings, TarvoFramework::Logger &logger);
  virtual ~Vx9NetInterface();

  // Starts the registration loop, then the polling loop. The registration loop's first pass
  // takes every client noted before, at once.
  void Initialize();
  // Cuts short every request to the service under way, on any thread, and fails every later
  // one at once; the first step of a stop.
  void StopRequests();
  // Stops the requests, then both loops, and drops every channel.
  void Shutdown();

  // A payload program was announced or changed: its channel (created on first notice, names
  // kept from then on) is registered again.
  void NoteClient(unsigned short boardAddress, const std::string &serverName,
                  const std::string &description, const std::string &descriptionJSON);
  std::shared_ptr<ChannelInfo> FindChannelInfo(unsigned short boardAddress, bool throwIfMissing);
  std::shared_ptr<Vx9NetChannel> FindChannel(unsigned short boardAddress);
  void GetChannels(std::vector<std::shared_ptr<Vx9NetChannel>> &channels);
  void NoteGPSRequired(bool required);

  uint32_t TransactionReferenceToConformingReference(const std::string &tag, bool create);
  std::string ConformingReferenceToTransactionReference(uint32_t reference);
  bool RemoveTransactionReference(const std::string &tag, bool throwIfMissing);

  void OnRemoteCommand(Vx9NetChannel &channel, unsigned short boardAddress, const std::string &tag,
                       bool isFile, const std::string &command);
  void OnHostGPS(Vx9NetChannel &channel, long fixTime, double latitude, double longitude);
  void OnShutdown(Vx9NetChannel &channel);
  void OnPLStatus(PollingLoop &loop, bool good);
  void OnRLAllRegistered(RegistrationLoop &loop);

  TarvoFramework::SignalSubscriber<RemoteCommandSignalType> RemoteCommandSignal{remoteCommandSignal,
                                                                                firingLock};
  TarvoFramework::SignalSubscriber<ShutdownSignalType> ShutdownSignal{shutdownSignal, firingLock};
  TarvoFramework::SignalSubscriber<CommStatusSignalType> CommStatusSignal{commStatusSignal,
                                                                          firingLock};
  TarvoFramework::SignalSubscriber<HostGPSSignalType> HostGPSSignal{hostGPSSignal, firingLock};

  // Test seams: the loops' 15-second waits, set before Initialize, and the last conforming
  // reference handed out.
  void SetLoopWaitMs(unsigned milliseconds) { loopWaitMs = milliseconds; }
  void SetReferenceCounter(uint32_t value);

private:
  friend class RegistrationLoop;
  friend class PollingLoop;

  const Vx9NetInterfaceSettings &settings;
  TarvoFramework::Logger &logger;
  unsigned loopWaitMs = defaultLoopWaitMs;
  // Every channel's requests carry it; set once, never cleared.
  std::atomic<bool> requestsStopped{false};

  std::vector<std::shared_ptr<ChannelInfo>> channels;
  std::shared_ptr<RegistrationLoop> registrationLoop;
  std::shared_ptr<PollingLoop> pollingLoop;
  TarvoFramework::SignalConnection pollingStatusConnection;
  TarvoFramework::SignalConnection allRegisteredConnection;
  bool communicating = false; // changed and announced under the firing lock
  bool gpsRequired = false;

  uint32_t referenceCounter = 0xA0000000;
  std::map<std::string, uint32_t> tagToReference;
  std::map<uint32_t, std::string> referenceToTag;

  // The subscribers above only keep the addresses of these.
  TarvoFramework::LockableConceptMutex firingLock;
  TarvoFramework::LockableConceptMutex channelListLock;
  TarvoFramework::LockableConceptMutex referenceLock;
  RemoteCommandSignalType remoteCommandSignal;
  ShutdownSignalType shutdownSignal;
  CommStatusSignalType commStatusSignal;
  HostGPSSignalType hostGPSSignal;
};

} // namespace Hostlink
} // namespace Brinewright
