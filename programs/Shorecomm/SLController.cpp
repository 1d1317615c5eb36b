#include "SLController.h"

#include "SLClient.h"
#include "SLCommands.h"
#include "SLIridium.h"

#include "SLMessage.h"
#include "SLMessageManager.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/broker/CaughtException.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <sys/time.h>
#include <sys/wait.h>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::HexText;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

namespace {

bool IsSatellite(const std::string &name) {
  return boost::algorithm::iequals(name, satelliteChannelName);
}

std::string ExceptionText(const std::exception &e) {
  return Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'";
}

// A byte dump for a log line; messages that may carry key material show
// their length only.
std::string Dump(const ByteArray &bytes) {
  if (SLMessage::MayHoldSecrets(bytes))
    return "(" + std::to_string(bytes.size()) + " bytes, not shown)";
  return SLMessage::HexBytes(bytes);
}

} // namespace

SLController::SLController(SLControllerSettings &settings, const std::string &persistFileName,
                           Tidings::EventTransceiver &transceiver,
                           TarvoFramework::IObjectBroker &broker, Logger &logger,
                           const boost::shared_ptr<GPSSampleSubscriber> &gpsSubscriber,
                           const boost::shared_ptr<ShutdownSubscriber> &shutdownSubscriber)
    : SLControllerTemplate(broker, logger, gpsSubscriber, shutdownSubscriber), settings(settings),
      clientMaxFaultCount(settings.clientMaxFaultCount), transceiver(transceiver),
      persistFileName(persistFileName), synchHistoryHours(settings.GetSynchHistoryHours()),
      synchHistoryCount(settings.GetSynchHistoryCount()),
      synchCountPerSession(settings.GetSynchCountPerSession()) {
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
  text << latitude.load() << "," << longitude.load() << " SLController [0x"
       << LowerHexText(GetAddress()) << "]: ";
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
  SLControllerTemplate::Shutdown();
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
  latitude = sample.GetLatitude();
  longitude = sample.GetLongitude();
  positionKnown = true;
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

// Activation.

void SLController::Activate() {
  if (deactivating && settings.GetModemCycleTimeSeconds() != 0) {
    if (shuttingDown)
      return;
    // A step of at least a second, so that a short session time never spins.
    const unsigned stepMs = std::max(1000u, settings.GetSessionTimeSeconds() / 2 * 1000);
    const unsigned long limitMs = 2ul * settings.GetModemCycleTimeSeconds() * 1000;
    for (unsigned long slept = 0; deactivating && slept < limitMs; slept += stepMs) {
      Log(Logger::LT_DEBUG, "Waiting for deactivate to complete before processing Activate");
      if (!Pause(stepMs))
        return;
    }
  }
  if (active) {
    Log(Logger::LT_INFO, "clients are already Activated");
    return;
  }
  Log(Logger::LT_INFO, "Activate clients");
  inSession = false;
  const std::size_t count = settings.GetClientSettings().size();
  try {
    for (std::size_t i = 0; i < count; ++i)
      MakeChannel(i);
  } catch (...) {
    // Nothing of a failed activation stays running.
    for (auto &channel : Channels()) {
      try {
        channel.second->Shutdown();
      } catch (const std::exception &e) {
        Log(Logger::LT_ERROR,
            "Shutdown of a channel after a failed activation: " + ExceptionText(e));
      }
    }
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    clients.clear();
    throw;
  }
  active = true;
  PostSessionWake();
  StartWaypointThread();
}

void SLController::MakeChannel(std::size_t index) {
  const SLClientSettings &item = settings.GetClientSettings().at(index);
  const unsigned char board = boardID;
  const unsigned char task = static_cast<unsigned char>(taskID + 1 + index);
  const unsigned address = board * 256u + task;
  const bool satellite = IsSatellite(item.GetHost());
  if (satellite)
    Log(Logger::LT_INFO, "Making SLIridium client at address 0x" + LowerHexText(address));
  else
    Log(Logger::LT_INFO,
        "Making SLClient " + item.GetHost() + " client at address 0x" + LowerHexText(address));
  boost::shared_ptr<SLClientBase> channel = channelFactory(settings, index, board, task);
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    CLIENT_INFO &record = clients[address];
    record.name = item.GetHost();
    record.channelStatusSeen = satellite;
    record.statusText = satellite ? "HostedQnet" : std::string(10, ' ');
    record.client = channel;
    record.available = true;
    record.sessionCompleted = false;
    record.failCount = 0;
    record.sessionState = 0;
    record.disposition |= 0x08;
    {
      std::lock_guard<std::recursive_mutex> synch(synchLock);
      synchHistory[record.name]; // a history kept from before stays
    }
    record.incomingConnection = channel->SubscribeToIncomingMessages(
        [this](SLClientBase &c, const ByteArray &m) { HandleIncomingMessageFromClient(c, m); });
    record.sessionResultConnection =
        channel->SubscribeToSessionResult([this](SLClientBase &c, SLClientBase::SESSION_RESULT &r) {
          HandleClientSessionResult(c, r);
        });
    record.channelStatusConnection = channel->SubscribeToChannelStatus(
        [this](SLClientBase &c, const ByteArray &s) { HandleClientChannelStatus(c, s); });
  }
  channel->Initialize();
  if (vehicleUniqueIDKnown)
    channel->SetVehicleUniqueID(vehicleUniqueID);
}

boost::shared_ptr<SLClientBase> SLController::DefaultChannel(SLControllerSettings &settings,
                                                             std::size_t index, unsigned char board,
                                                             unsigned char task) {
  SLClientSettings &item = settings.GetClientSettings().at(index);
  if (IsSatellite(item.GetHost()))
    return boost::make_shared<SLIridium>(transceiver, broker, settings.GetIridiumSettings(), logger,
                                         board, task);
  return boost::make_shared<SLClient>(transceiver, broker, item, logger, board, task);
}

