#pragma once

#include "HostlinkLib/controllers/CommonSendCommand.h"
#include "HostlinkLib/controllers/HostlinkController_Config.h"
#include "HostlinkLib/controllers/LastPosition.h"
#include "HostlinkLib/controllers/SCLookup.h"
#include "HostlinkLib/controllers/TelemetrySubsystem.h"
#include "HostlinkLib/controllers/Vx9NetInterfaceSettings.h"
#include "HostlinkLib/netlink/MessageForwarder.h"
#include "HostlinkLib/netlink/Vx9NetInterface.h"
#include "HostlinkLib/slave/LocalTransactionCounter.h"
#include "HostlinkLib/store/StorageController.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/values/ByteArray.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {

// The board-link program object when the payload computer reaches the vehicle through the
// vehicle's HTTP network service: every payload program becomes a channel of the network
// interface, the vehicle's commands go to the payload programs and their answers back, alarm
// and telemetry reports go to shore through the message forwarder, and new files are uploaded.
// There is no run loop: the program serves requests until it ends.
//
// Threads and locks:
// - the network interface's registration loop and polling loop take the vehicle's commands
//   and files and hand them to the payload programs;
// - the message forwarder's thread sends alarm and telemetry reports to shore;
// - ORB threads run commands and the event handlers: GPS samples into `position`, the system
//   GPS going on or off line, payload programs announced by the registry;
// - the telemetry buffer's time-out thread publishes reports that timed out.
// controllerLock guards the GPS flags and is held while the network interface is told of a
// channel or of whether the host's GPS is wanted (then the interface's own locks);
// fileNameMutex guards the last remote file time and is taken alone; `position` has its own
// lock, released before it passes a position on.
class Vx9RemoteController : public Tidings::EventTransceiver,
                            public LocalTransactionCounter,
                            public Tidings::RegistrarClient,
                            public CommonSendCommand,
                            public SCLookup,
                            public TelemetrySubsystem {
public:
  Vx9RemoteController(TarvoFramework::IObjectBroker &broker, TarvoFramework::Logger &logger,
                      const std::string &telemetryConfigFileName,
                      const Vx9NetInterfaceSettings &interfaceSettings,
                      const HostlinkController_Config &settings,
                      const StorageController::Config &storageSettings);
  // Drops every subscription first, so that no thread enters a half-destroyed object.
  ~Vx9RemoteController() override;

  // Registers, starts the payload services, notes a channel for every payload program
  // registered, then starts the network loops and the forwarder. Failures pass out.
  void Initialize(CORBA::Object_ptr self) override;
  using EventTransceiver::Initialize;
  // The stop: every request to the vehicle's service is cut short first, so that none holds
  // up the threads that the destructor joins; the forwarder ends, then the event link shuts.
  void Shutdown() override;
  // Seconds since the epoch with microseconds; 0 when the clock cannot be read.
  double Ping();

  bool HandleAdditionalCommands(const std::string &command, const std::string &requester,
                                const std::string &transactionID, std::string &result) override;
  void SCCommandComplete(ProxySC &proxy, const TarvoFramework::ByteArray &output, long transNumber,
                         unsigned destID, bool complete, unsigned resultNum, bool success) override;
  void SCNewFileAvailable(ProxySC &proxy, const std::string &actualFileName,
                          std::string &remoteFileName) override;
  void ReportAlarm(unsigned short sourceAddress, const TarvoFramework::ByteArray &report) override;
  void TelemetryReportComplete(TelemetryBuffer &buffer, TelemetryReportKey key,
                               unsigned short targetAddress,
                               const TarvoFramework::ByteArray &report) override;
  // The report (packet type, body length, body) as a level-2 packet for the forwarder;
  // logged and dropped when it is malformed or its publisher has no channel.
  void QueueTelemetryReport(const TelemetryReportKey &key, const TarvoFramework::ByteArray &report);

  // The network interface's signals.
  void OnRemoteCommand(Vx9NetInterface &network, unsigned short boardAddress,
                       const std::string &transactionReference, unsigned int conformingReference,
                       bool isFile, const std::string &commandText);
  void OnShutdown(Vx9NetInterface &network, Vx9NetChannel &channel);
  void OnCommStatus(Vx9NetInterface &network, bool communicating);
  void OnHostGPS(Vx9NetInterface &network, unsigned short boardAddress, long fixTime,
                 double latitude, double longitude);

  // The registry's announcements.
  void OnPayloadAdded(RegistrarClient &client, const TarvoFramework::PayloadDescription &payload);
  void OnPayloadChanged(RegistrarClient &client, const TarvoFramework::PayloadDescription &payload);
  void OnPayloadRemoved(RegistrarClient &client, const TarvoFramework::PayloadDescription &payload);

  // Events.
  void GPSReceiveHandler(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void OnSystemGPSOnline(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);
  void OnSystemGPSOffline(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);

  // The level-2 packet that tells shore whether the partition is encrypted, with the last
  // fix (zeros before the first) and the given time.
  TarvoFramework::ByteArray EncryptedPartitionStatusPacket(bool encrypted, uint32_t time);
  void ReportEncryptedPartitionStatus(bool encrypted);
  void InformDemoServerOfShutdown();
  void SendShutdownEvent();
  void ShutdownSystem();

  // The remote name of a new file: the time as eight hexadecimal digits, strictly increasing
  // so that two files in the same second never share a name on shore, then the extension.
  std::string NextRemoteFileName(const std::string &fullPath);

  Vx9NetInterface &GetNetworkInterface() { return network; }
  MessageForwarder &GetForwarder() { return forwarder; }

private:
  void NotePayload(const char *what, const TarvoFramework::PayloadDescription &payload);
  void UpdateRegistrationJSON();
  // The channel of the address; empty when it has none.
  std::shared_ptr<Vx9NetChannel> ChannelOf(unsigned short address);
  // The channel of a --boardAddress= argument at token 1, else of the own address; first is
  // moved past the argument. BadParameter without a channel.
  std::shared_ptr<Vx9NetChannel> CommandChannel(const TarvoFramework::CmdLineParser &tokens,
                                                unsigned &first, unsigned short &address);
  void AnswerRemoteCommandError(const std::shared_ptr<Vx9NetChannel> &channel,
                                const std::string &transactionReference, const std::string &error);
  void NoteGPSRequiredLocked();

  const HostlinkController_Config &settings;
  const Vx9NetInterfaceSettings &interfaceSettings;
  TarvoFramework::IObjectBroker &broker;
  TarvoFramework::Logger &logger;

  // The GPS flags and the channel notices made from registry announcements.
  std::recursive_mutex controllerLock;
  Vx9NetInterface network;
  MessageForwarder forwarder;
  bool systemGPSOnline = true;
  bool hostGPSWanted = false;

  // Written on event threads, read on the registration thread.
  LastPosition position{[this](double latitude, double longitude) {
    TelemetrySubsystem::SavePosition(latitude, longitude);
    AlarmSubsystem::SavePosition(latitude, longitude);
  }};

  std::mutex fileNameMutex;
  uint32_t lastRemoteFileTime = 0;

  std::vector<TarvoFramework::SignalConnection> subscriptions;
  // The polling thread waits here for the halt once the shutdown sequence has run; the
  // destructor ends the wait so that the loops can be joined.
  TarvoFramework::Semaphore halted{0, false};
};

} // namespace Brinewright::Hostlink
