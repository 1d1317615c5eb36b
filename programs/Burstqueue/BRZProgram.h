#pragma once

#include "BRZController.h"
#include "BRZProgramSettings.h"

#include "Tidings/events/SBDPacketEvent.h"
#include "Tidings/server/LastPosition.h"
#include "Tidings/server/SensorProgram.h"

#include "TarvoFramework/concurrency/SignalSubscriber.h"

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>

namespace Brinewright {
namespace Burstqueue {

// The SBD queue program as a server: enqueue-packet events and "BRZ" commands
// feed the controller's queue; received MT messages, the fate of every queued
// message and the channel statistics go out as events stamped with the last GPS
// position.
//
// Threads and locks: the event-delivery threads hand in enqueue events and GPS
// samples, ORB threads the commands; the controller's signals, and with them
// the publishing, run on the session engine's thread under the controller's
// locks. controllerMutex guards the controller pointer; it and the last position's lock
// are each taken alone and last, after any of the controller's locks.
class BRZProgram : public Tidings::SensorProgram {
public:
  // A received message whose event cannot be published is tried this often:
  // it has already been fetched from the gateway and exists nowhere else.
  static constexpr unsigned receivedPacketTries = 3;

  // The server's queue file, in the working directory beside its settings.
  static constexpr const char *queueFileName = "Burstqueue-queue.xml";

  // Keeps references to the broker, the settings and the logger, which must
  // outlive the program. An empty queueFile keeps the queue in memory only.
  BRZProgram(TarvoFramework::IObjectBroker &broker, BRZProgramSettings &settings,
             TarvoFramework::Logger &logger, const std::string &queueFile = "");
  // Shuts the controller down if that has not happened.
  ~BRZProgram() override;

  using Tidings::SensorProgram::Initialize;
  // Subscribes at the event manager, traps the enqueue event, then builds and
  // starts the controller.
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  void Shutdown() override;

  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // Handlers of the controller's signals, on the session engine's thread.
  void OnPacketReceived(BRZController &controller, const TarvoFramework::ByteArray &data,
                        unsigned mtmsn);
  void OnPacketSendDisposition(BRZController &controller, unsigned priority, std::uint16_t senderID,
                               unsigned senderTransaction, unsigned momsn,
                               BRZController::SDSDisposition disposition);
  void OnChannelStats(BRZController &controller, const BRZCommunicator::Statistics &statistics);
  void OnCommandCompleted(const BRZCommandID &id, const std::string &result, bool success);
  // On the event-delivery thread; a failure goes to the event delivery.
  void OnEnqueueEvent(Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event);

  // Empty before Initialize.
  boost::shared_ptr<BRZController> GetController() const;

protected:
  void GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                const Tidings::GPSSampleEvent &event) override;

private:
  // The telemetry stamp of every published event.
  void Stamp(Tidings::TelemetryEventBase &event);
  // Builds, stamps, fills and transmits one event; false when that failed
  // (logged).
  template <class Event, class Fill>
  bool Publish(const Tidings::EventSettings &eventSettings, Fill fill);
  void LogLine(TarvoFramework::Logger::LogType type, const std::string &text);

  // The broker and the logger are the transceiver's objectBroker and logger.
  BRZProgramSettings &settings;
  const std::string queueFile;
  // The controller is created on the thread that initializes and read by the
  // event and request threads.
  mutable std::mutex controllerMutex;
  boost::shared_ptr<BRZController> controller;
  // Written by the event threads, read by the publishing thread.
  Tidings::LastPosition position;
  TarvoFramework::SignalConnection commandCompleteConnection;
  TarvoFramework::SignalConnection packetReceivedConnection;
  TarvoFramework::SignalConnection dispositionConnection;
  TarvoFramework::SignalConnection channelStatsConnection;
  TarvoFramework::SignalConnection enqueueConnection;
};

} // namespace Burstqueue
} // namespace Brinewright
