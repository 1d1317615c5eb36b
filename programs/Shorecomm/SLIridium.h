#pragma once

#include "SLClientBase.h"
#include "SLIridiumSettings.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace Brinewright {
namespace Shorecomm {

// The shore channel over the Iridium short-burst-data link. It never talks to
// the modem: the SBD queue program ("BRZ") owns it and runs its sessions.
// Every message from the board is queued and published at once, packed with
// whatever else fits, as one enqueue-packet event; received-packet events
// come back as messages from shore, and statistics events tell the modem's
// IMEI and whether the link is reliable. The queue program's work is started
// at Initialize and stopped at Shutdown through the command client.
//
// Threads and locks: Initialize starts one thread that runs the start
// command; the destructor joins it. The event handlers run on the
// transceiver's threads: the received-packet handler under the channel lock,
// the statistics handler under imeiMutex alone. The order: the channel lock,
// then imeiMutex.
class SLIridium : public SLClientBase {
public:
  // Keeps a reference to the settings, which must outlive the channel.
  SLIridium(Tidings::EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
            SLIridiumSettings &settings, TarvoFramework::Logger &logger, unsigned char boardID,
            unsigned char taskID);
  ~SLIridium() override;

  void Initialize() override;
  // Reports at once: the queue program runs the modem sessions.
  void StartSession() override;
  void StopSession() override;
  void Shutdown() override;
  void ProcessOutgoingMessage(TarvoFramework::ByteArray &message) override;
  std::string GetIMEI() override;
  void EstablishConnection() override;

  void SBDReceivedPacketHandler(Tidings::EventTransceiver &transceiver,
                                const Tidings::IEventBase &event);
  void SBDStatisticsHandler(Tidings::EventTransceiver &transceiver,
                            const Tidings::IEventBase &event);
  // True when the command line's status is 0.
  bool BRZStartCommand();
  bool BRZStopCommand();
  void DestroyConnection();

  // "SLIridium [0x<address>]: "
  std::string Describe() const override;

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text) const;
  void Action();
  // Runs the command client within the bound (what the stop has left, on the way out).
  bool RunCommand(const std::string &commandLine, std::chrono::seconds bound);
  void PublishPacket();

  TarvoFramework::SignalConnection incomingSubscription;
  TarvoFramework::SignalConnection receivedSubscription;
  TarvoFramework::SignalConnection statisticsSubscription;
  SLIridiumSettings &settings;
  // Written by the statistics handler on an event thread.
  mutable std::mutex imeiMutex;
  std::string imei;
  std::atomic<bool> reliable{false};
  std::thread actionThread;
};

} // namespace Shorecomm
} // namespace Brinewright