void SLController::Deactivate() {
  std::lock_guard<std::mutex> threads(threadsMutex);
  if (deactivating) {
    Log(Logger::LT_INFO, "Deactivate already in progress");
  } else if (active) {
    deactivating = true;
    Log(Logger::LT_INFO, "Deactivate clients");
    if (deactivation.joinable())
      deactivation.join(); // an earlier deactivation, already finished
    deactivation = std::thread([this] { DeactivateAsynch(); });
  } else {
    Log(Logger::LT_INFO, "Unable to deactivate since clients have not been activated");
  }
}

void SLController::JoinDeactivation() {
  std::lock_guard<std::mutex> threads(threadsMutex);
  if (deactivation.joinable())
    deactivation.join();
}

void SLController::DeactivateAsynch() {
  try {
    stayConnected = false;
    stayConnectedUntil = 0.0;
    Log(Logger::LT_DEBUG, "Waiting to deactivate");
    for (long budget = settings.GetModemCycleTimeSeconds(); budget > 0 && Pause(2000);
         budget -= 2) {
    }
    Log(Logger::LT_DEBUG, "Waiting to deactivate after call in session completes");
    for (long budget = settings.GetModemCycleTimeSeconds(); budget > 0 && inSession && Pause(2000);
         budget -= 2) {
    }
    active = false;
    for (auto &channel : Channels()) {
      {
        std::lock_guard<std::recursive_mutex> lock(clientsLock);
        CLIENT_INFO &record = clients[channel.first];
        record.incomingConnection.reset();
        record.sessionResultConnection.reset();
        record.channelStatusConnection.reset();
      }
      channel.second->Shutdown();
    }
    SaveWaypointsDB();
    // Lets the channels' last reports and any walker of the table finish.
    Pause((settings.GetSessionTimeSeconds() + 2) * 1000);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Deactivation failed: " + ExceptionText(e));
  }
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    clients.clear();
  }
  active = false;
  deactivating = false;
  Log(Logger::LT_INFO, "Deactivated");
}

// The call-in cycle.

bool SLController::Pause(unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(pauseMutex);
  return !pauseWake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return shuttingDown.load(); });
}

void SLController::PostSessionWake() {
  if (sessionWake.GetCount() == 0)
    sessionWake.Post();
}

void SLController::WaitSessionWake(unsigned milliseconds, bool forever) {
  sessionWake.SetCount(0);
  // Shutdown and Activate set their flags before they post, so a post made before the reset
  // is not missed.
  if (shuttingDown)
    return;
  if (forever) {
    if (!active)
      sessionWake.Wait();
  } else
    sessionWake.TimedWait(milliseconds, false);
}

void SLController::CallInSequence2() {
  unsigned waitMs = 0;
  TarvoFramework::TimeCounter cycle(0, true);
  while (!shuttingDown) {
    try {
      CallInCycleStep(waitMs, cycle);
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "CallInSequence2 caught " + ExceptionText(e));
      waitMs = 1000;
    }
  }
}

void SLController::CallInCycleStep(unsigned &waitMs, TarvoFramework::TimeCounter &cycle) {
  if (!active) {
    Log(Logger::LT_DEBUG, "CallInSequence2: awaiting activation");
    WaitSessionWake(0, true);
  } else {
    WaitSessionWake(waitMs, false);
  }
  if (shuttingDown)
    return;
  if (!vehicleUniqueIDKnown) {
    waitMs = settings.vehUniqueIDRapidRateSeconds * 1000;
    return;
  }
  if (stayConnected && GetCurrentTime() >= stayConnectedUntil) {
    Log(Logger::LT_DEBUG, "CallInSequence2: stayConnected timed out");
    stayConnected = false;
  }
  if (!active)
    return;
  if (!callInSessionOpen) {
    Log(Logger::LT_DEBUG, "CallInSequence2: starting call in session");
    inSession = true;
    cycle.Reset(0, true);
    ModemPowerOn();
    callInSessionOpen = true;
    AllClientsStartSession();
    Log(Logger::LT_DEBUG, "CallInSequence2: all clients started session");
  }
  if (!stayConnected) {
    WaitSessionWake(settings.GetModemCycleTimeSeconds() / 2 * 1000, false);
    if (shuttingDown)
      return;
    Log(Logger::LT_DEBUG, "CallInSequence2: completed call in session");
    if (!stayConnected) {
      callInSessionOpen = false;
      TarvoFramework::TimeCounter session(0, true);
      const unsigned sessionMs = settings.GetSessionTimeSeconds() * 1000;
      while (!shuttingDown && !AllClientsSessionCompleted() && session.GetCount() < sessionMs)
        Pause(1000);
      Log(Logger::LT_DEBUG, "CallInSequence2: stopping call in session");
      AllClientsStopSession();
      ModemPowerOff();
      inSession = false;
      const unsigned cycleMs = settings.GetModemCycleTimeSeconds() * 1000;
      const unsigned elapsed = cycle.GetCount();
      // At least a second, so that a cycle shorter than its sessions never spins.
      waitMs = std::max(1000u, elapsed < cycleMs ? cycleMs - elapsed : 0);
      Log(Logger::LT_DEBUG, "CallInSequence2: waitTime = " + std::to_string(waitMs));
      return;
    }
  }
  // Stay connected: the satellite channel gets a new session once its last one ended.
  const unsigned hosted = GetHostedClientAddress();
  bool restart = false;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(hosted);
    restart = found != clients.end() && found->second.sessionCompleted;
  }
  if (restart)
    ClientStartSession(hosted);
  // At least a second, so that a short session time never spins.
  waitMs = std::max(1000u, settings.GetSessionTimeSeconds() * 1000);
}

void SLController::ClientStartSession(unsigned address) {
  boost::shared_ptr<SLClientBase> channel;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(address);
    if (found == clients.end())
      return;
    found->second.sessionCompleted = false;
    found->second.sessionState = 1;
    channel = found->second.client;
  }
  channel->StartSession();
}

void SLController::AllClientsStartSession() {
  for (auto &channel : Channels())
    ClientStartSession(channel.first);
}

