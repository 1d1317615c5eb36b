// The shore-link controller: its construction and life, its commands, and what the files of
// its parts share (SLControllerShared.h). Its parts each have a file of their own beside it:
// activation, the call-in cycle, the channels' reports, the board's messages, the vehicle unique
// ID and heartbeat, synchronisation, and the waypoints.
#include "SLController.h"

#include "SLCommands.h"
#include "SLControllerShared.h"
#include "SLMessageManager.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <sys/time.h>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::HexText;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

bool IsSatellite(const std::string &name) {
  return boost::algorithm::iequals(name, satelliteChannelName);
}

std::string ExceptionText(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

std::string Dump(const ByteArray &bytes) {
  if (SLMessage::MayHoldSecrets(bytes))
    return "(" + std::to_string(bytes.size()) + " bytes, not shown)";
  return SLMessage::HexBytes(bytes);
}

SLController::SLController(SLControllerSettings &settings, const std::string &persistFileName,
                           Tidings::EventTransceiver &transceiver,
                           TarvoFramework::IObjectBroker &broker, Logger &logger,
                           const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                           const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber)
    : SLControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber), settings(settings),
      clientMaxFaultCount(settings.clientMaxFaultCount), transceiver(transceiver),
      persistFileName(persistFileName), synchHistoryHours(settings.GetSynchHistoryHours()),
      synchHistoryCount(settings.GetSynchHistoryCount()),
      synchCountPerSession(settings.GetSynchCountPerSession()),
      powerSwitch(broker.Stop(), "the modem's power") {
  // Commands from shore are carried for others.
  transceiver.KeepAfterRestart(settings.GetFCCIncomingMessageEvent());
  channelFactory = [this](SLControllerSettings &s, std::size_t index, unsigned char board,
                          unsigned char task) { return DefaultChannel(s, index, board, task); };
  Log(Logger::LT_DEBUG, "Constructor");
}

SLController::~SLController() {
  Log(Logger::LT_DEBUG, "Destructor");
  if (initialized) {
    try {
      Shutdown();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Shutdown on destruction failed: " + ExceptionText(e));
    }
  }
}

void SLController::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked locked(logger);
  locked->Write(type, (Describe() + text).c_str());
}

std::string SLController::Describe() const {
  std::ostringstream text;
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  text << fix.latitude << "," << fix.longitude << " SLController [0x" << LowerHexText(GetAddress())
       << "]: ";
  return text.str();
}

void SLController::Initialize() {
  SLControllerTemplate::Initialize();
  InitWaypointsDB();
  LoadPersistentState();
  workerConnection = worker.SubscribeWorkItemProcessed(
      [this](TarvoFramework::QueueWorker<Task> &, const Task &task) { RunTask(task); });
  worker.Initialize();
  const Tidings::EventSettings &outgoing = settings.GetFCCOutgoingMessageEvent();
  transceiver.RegisterEventClassFactory(
      outgoing.GetType(),
      boost::make_shared<Tidings::EventTransceiver::TEventClassFactory<Tidings::FCCMessageEvent>>(),
      false);
  fccOutgoingConnection = TarvoFramework::GenericSubscribe(
      transceiver.SignalForEventName(outgoing.GetName()),
      [this](Tidings::EventTransceiver &source, const Tidings::IEventBase &event) {
        FCCOutgoingMessageEventHandler(source, event);
      });
  holdingsKeeper = broker.Stop().Keep("the shore channels' queues and the persistent state",
                                      [this] { KeepWhatItHolds(); });
  std::lock_guard<std::mutex> threads(threadsMutex);
  initialized = true;
  vehicleIDPoller = std::thread([this] { GetVehicleUniqueID(); });
  heartBeat = std::thread([this] { SendHeartBeat(); });
  sessionLoop = std::thread([this] { CallInSequence2(); });
  std::lock_guard<std::recursive_mutex> lock(synchLock);
  synchHistory.clear();
}

