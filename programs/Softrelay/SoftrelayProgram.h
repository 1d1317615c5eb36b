#pragma once

#include "SoftrelayController.h"
#include "SoftrelayProgramSettings.h"

#include "Tidings/FCCMessageEvent.h"
#include "Tidings/PayloadDeviceProgram.h"

#include "TarvoFramework/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/BwtTarvoIdl.h"
#include "TarvoFramework/Logger.h"

#include "all.hh"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Softrelay {

// The relay program: board messages from "FCCOutgoingMessage" events go to the controller
// of their destination, what the controllers receive from shore goes out as
// "FCCIncomingMessage" events for the board, channel requests and states travel as events,
// and a telemetry time-out sends the board's high-priority messages by the satellite path.
// The vehicle unique ID is asked of the board until it answers; then every controller's
// session thread starts, once. Six text commands change the controllers' settings.
//
// Threads: ORB threads (requests, events), one thread per board message while it is
// handled, the vehicle-ID thread and the controllers' own threads. Stop ends and joins all of
// them; the destructor calls it.
class SoftrelayProgram : public Tidings::PayloadDeviceProgram {
public:
  static const char *const version;

  // Keeps references to all three, which must outlive the program.
  SoftrelayProgram(TarvoFramework::IObjectBroker &broker, SoftrelayProgramSettings &settings,
                   TarvoFramework::Logger &logger);
  ~SoftrelayProgram() override;

  using PayloadDeviceProgram::Initialize;
  void Initialize(CORBA::Object_ptr servant,
                  boost::shared_ptr<Tidings::RegistrarClient> registrarClient) override;
  // Ends the program's threads and the controllers' session threads.
  void Stop();
  // Shuts every controller down.
  void OrderlyShutdown() override;

  // IPingable, IPayloadDevice: the relay answers Ping without a log line, logs the power
  // requests at LT_DEBUG and asks for 1 second to switch.
  CORBA::Double Ping() override;
  void PowerOff(Tarvo::PowerOffTimeType offDelay) override;
  void PowerOn() override;
  Tarvo::PowerOffTimeType requestOffTime() override;
  Tarvo::PowerOnTimeType requestOnTime() override;
  // ICommandable: the reply text as a string.
  void SendCommand(const CORBA::Any &command, const char *requester, const char *transactionID,
                   CORBA::Any_OUT_arg result) override;

  // One text command; the reply.
  std::string ProcessCommand(const std::string &text);
  // A board message as the event handlers' threads handle it.
  void HandleBoardMessage(const Tidings::FCCMessageEvent &event);

  const std::map<int, boost::shared_ptr<SoftrelayController>> &GetControllers() const {
    return controllers;
  }

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  int OwnBoardAddress() const;
  void SubscribeToEvents();
  void ShutdownHandler();
  void FCCOutgoingMessageEventHandler(const Tidings::IEventBase &event);
  void ChannelStateHandler(const Tidings::IEventBase &event);
  void HandleTelemetryTimeout(SoftrelayController &controller);
  // Publishes; a failure is logged.
  void Transmit(const Tidings::IEventBase &event);
  void FireIncomingCommand(const TarvoFramework::ByteArray &bytes, int source);
  void FireMessageViaIridium(const TarvoFramework::ByteArray &level2);
  void FireChannelRequestEvent(bool active, int protocolRevision);
  void GetVehicleUniqueID();
  void TakeVehicleUniqueID(const TarvoFramework::ByteArray &level2);
  // Runs the work on a thread of its own that Stop joins; false once stopping. Threads that
  // have finished are joined here first, so that none keeps its stack until Stop.
  bool Spawn(std::function<void()> work);
  void JoinFinishedThreads();
  bool Pause(std::chrono::seconds length);

  TarvoFramework::IObjectBroker &broker;
  SoftrelayProgramSettings &settings;
  TarvoFramework::Logger &logger;
  std::map<int, boost::shared_ptr<SoftrelayController>> controllers;
  std::vector<TarvoFramework::SignalConnection> connections;

  std::mutex vehicleIDMutex;
  bool vehicleIDKnown = false;

  std::mutex threadsMutex;
  std::condition_variable stopWake;
  bool stopping = false;
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  std::list<Worker> threads;
};

} // namespace Softrelay
} // namespace Brinewright