void SLController::AllClientsStopSession() {
  for (auto &channel : Channels()) {
    {
      std::lock_guard<std::recursive_mutex> lock(clientsLock);
      auto found = clients.find(channel.first);
      if (found == clients.end())
        continue;
      found->second.sessionCompleted = true;
      found->second.sessionState = 0;
    }
    channel.second->StopSession();
  }
}

bool SLController::AllClientsSessionCompleted() const {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  for (const auto &entry : clients)
    if (!entry.second.sessionCompleted)
      return false;
  return true;
}

int SLController::ModemPowerOn() {
  if (settings.powerOnVerb.empty() || modemPowered)
    return 0;
  const int status = RunPowerVerb(settings.powerOnVerb, "ON");
  if (status == 0)
    modemPowered = true;
  return status;
}

int SLController::ModemPowerOff() {
  if (settings.powerOffVerb.empty())
    return 0;
  const int status = RunPowerVerb(settings.powerOffVerb, "OFF");
  modemPowered = false;
  return status;
}

int SLController::RunPowerVerb(const std::string &verb, const char *what) {
  // The verb is the operator's own command line: running it is its purpose.
  const int raw = std::system(verb.c_str());
  const int status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  Log(Logger::LT_INFO,
      std::string("Modem Power ") + what + " returned status " + std::to_string(status));
  return status;
}

// The channels' reports.

void SLController::HandleIncomingMessageFromClient(SLClientBase &client, const ByteArray &message) {
  try {
    const unsigned a = client.GetAddress();
    Log(Logger::LT_DEBUG,
        "Incoming message from Client address = 0x" + LowerHexText(a) + " : " + Dump(message));
    const std::size_t header = SLMessage::level3HeaderLength;
    if (message.size() < header + SLRouting::level2MinimumLength) {
      Log(Logger::LT_ERROR, "Incoming message from Client address = 0x" + LowerHexText(a) + " of " +
                                std::to_string(message.size()) + " bytes is too short, dropped");
      return;
    }
    const ByteArray level3(message.begin(), message.begin() + header);
    const ByteArray level2(message.begin() + header, message.end());
    Log(Logger::LT_DEBUG, "Level 3 header of the incoming message from Client address = 0x" +
                              LowerHexText(a) + " : " + Dump(level3));
    Log(Logger::LT_DEBUG, "Incoming level 2 message from Client address = 0x" + LowerHexText(a) +
                              " : " + Dump(level2));
    if (!active)
      return;
    if (CheckSynchThisCommand(a, level2))
      SynchThisCommand(a, message);
    if (SynchRequest(a, level2)) {
      const unsigned id = SLRouting::CommandID(level2);
      Log(Logger::LT_DEBUG, "This is a SYNC request with command ID = 0x" + LowerHexText(id));
      SynchClient(a, id);
      SendSynchACK(a, id);
      return;
    }
    if (SetDefaultChannel(a, level2) || CheckCommentAndACK(a, level2))
      return;
    CheckNewWaypointCommand(a, level2);
    FireIncomingCommand(SLRouting::ForBoard(level2), static_cast<int>(a));
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Caught exception while handling an incoming message: " + ExceptionText(e));
  } catch (...) { // an event manager that is gone, say: the client's thread goes on
    Log(Logger::LT_ERROR, "Caught exception while handling an incoming message: " +
                              TarvoFramework::DescribeCaughtException());
  }
}

bool SLController::SetDefaultChannel(unsigned address, const ByteArray &level2) {
  if (!SLRouting::IsSetDefaultToSatellite(level2))
    return false;
  Log(Logger::LT_DEBUG, "Received Set Default Comms to Pelm Iridium");
  const ByteArray converted = SLRouting::ConvertToSerialDefault(level2);
  Log(Logger::LT_INFO, "Set Default Comms to Serial (Payload) " + converted.ToHexString());
  FireIncomingCommand(SLRouting::ForBoard(converted), static_cast<int>(address));
  return true;
}

bool SLController::CheckComment(unsigned address, const ByteArray &level2) {
  if (!SLRouting::IsComment(level2))
    return false;
  Log(Logger::LT_DEBUG, "Received comment from 0x" + LowerHexText(address) + " = " +
                            SLMessage::SafeDump(level2, true));
  return true;
}

bool SLController::CheckCommentAndACK(unsigned address, const ByteArray &level2) {
  if (!CheckComment(address, level2))
    return false;
  Log(Logger::LT_DEBUG, "Sending ACK for comment on client 0x" + LowerHexText(address));
  SendBasicACK(address, SLRouting::CommandID(level2));
  return true;
}

void SLController::SendBasicACK(unsigned address, unsigned id) {
  if (!FindChannel(address))
    return;
  const ByteArray ack = SLRouting::BuildBasicAck(id);
  Log(Logger::LT_DEBUG,
      "Sending Basic ACK message to client 0x" + LowerHexText(address) + " = " + ack.ToHexString());
  Post("basic acknowledgement", [this, address, ack] { Deliver(address, ack); });
}

void SLController::FireIncomingCommand(const ByteArray &message, int source) {
  Tidings::FCCMessageEvent event(settings.GetFCCIncomingMessageEvent(), broker);
  event.SetSource(static_cast<unsigned short>(source));
  event.SetDestination(1);
  event.SetMessage(message.GetBytes());
  Log(Logger::LT_DEBUG, event.Describe());
  transceiver.TransmitEvent(event);
  Log(Logger::LT_DEBUG,
      "Fired FCCIncoming from address 0x" + HexText(static_cast<unsigned>(source) & 0xFFFF, 4));
}