void SLController::Shutdown() {
  shuttingDown = true;
  Log(Logger::LT_INFO, "Shutdown()");
  PostSessionWake();
  PostWaypointWake();
  {
    std::lock_guard<std::mutex> lock(pauseMutex);
    pauseWake.notify_all();
  }
  // The channels write their queues as the deactivation shuts them down; should a thread
  // here outlast the stop's deadline, the holdings keeper writes them.
  {
    std::lock_guard<std::mutex> threads(threadsMutex);
    for (std::thread *thread : {&sessionLoop, &vehicleIDPoller, &heartBeat, &waypointThread})
      if (thread->joinable() && thread->get_id() != std::this_thread::get_id())
        thread->join();
  }
  Deactivate();
  JoinDeactivation();
  callInSessionOpen = false;
  ModemPowerOff();
  SaveWaypointsDB();
  // Delivers what is queued; the channels are shut down by now and drop it.
  if (worker.IsInitialized() && !worker.IsShutdown())
    worker.Shutdown();
  fccOutgoingConnection.reset();
  initialized = false;
  holdingsKeeper.Reset();
  SLControllerTemplate::Shutdown();
}

void SLController::KeepWhatItHolds() {
  for (auto &channel : Channels()) {
    try {
      channel.second->KeepMessages();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Writing the queue of the channel at 0x" + LowerHexText(channel.first) +
                                " failed: " + ExceptionText(e));
    }
  }
  SaveWaypointsDB();
}

void SLController::OnShutdownEvent() {
  Log(Logger::LT_INFO, "OnShutdownEvent()");
  Shutdown();
}

void SLController::OnGPSSampleEvent(const Tidings::GPSSampleEvent &sample) {
  if (!sample.HasGPS())
    return;
  // Positions go into messages as 32-bit integers: refuse what is no position.
  if (!(std::fabs(sample.GetLatitude()) <= 90.0 && std::fabs(sample.GetLongitude()) <= 180.0)) {
    Log(Logger::LT_WARNING, "GPS sample with an impossible position ignored");
    return;
  }
  position.Note(sample);
}

void SLController::SetBoardID(unsigned char id) {
  Log(Logger::LT_DEBUG, "Setting board ID 0x" + HexText(id, 2));
  boardID = id;
}

void SLController::SetTaskID(unsigned char id) {
  Log(Logger::LT_DEBUG, "Setting task ID 0x" + HexText(id, 2));
  taskID = id;
}

void SLController::SetVehicleUniqueID(unsigned id) {
  if (vehicleUniqueIDKnown && vehicleUniqueID == id)
    return;
  vehicleUniqueID = id;
  vehicleUniqueIDKnown = true;
  Log(Logger::LT_INFO, "SetVehicleUniqueID for all clients with updated ID");
  for (auto &channel : Channels()) {
    if (!active)
      break;
    channel.second->SetVehicleUniqueID(id);
  }
}

double SLController::GetCurrentTime() {
  timeval now;
  if (gettimeofday(&now, nullptr) != 0)
    return 0.0;
  return now.tv_sec + now.tv_usec / 1e6;
}

unsigned SLController::GetHostedClientAddress() const {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  for (const auto &entry : clients)
    if (IsSatellite(entry.second.name))
      return entry.first;
  return GetAddress();
}

std::map<unsigned, SLController::CLIENT_INFO> SLController::GetClients() const {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  return clients;
}

SLController::ChannelList SLController::Channels() const {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  ChannelList list;
  for (const auto &entry : clients)
    list.emplace_back(entry.first, entry.second.client);
  return list;
}

// Commands.

SLCommandPtr SLController::ParseCommand(ParsingContext &context, bool internal) {
  Log(Logger::LT_DEBUG, std::string("ParseCommand(") + (internal ? "internal" : "external") + ")");
  TarvoFramework::CmdLineParser parser(context.commandText);
  const std::string keyword = "Shorecomm";
  SLCommandPtr command =
      SLActivateCmd::Parse(keyword, "--activate", *this, parser, context, logger);
  if (!command)
    command = SLDeactivateCmd::Parse(keyword, "--deactivate", *this, parser, context, logger);
  if (!command)
    command = SLConnectCmd::Parse(keyword, "--connect", *this, parser, context,
                                  settings.maxStayConnectedSeconds, logger);
  if (!command)
    throw std::invalid_argument("Unrecognized command '" + context.commandText + "'");
  return command;
}

void SLController::Synch() {
  Log(Logger::LT_DEBUG, "Synch client request");
}

void SLController::StayConnected(unsigned long seconds) {
  const unsigned long duration = std::min(seconds, settings.maxStayConnectedSeconds);
  Log(Logger::LT_DEBUG, "StayConnected with duration = " + std::to_string(duration));
  stayConnected = true;
  stayConnectedUntil = GetCurrentTime() + static_cast<double>(duration);
}

} // namespace Shorecomm
} // namespace Brinewright
