#pragma once

#include "HostlinkLib/controllers/Vx9NetInterfaceSettings.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/noncopyable.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright {
// libHostlinkVx9Net keeps the HTTP client its own: its users see the client's name alone.
namespace Vx9RemotingLib {
class FerruleREST;
} // namespace Vx9RemotingLib

namespace Hostlink {

// One payload program as the vehicle's network service knows it: every request made on
// behalf of its board address goes through here, each with a REST client of its own, so
// several threads may make requests for one channel at once. Every one of those clients
// gets the owner's stop flag: once it is set, each request under way is cut short and
// each later one fails at once.
class Vx9NetChannel : private boost::noncopyable {
public:
  using RemoteCommandSignalType = boost::signals2::signal<void(
      Vx9NetChannel &, unsigned short boardAddress, const std::string &transactionReference,
      bool isFile, const std::string &command)>;
  using HostGPSSignalType = boost::signals2::signal<void(Vx9NetChannel &, long fixTime,
                                                         double latitude, double longitude)>;
  using ShutdownSignalType = boost::signals2::signal<void(Vx9NetChannel &)>;

  // The settings, the logger and the stop flag (none: requests are never cut) must outlive
  // the channel.
  Vx9NetChannel(unsigned short boardAddress, const std::string &serverName,
                const std::string &description, const std::string &descriptionJSON,
                const Vx9NetInterfaceSettings &settings, TarvoFramework::Logger &logger,
                const std::atomic<bool> *stop = nullptr);
  virtual ~Vx9NetChannel();

  void Initialize() {}
  void Shutdown() {}

  unsigned short GetBoardAddress() const { return boardAddress; }
  const std::string &GetServerName() const { return serverName; }
  const std::string &GetDescription() const { return description; }
  const std::string &GetDescriptionJSON() const { return descriptionJSON; }

  // The service id: four upper-case hexadecimal digits ("0A01").
  static std::string IDForBoardID(unsigned short boardAddress);

  void SetRegistered(bool registered);
  bool GetRegistered() const;

  // hostAddress, or what hostAddressVerb prints (kept for 60 s while not empty).
  std::string GetHostAddress();
  // "<part number> <model name> <serial number>", else what hostIdVerb prints.
  std::string GetHostID() const;

  // Registers the channel ("meta"), with the host ID when asked, then "metadone" when
  // asked; marks it registered only when all of that succeeded.
  void RegisterPayload(bool sendCompletion, bool sendHostID);

  // One long poll for the channels (at least one), with the first one's client; raises the
  // channels' signals for what the answer holds. The service's "timeout" answer is an
  // ordinary empty poll.
  static void PollStatusFireEvents(const std::vector<std::shared_ptr<Vx9NetChannel>> &channels,
                                   bool wantGPS, bool wantShutdown, long maxCommands,
                                   long timeoutMs);

  void TurnPayloadOff();
  void SetPayloadKOVASwitch(const std::string &switchName, bool on);
  void SetPayloadKOVASwitch(bool on);
  void SendOutputMessage(const TarvoFramework::ByteArray &bytes);
  void SendFile(const std::string &localFile, const std::string &remoteName, bool legacy);
  void NoteCommandOutput(const std::string &tag, const std::string &text, bool complete,
                         bool succeeded);
  std::string InvokeOnServer(const std::string &script);
  void InstallJAR(const std::string &file);
  void DelayShutdown(long seconds);

  TarvoFramework::SignalSubscriber<RemoteCommandSignalType> RemoteCommandSignal{remoteCommandSignal,
                                                                                firingLock};
  TarvoFramework::SignalSubscriber<HostGPSSignalType> HostGPSSignal{hostGPSSignal, firingLock};
  TarvoFramework::SignalSubscriber<ShutdownSignalType> ShutdownSignal{shutdownSignal, firingLock};

  // Test seam: the system up time in seconds, which times the host-address cache.
  void SetUpTimeSource(std::function<double()> source);

private:
  std::string ServiceID() const { return IDForBoardID(boardAddress); }
  // A REST client on the present host address, with the stop flag.
  Vx9RemotingLib::FerruleREST Client();
  void FireRemoteCommand(const std::string &tag, bool isFile, const std::string &command);
  void FireHostGPS(long fixTime, double latitude, double longitude);
  void FireShutdown();

  const unsigned short boardAddress;
  const std::string serverName;
  const std::string description;
  const std::string descriptionJSON;
  const Vx9NetInterfaceSettings &settings;
  TarvoFramework::Logger &logger;
  const std::atomic<bool> *const stop;

  bool registered = false;
  std::string cachedHostAddress;
  double cachedHostAddressTime = 0.0;
  std::function<double()> upTime;

  // The subscribers above only keep the addresses of these. firingLock is held while a
  // signal fires (the polling thread) and while a subscriber comes or goes; dataLock guards
  // the state above and is taken alone, by any thread. Order: firingLock, then dataLock (a
  // slot may read the channel); nothing fires, runs a command or takes another lock under
  // dataLock.
  TarvoFramework::LockableConceptMutex firingLock;
  mutable TarvoFramework::LockableConceptMutex dataLock;
  RemoteCommandSignalType remoteCommandSignal;
  HostGPSSignalType hostGPSSignal;
  ShutdownSignalType shutdownSignal;
};

// The file's characters without CR and LF; empty when it cannot be read.
std::string FileAsString(const std::string &path);

} // namespace Hostlink
} // namespace Brinewright