void SLController::HandleClientChannelStatus(SLClientBase &client, const ByteArray &status) {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  auto found = clients.find(client.GetAddress());
  if (found == clients.end()) {
    Log(Logger::LT_ERROR, "HandleClientChannelStatus from unknown client");
    return;
  }
  CLIENT_INFO &record = found->second;
  Log(Logger::LT_DEBUG, "HandleClientChannelStatus from client " + record.name + " at address 0x" +
                            LowerHexText(found->first) + ": " + status.ToStringSplitView());
  if (status.size() < SLMessage::channelStatusLength) {
    Log(Logger::LT_ERROR,
        "Channel status of " + std::to_string(status.size()) + " bytes is too short, ignored");
    return;
  }
  record.relayStatusSize = static_cast<unsigned short>(SLMessage::ReadLE16(status, 0));
  record.relayCRC = static_cast<unsigned short>(SLMessage::ReadLE16(status, 2));
  record.disposition = status[4];
  Log(Logger::LT_DEBUG, "Relay status size = " + std::to_string(record.relayStatusSize));
  Log(Logger::LT_DEBUG, "Relay CRC = " + std::to_string(record.relayCRC));
  Log(Logger::LT_DEBUG, "Disposition = 0x" + LowerHexText(record.disposition));
  record.statusText.assign(status.begin() + 5, status.begin() + 15);
  record.channelStatusSeen = true;
}

void SLController::HandleClientSessionResult(SLClientBase &client,
                                             SLClientBase::SESSION_RESULT &result) {
  const unsigned address = client.GetAddress();
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(address);
    if (found == clients.end()) {
      Log(Logger::LT_ERROR, "HandleClientSessionResult from unknown client");
      return;
    }
    CLIENT_INFO &record = found->second;
    name = record.name;
    Log(Logger::LT_DEBUG, "HandleClientSessionResult from client " + name + " at address = 0x" +
                              LowerHexText(address));
    record.sessionState = 0;
    record.sessionCompleted = true;
    record.lastSessionResult.success = result.success;
    if (result.success) {
      Log(Logger::LT_DEBUG, "Communication session completed for client " + name +
                                " at address 0x" + LowerHexText(address) + " with " +
                                LowerHexText(static_cast<unsigned>(result.messagesSent)) +
                                " outgoing messages. Remaining message count " +
                                LowerHexText(static_cast<unsigned>(result.messagesRemaining)));
      if (record.failCount >= clientMaxFaultCount)
        Log(Logger::LT_INFO, "Client at address 0x" + LowerHexText(address) + " now OK");
      record.failCount = 0;
      record.lastSessionResult = result;
    } else {
      Log(Logger::LT_DEBUG, "Communication session failed for client " + name + " at address 0x" +
                                LowerHexText(address));
      if (record.failCount < clientMaxFaultCount && ++record.failCount == clientMaxFaultCount) {
        record.sessionState = 2;
        Log(Logger::LT_INFO, "Client at address 0x" + LowerHexText(address) + " now FAULTED");
      }
      record.lastSessionResult.messagesSent = result.messagesSent;
      record.lastSessionResult.messagesRemaining = result.messagesRemaining;
      record.lastSessionResult.moreToSend = result.moreToSend;
    }
  }
  if (result.success && IsSatellite(name)) {
    std::lock_guard<std::mutex> lock(imeiMutex);
    satelliteIMEI = client.GetIMEI();
  }
  if (result.success && SynchHistorySize(name) > 0)
    SynchClient(address, 0);
  if (!IsSatellite(name) && !shuttingDown && callInSessionOpen) {
    Log(Logger::LT_DEBUG, "Starting next call in session for client " + name + " at address 0x" +
                              LowerHexText(address));
    inSession = true;
    ClientStartSession(address);
  }
}

std::string SLController::GetSatelliteIMEI() const {
  std::lock_guard<std::mutex> lock(imeiMutex);
  return satelliteIMEI;
}

// The board's messages for shore.

void SLController::FCCOutgoingMessageEventHandler(Tidings::EventTransceiver &,
                                                  const Tidings::IEventBase &event) {
  try {
    auto copy = boost::make_shared<Tidings::FCCMessageEvent>(
        Tidings::EventTransceiver::UpcastEventRef<Tidings::FCCMessageEvent>(
            event, settings.GetFCCOutgoingMessageEvent().GetType(), "FCCOutgoingMessage"));
    Post("board message", [this, copy] { FCCOutgoingMessageEventHandler_Asynch(*copy); });
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Caught exception while handling FCC Outgoing Message:" + ExceptionText(e));
  }
}

void SLController::FCCOutgoingMessageEventHandler_Asynch(const Tidings::FCCMessageEvent &event) {
  try {
    if (!event.ContainsProperty(Tidings::FCCMessageEvent::messageTag) || !event.HasDestination()) {
      Log(Logger::LT_ERROR, "FCCOutgoingMessage without message or destination dropped");
      return;
    }
    Log(Logger::LT_INFO, "Received " + event.Describe());
    const auto bytes = event.GetMessage();
    const ByteArray level1(bytes->begin(), bytes->end());
    if (logger.LogEnabled(Logger::LT_DEBUG))
      Log(Logger::LT_DEBUG, "FCCOutgoingMessage: " + Dump(level1));
    const SLRouting::OutgoingRoute route = SLRouting::RouteOutgoing(
        level1, event.GetDestination(), GetAddress(), active, ChannelViews());
    const std::string name = SLRouting::Level1TypeName(route.level1Type);
    if (!name.empty())
      Log(Logger::LT_DEBUG, "Message Type: " + name);
    switch (route.verdict) {
    case SLRouting::OutgoingRoute::NoBytes:
      Log(Logger::LT_ERROR, "FCCOutgoingMessage without bytes dropped");
      return;
    case SLRouting::OutgoingRoute::UnknownType:
      Log(Logger::LT_ERROR, "Unknown Message Type: " + std::to_string(route.level1Type));
      return;
    case SLRouting::OutgoingRoute::ShortPrefix:
      Log(Logger::LT_ERROR, "Message of " + std::to_string(level1.size()) +
                                " bytes is too short for its level 1 prefix, dropped");
      return;
    case SLRouting::OutgoingRoute::MissingLevel2:
      Log(Logger::LT_ERROR, "Message is missing Level2 bytes");
      return;
    case SLRouting::OutgoingRoute::ShortForReader:
      Log(Logger::LT_ERROR, "Level2 message of type " + std::to_string(route.level2[0]) +
                                " is too short to read, dropped");
      return;
    case SLRouting::OutgoingRoute::Routed:
      Route(route);
      return;
    default:
      HandleOwnMessage(route);
      return;
    }
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Caught exception while handling FCC Outgoing Message:" + ExceptionText(e));
  }
}

