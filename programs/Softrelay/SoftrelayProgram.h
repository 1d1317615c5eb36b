#pragma once

#include "SoftrelayController.h"
#include "SoftrelayProgramSettings.h"

#include "Tidings/events/FCCMessageEvent.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/server/PayloadDeviceAnswers.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"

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
// Threads and locks. ORB threads serve requests and deliver events; each board message is
// handled on a thread of its own (Spawn), which may run a controller's session; the
// vehicle-ID thread asks for the ID until it is known; the controllers' session threads
// publish what they receive. Stop ends and joins all of them; the destructor calls it. Every
// pause of the program's ends at the broker's stop.
// vehicleIDMutex guards the known flag and is held while every controller gets the ID and
// starts, so they start once; the controllers' locks come after it. threadsMutex guards the
// thread list and the stop flag, and the program's pauses wait on it; it is taken alone, and
// held while joining only threads that have marked themselves finished. settingsMutex guards
// the settings: a command's change and its save of the settings file run under it as one
// step, on the ORB thread of the command. The session threads and message managers read the
// settings without it: each value a command changes is one atomic word, read whole at each
// use; a save, which writes back each value it reads, sees no change come between. It is
// taken alone; the controllers' setters it covers take none of their locks. The one order:
// vehicleIDMutex, then a controller's locks; threadsMutex alone; settingsMutex alone.
class SoftrelayProgram : public Tidings::EventTransceiver, public TarvoFramework::ICommandableBase {
public:
  static const char *const version;

  // Keeps references to all three, which must outlive the program.
  SoftrelayProgram(TarvoFramework::IObjectBroker &broker, SoftrelayProgramSettings &settings,
                   TarvoFramework::Logger &logger);
  ~SoftrelayProgram() override;

  using EventTransceiver::Initialize;
  virtual void Initialize(CORBA::Object_ptr servant,
                          boost::shared_ptr<Tidings::RegistrarClient> registrarClient);
  // IPingable, IPayloadDevice: the relay logs the power requests at LT_DEBUG and asks for
  // 1 second to switch.
  virtual CORBA::Double Ping() { return answers.Ping(); }
  virtual Tarvo::EnumerationData *GetEnumerationData() { return answers.GetEnumerationData(); }
  virtual void PowerOff(Tarvo::PowerOffTimeType offDelay);
  virtual void PowerOn();
  // The registry client's; 0 before Initialize.
  virtual Tarvo::BoardIDType boardID() { return answers.boardID(); }
  virtual Tarvo::PayloadDescription *description() { return answers.description(); }
  virtual Tarvo::EPayloadEnableState enableState() { return answers.enableState(); }
  virtual Tarvo::PowerOffTimeType requestOffTime();
  virtual Tarvo::PowerOnTimeType requestOnTime();
  virtual Tarvo::ComponentVersion *softwareVersion() { return answers.softwareVersion(); }
  virtual Tarvo::TaskIDType taskID() { return answers.taskID(); }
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
  // Ends the program's threads and the controllers' session threads. Before anything that
  // may wait, every channel requested gets its cancel and every queue is written to its
  // file; after the joins, what a session's end put back is written too. Idempotent.
  void Stop();
  // What the shutdown event and a stop signal run before the broker's shutdown: logs and
  // stops.
  void OrderlyShutdown();
  // The broker's shutdown: stops before the event link shuts, so that the cancel of a session
  // the stop ends reaches the channel's owner, whichever way the stop came.
  void Shutdown() override;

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
  boost::shared_ptr<Tidings::RegistrarClient> registrarClient;
  std::map<int, boost::shared_ptr<SoftrelayController>> controllers;
  // Shutdown, FCC outgoing message and channel state.
  std::vector<TarvoFramework::SignalConnection> eventConnections;

  bool vehicleIDKnown = false;

  // Each controller's incoming messages, channel requests and telemetry time-out.
  std::vector<TarvoFramework::SignalConnection> controllerConnections;
  // Each controller's queue, written should the stop's deadline pass with a thread busy.
  std::vector<TarvoFramework::StopWait::Keeper> queueKeepers;

  // Held over a command's change and its save; see the threads comment above.
  std::mutex settingsMutex;
  std::mutex vehicleIDMutex;

  std::mutex threadsMutex;
  std::condition_variable stopWake;
  bool stopping = false;
  struct Worker {
    std::thread thread;
    bool finished = false;
  };
  std::list<Worker> threads;

  const Tidings::PayloadDeviceAnswers answers;
};

} // namespace Softrelay
} // namespace Brinewright