void SLController::HandleOwnMessage(const SLRouting::OutgoingRoute &route) {
  switch (route.verdict) {
  case SLRouting::OutgoingRoute::VehicleID:
    Log(Logger::LT_INFO, "Vehicle unique ID is: 0x" + LowerHexText(route.value));
    SetVehicleUniqueID(route.value);
    return;
  case SLRouting::OutgoingRoute::WaypointAck:
    Log(Logger::LT_DEBUG, "ACK_WITH_SETTINGS_WAYPT for wp " + std::to_string(route.value));
    if (route.value < SLRouting::firstWaypoint || route.value > SLRouting::lastWaypoint)
      return;
    UpdateWaypoint(route.value, route.latitude, route.longitude, GetAddress());
    SetReadWaypointAckd(route.value);
    PostWaypointWake();
    return;
  case SLRouting::OutgoingRoute::WaypointNak:
    Log(Logger::LT_DEBUG, "NAK_DATA_BASIC for wp " + std::to_string(route.value));
    if (route.value < SLRouting::firstWaypoint || route.value > SLRouting::lastWaypoint)
      return;
    SetReadWaypointAckd(route.value);
    PostWaypointWake();
    return;
  default:
    return;
  }
}

void SLController::Route(const SLRouting::OutgoingRoute &route) {
  if (route.allChannels)
    Log(Logger::LT_DEBUG, "forward the outgoing message to all clients");
  else if (!route.targets.empty())
    Log(Logger::LT_DEBUG, "forward the outgoing message to client at address 0x" +
                              LowerHexText(route.targets.front()));
  else if (route.broadcast)
    Log(Logger::LT_INFO, "broadcast message, not forwarded to any client");
  for (unsigned address : route.targets) {
    if (!active)
      return;
    Deliver(address, route.level2);
  }
}

std::vector<SLRouting::ChannelView> SLController::ChannelViews() const {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  std::vector<SLRouting::ChannelView> views;
  for (const auto &entry : clients)
    views.push_back({entry.first, entry.second.disposition});
  return views;
}

boost::shared_ptr<SLClientBase> SLController::FindChannel(unsigned address) const {
  std::lock_guard<std::recursive_mutex> lock(clientsLock);
  auto found = clients.find(address);
  return found == clients.end() ? nullptr : found->second.client;
}

void SLController::Deliver(unsigned address, const ByteArray &message) {
  boost::shared_ptr<SLClientBase> channel = FindChannel(address);
  if (!channel)
    return;
  ByteArray copy = message;
  channel->ProcessOutgoingMessage(copy);
}

void SLController::Post(const std::string &what, Task task) {
  const SLDeliveryQueue::Posted posted = deliveries.Post(std::move(task));
  if (posted.firstDrop)
    Log(Logger::LT_WARNING, "The delivery queue is full (" +
                                std::to_string(SLDeliveryQueue::maxQueued) +
                                " messages): dropping its oldest");
  if (posted.drainNeeded && !worker.EnqueueWorkItem([this] { RunDeliveries(); }, false)) {
    deliveries.Abandon();
    Log(Logger::LT_ERROR, "Cannot queue the " + what + " since the controller is not running");
  }
}

void SLController::RunDeliveries() {
  Task task;
  std::size_t dropped = 0;
  while (deliveries.TakeNext(task, dropped))
    RunTask(task);
  if (dropped > 0)
    Log(Logger::LT_WARNING, "The delivery queue dropped " + std::to_string(dropped) + " messages");
}

void SLController::RunTask(const Task &task) {
  try {
    task();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught exception while delivering: " + ExceptionText(e));
  } catch (...) {
    Log(Logger::LT_ERROR, "Caught unknown exception while delivering");
  }
}

// Vehicle unique ID and heartbeat.

void SLController::GetVehicleUniqueID() {
  if (!Pause(pollerStartMs))
    return;
  while (!shuttingDown) {
    try {
      const long rapid = settings.vehUniqueIDRapidRateSeconds;
      // A slow rate below the rapid one asks at the rapid rate.
      const long rest = std::max(0l, static_cast<long>(settings.vehUniqueIDRateSeconds) - rapid);
      if (vehicleUniqueIDKnown && !Pause(static_cast<unsigned>(rest * 1000)))
        return;
      ReadVehicleUniqueID();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR,
          "Caught exception while reading the vehicle unique ID: " + ExceptionText(e));
    } catch (...) {
      Log(Logger::LT_ERROR, "Caught exception while reading the vehicle unique ID: " +
                                TarvoFramework::DescribeCaughtException());
    }
    // At least a second, so that a rate of 0 never spins.
    if (!Pause(std::max(1000u, settings.vehUniqueIDRapidRateSeconds * 1000)))
      return;
  }
}

void SLController::ReadVehicleUniqueID() {
  Log(Logger::LT_INFO, "Sending Read Vehicle Unique ID Command");
  const bool known = positionKnown;
  const ByteArray command =
      SLRouting::BuildReadVehicleID(known ? latitude.load() : 0.0, known ? longitude.load() : 0.0);
  FireIncomingCommand(SLRouting::ForBoard(command), static_cast<int>(GetAddress()));
}

void SLController::SetDefaultCommsToIridium(unsigned source) {
  Log(Logger::LT_INFO, "Setting Default Comms to Iridium");
  FireIncomingCommand(SLRouting::ForBoard(SLRouting::BuildSetDefaultComms(1)),
                      static_cast<int>(source));
}

void SLController::SetDefaultCommsToSerial(unsigned source) {
  Log(Logger::LT_INFO, "Setting Default Comms to Serial (Payload)");
  FireIncomingCommand(SLRouting::ForBoard(SLRouting::BuildSetDefaultComms(3)),
                      static_cast<int>(source));
}

bool SLController::CheckSetDefaultChannelCommand(unsigned, const ByteArray &level2) {
  if (level2.size() < 11 || level2[0] != 10 || SLMessage::CommandCode(level2) != 10 ||
      level2[10] < 4)
    return false;
  Log(Logger::LT_INFO, "Received Set Default Comms to Pelm Iridium");
  return true;
}

void SLController::AllClientsSetVehicleUniqueID() {
  if (!vehicleUniqueIDKnown || !active) {
    Log(Logger::LT_INFO, "Vehicle unique ID unavailable");
    return;
  }
  const unsigned id = vehicleUniqueID;
  Log(Logger::LT_INFO, "Vehicle unique ID is: 0x" + LowerHexText(id));
  for (auto &channel : Channels())
    channel.second->SetVehicleUniqueID(id);
}

void SLController::SendHeartBeat() {
  if (!Pause(heartBeatStartMs))
    return;
  while (!shuttingDown) {
    try {
      if (active && vehicleUniqueIDKnown)
        HeartBeat();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, "Caught exception while sending the heartbeat: " + ExceptionText(e));
    } catch (...) {
      Log(Logger::LT_ERROR, "Caught exception while sending the heartbeat: " +
                                TarvoFramework::DescribeCaughtException());
    }
    if (!Pause(std::max(1000u, settings.heartBeatRateSeconds * 1000)))
      return;
  }
}

void SLController::HeartBeat() {
  Log(Logger::LT_INFO, "Sending HeartBeat to all active clients");
  const std::map<unsigned, CLIENT_INFO> table = GetClients();
  for (const auto &target : table) {
    const bool known = positionKnown;
    const std::int32_t lat = known ? SLRouting::PackedPosition(latitude) : 0;
    const std::int32_t lon = known ? SLRouting::PackedPosition(longitude) : 0;
    const auto now = static_cast<std::uint32_t>(GetCurrentTime());
    std::vector<ByteArray> entries;
    for (const auto &other : table) {
      const CLIENT_INFO &c = other.second;
      if (c.failCount < clientMaxFaultCount && c.channelStatusSeen && c.available &&
          other.first != target.first)
        entries.push_back(
            SLRouting::BuildHeartBeatEntry(lat, lon, now, c.disposition, c.statusText));
    }
    if (target.second.failCount >= clientMaxFaultCount) {
      Log(Logger::LT_DEBUG,
          "Client 0x" + LowerHexText(target.first) + " Faulted, HeartBeat packet not sent");
      continue;
    }
    Log(Logger::LT_DEBUG,
        "HeartBeat for client at 0x" + LowerHexText(target.first) +
            " activeClients = " + LowerHexText(static_cast<unsigned>(entries.size())));
    ByteArray message = SLRouting::BuildHeartBeat(target.first, entries);
    Log(Logger::LT_DEBUG, "HeartBeat packet: " + message.ToStringSplitView());
    target.second.client->ProcessOutgoingMessage(message);
  }
}

// Synchronisation between the channels.

bool SLController::CheckSynchThisCommand(unsigned address, const ByteArray &level2) {
  Log(Logger::LT_DEBUG, "Level 2 command type = 0x" + LowerHexText(SLMessage::CommandCode(level2)));
  if (!SLRouting::IsSynchronisedCommand(level2))
    return false;
  Log(Logger::LT_DEBUG, "This command from 0x" + LowerHexText(address) + " is to be Synch'd");
  return true;
}

void SLController::SynchThisCommand(unsigned address, const ByteArray &message) {
  Log(Logger::LT_DEBUG,
      "Synch command from client 0x" + LowerHexText(address) + " to all other clients");
  const std::map<unsigned, CLIENT_INFO> table = GetClients();
  const auto sender = table.find(address);
  if (sender == table.end()) {
    Log(Logger::LT_INFO, "Cannot synch command from invalid client 0x" + LowerHexText(address));
    return;
  }
  SAVED_MESSAGE_STRUCT saved;
  saved.message = message;
  if (positionKnown) {
    saved.latitude = latitude;
    saved.longitude = longitude;
  }
  saved.savedTime = GetCurrentTime();
  saved.statusText = sender->second.statusText;
  saved.senderAddress = address;
  ByteArray synch;
  try {
    synch = SLRouting::BuildSynchMessage(saved, 0);
  } catch (const std::length_error &e) {
    Log(Logger::LT_ERROR, std::string(e.what()) + "; it is neither synchronised nor kept");
    return;
  }
  Log(Logger::LT_DEBUG, "Built synch message = " + SLMessage::SafeDump(synch, true));
  std::vector<unsigned> ready;
  {
    std::lock_guard<std::recursive_mutex> lock(synchLock);
    for (const auto &entry : table) {
      const CLIENT_INFO &record = entry.second;
      if (entry.first == address)
        continue;
      if (record.channelStatusSeen && record.failCount == 0) {
        ready.push_back(entry.first);
        continue;
      }
      std::list<SAVED_MESSAGE_STRUCT> &history = synchHistory[record.name];
      MakeRoom(history, saved.savedTime);
      if (synchHistoryCount == 0)
        continue; // a count of 0 keeps nothing
      Log(Logger::LT_DEBUG,
          "Save this command for later synch of faulted client 0x" + LowerHexText(entry.first));
      history.push_back(saved);
    }
  }
  for (unsigned target : ready)
    Post("synch message", [this, target, synch] { Deliver(target, synch); });
}

bool SLController::TooOld(const SAVED_MESSAGE_STRUCT &saved, double now) const {
  return now - saved.savedTime > synchHistoryHours * 3600.0;
}

void SLController::MakeRoom(std::list<SAVED_MESSAGE_STRUCT> &history, double now) {
  if (history.size() >= synchHistoryCount) {
    while (!history.empty() && TooOld(history.front(), now)) {
      Log(Logger::LT_DEBUG,
          "Discarding saved synch message older than " + std::to_string(synchHistoryHours) + "hrs");
      history.pop_front();
    }
  }
  while (!history.empty() && history.size() >= synchHistoryCount)
    history.pop_front();
}

bool SLController::SynchRequest(unsigned address, const ByteArray &level2) {
  if (level2.size() < 10 || SLMessage::CommandCode(level2) != 0x9100)
    return false;
  Log(Logger::LT_DEBUG, "Received CMD_WRITE_CNSL_CMD_ASCII from client 0x" + LowerHexText(address) +
                            " = " + SLMessage::SafeDump(level2, true));
  return SLRouting::IsSynchRequest(level2, "Shorecomm");
}

void SLController::SynchClient(unsigned address, unsigned commandID) {
  Log(Logger::LT_DEBUG, "Synch client at address 0x" + LowerHexText(address));
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(address);
    if (found == clients.end())
      return;
    name = found->second.name;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(synchLock);
    if (!synchHistory.count(name)) {
      Log(Logger::LT_DEBUG,
          "No synch command history buffer exists for client 0x" + LowerHexText(address));
      return;
    }
  }
  Log(Logger::LT_DEBUG,
      "Synch client 0x" + LowerHexText(address) + " using command history buffer");
  const double now = GetCurrentTime();
  for (unsigned counter = 0;;) {
    SAVED_MESSAGE_STRUCT saved;
    {
      std::lock_guard<std::recursive_mutex> lock(synchLock);
      std::list<SAVED_MESSAGE_STRUCT> &history = synchHistory[name];
      if (history.empty() || ++counter > synchCountPerSession)
        break;
      saved = history.front();
      history.pop_front();
    }
    if (TooOld(saved, now)) {
      Log(Logger::LT_DEBUG,
          "Discarding saved synch message older than " + std::to_string(synchHistoryHours) + "hrs");
      continue;
    }
    // Kept messages were built once already: they fit.
    const ByteArray synch = SLRouting::BuildSynchMessage(saved, commandID);
    Log(Logger::LT_DEBUG, "Sending next saved synch message");
    Post("saved synch message", [this, address, synch] { Deliver(address, synch); });
  }
}

void SLController::SendSynchACK(unsigned address, unsigned commandID) {
  Log(Logger::LT_DEBUG,
      "Sending ACK for Synch Request cmd on client at address 0x" + LowerHexText(address));
  const ByteArray ack = SLRouting::BuildSynchAck(commandID);
  if (!FindChannel(address))
    return;
  Log(Logger::LT_DEBUG, "SYNC ACK message : " + ack.ToStringSplitView());
  Post("synch acknowledgement", [this, address, ack] { Deliver(address, ack); });
}

std::size_t SLController::SynchHistorySize(const std::string &name) const {
  std::lock_guard<std::recursive_mutex> lock(synchLock);
  auto found = synchHistory.find(name);
  return found == synchHistory.end() ? 0 : found->second.size();
}

// The waypoints database and the persistent state.

void SLController::InitWaypointsDB() {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  waypointsDB.clear();
  WAYPOINT_INFO empty;
  // Outside every valid position: nothing is known of the waypoint.
  empty.latitude = -60000000;
  empty.longitude = -120000000;
  for (unsigned n = SLRouting::firstWaypoint; n <= SLRouting::lastWaypoint; ++n)
    waypointsDB[n] = empty;
}

void SLController::LoadPersistentState() {
  if (persistFileName.empty()) {
    Log(Logger::LT_WARNING,
        "No persistent configuration XML filename was passed, defaults will be used");
  } else {
    try {
      if (persistSettings.Load(persistFileName, false)) {
        Log(Logger::LT_INFO, "Loading waypoints from persistent configuration XML file");
        std::lock_guard<std::recursive_mutex> lock(waypointsLock);
        waypointsDB = persistSettings.GetWaypointsDB();
        return;
      }
    } catch (const std::exception &e) {
      // A damaged file is written anew later; the program starts all the same.
      Log(Logger::LT_ERROR, "Reading '" + persistFileName + "' failed: " + ExceptionText(e));
    }
    Log(Logger::LT_WARNING,
        "Failed to load settings from '" + persistFileName + "', defaults will be used");
  }
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  persistSettings.SetDefaultState();
  persistSettings.SetWaypointsDB(waypointsDB);
}

bool SLController::UpdateWaypoint(unsigned number, int lat, int lon, unsigned creatorAddress) {
  Log(Logger::LT_DEBUG, "UpdateWaypoint " + std::to_string(number) + " lat=" + std::to_string(lat) +
                            " lon=" + std::to_string(lon));
  if (number < SLRouting::firstWaypoint || number > SLRouting::lastWaypoint) {
    Log(Logger::LT_INFO, "UpdateWaypoint: invalid wp " + std::to_string(number));
    return false;
  }
  if (lat > SLRouting::latitudeLimit || lat < -SLRouting::latitudeLimit ||
      lon > SLRouting::longitudeLimit || lon < -SLRouting::longitudeLimit) {
    Log(Logger::LT_INFO,
        "UpdateWaypoint: invalid lat = " + std::to_string(lat) + " lon = " + std::to_string(lon));
    return false;
  }
  std::string creator = "SL";
  if (creatorAddress != GetAddress()) {
    std::lock_guard<std::recursive_mutex> lock(clientsLock);
    auto found = clients.find(creatorAddress);
    creator = found == clients.end() ? std::string() : found->second.name;
  }
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  auto found = waypointsDB.find(number);
  if (found != waypointsDB.end() && found->second.latitude == lat &&
      found->second.longitude == lon) {
    Log(Logger::LT_DEBUG, "UpdateWaypoint " + std::to_string(number) + " not required");
    return false;
  }
  Log(Logger::LT_INFO, "WaypointsDB update: WP = " + std::to_string(number) +
                           " lat = " + std::to_string(lat) + " lon = " + std::to_string(lon) +
                           " from address = 0x" + LowerHexText(GetAddress()));
  WAYPOINT_INFO &record = waypointsDB[number];
  record.creatorAddress = creatorAddress;
  record.creatorIP = creator;
  record.latitude = lat;
  record.longitude = lon;
  record.updated = true;
  record.updateTime = GetCurrentTime();
  record.synchd = false;
  return true;
}

bool SLController::CheckNewWaypointCommand(unsigned address, const ByteArray &level2) {
  SLRouting::NewWaypoint waypoint;
  if (!SLRouting::ReadNewWaypoint(level2, waypoint))
    return false;
  Log(Logger::LT_DEBUG, "Received New Waypoint command from 0x" + LowerHexText(address));
  UpdateWaypoint(waypoint.number, waypoint.latitude, waypoint.longitude, address);
  if (waypoint.number >= SLRouting::firstWaypoint && waypoint.number <= SLRouting::lastWaypoint)
    SetWaypointSynchd(waypoint.number);
  return true;
}

void SLController::SendReadWaypoint(unsigned number) {
  Log(Logger::LT_INFO, "Sending Read Waypoint " + std::to_string(number) + " Command");
  const bool known = positionKnown;
  const ByteArray command = SLRouting::BuildReadWaypoint(number, known ? latitude.load() : 0.0,
                                                         known ? longitude.load() : 0.0);
  FireIncomingCommand(SLRouting::ForBoard(command), static_cast<int>(GetAddress()));
}

void SLController::SetWaypointSynchd(unsigned number) {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  WAYPOINT_INFO &record = waypointsDB[number];
  record.synchd = true;
  record.synchTime = GetCurrentTime();
}

void SLController::SetReadWaypointAckd(unsigned number) {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  waypointsDB[number].ackd = true;
}

WaypointMap SLController::GetWaypointsDB() const {
  std::lock_guard<std::recursive_mutex> lock(waypointsLock);
  return waypointsDB;
}

void SLController::SaveWaypointsDB() {
  Log(Logger::LT_INFO, "saving waypoints to persistent xml");
  if (persistFileName.empty())
    return;
  std::lock_guard<std::mutex> saving(persistMutex);
  {
    std::lock_guard<std::recursive_mutex> lock(waypointsLock);
    persistSettings.SetWaypointsDB(waypointsDB);
  }
  try {
    persistSettings.Save(persistFileName);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR,
        "Saving the waypoints to '" + persistFileName + "' failed: " + ExceptionText(e));
  }
}

void SLController::PostWaypointWake() {
  if (waypointWake.GetCount() == 0)
    waypointWake.Post();
}

void SLController::StartWaypointThread() {
  std::lock_guard<std::mutex> threads(threadsMutex);
  const unsigned generation = ++waypointGeneration;
  PostWaypointWake();
  if (waypointThread.joinable())
    waypointThread.join(); // the earlier activation's, ending now
  waypointThread = std::thread([this, generation] { UpdateWaypointsDB(generation); });
}

bool SLController::WaypointsGoOn(unsigned generation) const {
  return active && !shuttingDown && waypointGeneration == generation;
}

void SLController::UpdateWaypointsDB(unsigned generation) {
  Log(Logger::LT_DEBUG, "UpdateWaypointsDB");
  try {
    if (!ReadingPass(generation))
      return;
    for (bool allAckd = false; !allAckd;)
      if (!Sweep(generation, allAckd))
        return;
    Log(Logger::LT_DEBUG, "UpdateWaypointsDB: all ackd");
    SaveWaypointsDB();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Caught exception while updating the waypoints: " + ExceptionText(e));
  }
}

bool SLController::ReadingPass(unsigned generation) {
  unsigned counter = 0;
  for (unsigned n = SLRouting::firstWaypoint; n <= SLRouting::lastWaypoint; ++n) {
    if (!WaypointsGoOn(generation))
      return false;
    if (++counter > 2 * synchCountPerSession) {
      if (!Pause(settings.GetSessionTimeSeconds() / 2 * 1000))
        return false;
      counter = 0;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(waypointsLock);
      waypointsDB[n].ackd = false;
    }
    try {
      SendReadWaypoint(n);
    } catch (const std::exception &e) {
      // Its answer never comes; the sweep keeps the file unwritten until one does.
      Log(Logger::LT_ERROR,
          "Sending Read Waypoint " + std::to_string(n) + " failed: " + ExceptionText(e));
    } catch (...) {
      Log(Logger::LT_ERROR, "Sending Read Waypoint " + std::to_string(n) +
                                " failed: " + TarvoFramework::DescribeCaughtException());
    }
  }
  return true;
}

bool SLController::Sweep(unsigned generation, bool &allAckd) {
  waypointWake.SetCount(0);
  // Shutdown and a later activation change these before they post.
  if (!WaypointsGoOn(generation))
    return false;
  waypointWake.TimedWait(30000, false);
  if (!WaypointsGoOn(generation))
    return false;
  if (!vehicleUniqueIDKnown)
    return true;
  allAckd = true;
  for (unsigned n = SLRouting::firstWaypoint; n <= SLRouting::lastWaypoint; ++n) {
    if (!WaypointsGoOn(generation))
      return false;
    WAYPOINT_INFO record;
    {
      std::lock_guard<std::recursive_mutex> lock(waypointsLock);
      record = waypointsDB[n];
    }
    allAckd = allAckd && record.ackd;
    if (!record.updated || record.creatorAddress != GetAddress() || record.synchd)
      continue;
    Log(Logger::LT_INFO, "WaypointsDB was updated for WP num " + std::to_string(n));
    Log(Logger::LT_DEBUG, "BuildNewWaypointCommand wp=" + std::to_string(n) +
                              " lat=" + std::to_string(record.latitude) +
                              " lon=" + std::to_string(record.longitude));
    const ByteArray command =
        SLRouting::BuildNewWaypointCommand({n, record.latitude, record.longitude}, vehicleUniqueID);
    Log(Logger::LT_DEBUG, "BuildNewWaypointCommand = " + command.ToStringSplitView());
    Log(Logger::LT_DEBUG,
        "WaypointsDB update of WP num " + std::to_string(n) + " is being sent as synch");
    SynchThisCommand(GetHostedClientAddress(), command);
    SetWaypointSynchd(n);
  }
  return true;
}

} // namespace Shorecomm
} // namespace Brinewright
