/*
 * Carries messages between published events and a set of relay controllers, found by board
 * address. Board messages arrive as events, are unpacked on spawned threads and go to the
 * controller at their destination; messages from shore come back through controller signals and
 * are published. The controllers start only when the board has answered with the vehicle unique
 * ID, which a worker thread asks for repeatedly. Spawned threads sit in a list under threadsMutex,
 * and Stop has the controllers keep their messages before and after it joins them. Text commands
 * change a controller's settings and save the settings file.
 */
#include "SoftrelayProgram.h"

#include "SoftrelayCommands.h"

#include "Tidings/events/ChannelRequestEvent.h"
#include "Tidings/events/ChannelStateEvent.h"
#include "Tidings/events/RunTimeTypeName.h"

#include "HostlinkLib/codec/PayloadMessage.h"
#include "HostlinkLib/codec/RelayFraming.h"
#include "TarvoFramework/logging/CaughtException.h"
#include "TarvoFramework/values/NumberRange.h"
#include "TarvoFramework/values/TextUtilities.h"

#include "Cipherkit/CryptoProcessor.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <sstream>

namespace Brinewright {
namespace Softrelay {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

const char *const SoftrelayProgram::version = "1.2.2150";

namespace {

const char *const settingsFile = "Softrelay-config.xml";
const int broadcastAddress = 0xFFFF;
const int boardDestination = 1;
const int satelliteDestination = 32;
// The limit for one telemetry time-out, so that a long queue is not emptied over the satellite
// path in one go.
const int messagesViaSatellite = 10;

std::string Described(const Tidings::IEventBase &event) {
  std::ostringstream text;
  event.Describe(text);
  return text.str();
}

} // namespace

SoftrelayProgram::SoftrelayProgram(TarvoFramework::IObjectBroker &broker,
                                   SoftrelayProgramSettings &settings, Logger &logger)
    : EventTransceiver(settings.GetEventTransceiverSettings(), broker, logger), broker(broker),
      settings(settings), logger(logger),
      answers(logger, settings.GetRegistrarClientSettings(), registrarClient, "SoftrelayProgram",
              {version, 1, 0, 0}) {
  // Messages for the board are carried for others. A channel request belongs to the relay's
  // session, which ends with the program; its cancel stays true after a restart. Judged by
  // what the event holds: one read back from a spool is a plain event, since the program
  // makes no class of its own for a kind it only publishes.
  KeepAfterRestart(settings.GetFCCIncomingMessageEvent());
  KeepAfterRestart(settings.GetRequestEvent(), [](const Tidings::IEventBase &event) {
    return Tidings::ChannelRequestEvent::HoldsCancelRequest(event);
  });
}

SoftrelayProgram::~SoftrelayProgram() {
  // Threads use this object's members, so they must be joined before it goes. After an earlier
  // Stop there are none left to join.
  Stop();
  Log(Logger::LT_DEBUG, "Softrelay Program Destructor...");
}

void SoftrelayProgram::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

int SoftrelayProgram::OwnBoardAddress() const {
  // Board 5 and task 17 give 5 * 256 + 17 = 1297, or 0x0511. Until Initialize has set the client
  // the result is 0.
  return registrarClient ? registrarClient->GetMyBoardID() * 256 + registrarClient->GetMyTaskID()
                         : 0;
}

// ---- Life ------------------------------------------------------------------------------------

void SoftrelayProgram::Initialize(CORBA::Object_ptr servant,
                                  boost::shared_ptr<Tidings::RegistrarClient> client) {
  // The client comes first because the board ID is part of each controller's address. The
  // controllers are all in the map before events are subscribed, since the event handlers read the
  // map without a lock.
  registrarClient = client;
  Log(Logger::LT_INFO, std::string(32, '-'));
  const int boardID = registrarClient->GetMyBoardID();
  // Taken by reference: the controller is given the program's own settings element, not a loop
  // copy that would end with the iteration.
  for (SoftrelayControllerSettings &element : settings.GetControllerSettings()) {
    const int address = element.GetCommsTaskID() + boardID * 256;
    Log(Logger::LT_DEBUG, "Making Controller At Address: " +
                              TarvoFramework::LowerHexText(static_cast<unsigned>(address)));
    auto controller = boost::make_shared<SoftrelayController>(element, logger, broker.Stop());
    controller->SetBoardID(boardID);
    // The connections are stored because a subscription lasts only as long as its connection. The
    // slots hold a plain this pointer, so they must not fire after the program is gone.
    controllerConnections.push_back(controller->SubscribeToIncomingMessages(
        [this](const SoftrelayController &from, const ByteArray &message) {
          FireIncomingCommand(message, from.GetAddress());
        }));
    controllerConnections.push_back(controller->SubscribeToChannelRequests(
        [this](const SoftrelayController &from, bool active) {
          FireChannelRequestEvent(active, from.GetProtocolRevision());
        }));
    controllerConnections.push_back(controller->SubscribeToTelemetryTimeout(
        [this](SoftrelayController &from) { HandleTelemetryTimeout(from); }));
    // The lambda holds a shared pointer, so the controller lives for as long as this entry can
    // still call it.
    queueKeepers.push_back(broker.Stop().Keep(
        "the relay queue of 0x" + TarvoFramework::LowerHexText(static_cast<unsigned>(address)),
        [controller] { controller->KeepMessages(); }));
    controllers[address] = controller;
  }
  SubscribeToEvents();
  Tidings::EventTransceiver::Initialize(servant);
  Cipherkit::CryptoProcessor::test(); // the library checks itself; nothing here depends on it
  Log(Logger::LT_INFO, std::string("Softrelay Version ") + version);
  // Started last, because the thread publishes its request through the transceiver initialized
  // above.
  Spawn([this] { GetVehicleUniqueID(); });
}

void SoftrelayProgram::SubscribeToEvents() {
  // The two types registered here are the ones the handlers below ask UpcastEventRef for.
  RegisterEventClassFactory(settings.GetFCCOutgoingMessageEvent().GetType(),
                            boost::make_shared<TEventClassFactory<Tidings::FCCMessageEvent>>(),
                            false);
  RegisterEventClassFactory(settings.GetChannelStateEvent().GetType(),
                            boost::make_shared<TEventClassFactory<Tidings::ChannelStateEvent>>(),
                            false);
  eventConnections.push_back(TarvoFramework::GenericSubscribe(
      SignalForEventName(settings.GetShutdownEvent().GetName()),
      [this](EventTransceiver &, const Tidings::IEventBase &) { ShutdownHandler(); }));
  eventConnections.push_back(TarvoFramework::GenericSubscribe(
      SignalForEventName(settings.GetFCCOutgoingMessageEvent().GetName()),
      [this](EventTransceiver &, const Tidings::IEventBase &event) {
        FCCOutgoingMessageEventHandler(event);
      }));
  eventConnections.push_back(TarvoFramework::GenericSubscribe(
      SignalForEventName(settings.GetChannelStateEvent().GetName()),
      [this](EventTransceiver &, const Tidings::IEventBase &event) {
        ChannelStateHandler(event);
      }));
}

// May run several times: OrderlyShutdown, Shutdown and the destructor all call it. A later call
// repeats the controllers' steps but finds the thread list empty.
void SoftrelayProgram::Stop() {
  {
    // Spawn tests the flag under the same mutex, so a thread is either in the list before the swap
    // below or is not started at all.
    std::lock_guard<std::mutex> lock(threadsMutex);
    stopping = true;
  }
  // Wakes threads that sit in Pause, which would otherwise hold up the joins for as long as 120
  // seconds.
  stopWake.notify_all();
  // First what must not wait behind a thread still at work: the cancels and the queues.
  for (auto &entry : controllers)
    entry.second->BeginStop();
  for (auto &entry : controllers)
    entry.second->KeepMessages();
  {
    const TarvoFramework::StopWait::Step step(broker.Stop(), "joining the relay's threads");
    for (auto &entry : controllers)
      entry.second->Stop();
    std::list<Worker> running;
    {
      // The list is taken out under the lock but joined without it, because each thread needs
      // threadsMutex to mark itself finished. Swapping lists keeps iterators valid, so a running
      // thread still writes to its own element.
      std::lock_guard<std::mutex> lock(threadsMutex);
      running.swap(threads);
    }
    // An entry whose thread could not be started is not joinable, and join would throw on it.
    for (Worker &worker : running)
      if (worker.thread.joinable())
        worker.thread.join();
  }
  // What the sessions' ends put back into the queues.
  for (auto &entry : controllers)
    entry.second->KeepMessages();
}

// Starts the work on a thread of its own and returns true, or returns false without running it
// once the stop has begun. Callers must not hold threadsMutex, which is not recursive.
bool SoftrelayProgram::Spawn(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(threadsMutex);
  if (stopping)
    return false;
  // Clearing finished threads here keeps the list from growing with each board message.
  JoinFinishedThreads();
  // The new thread captures this iterator. A list keeps it valid while other entries are added and
  // erased, which a vector would not.
  const auto worker = threads.emplace(threads.end());
  // The thread marks itself finished under the lock, which Spawn holds until the thread
  // object is in place.
  worker->thread = std::thread([this, work, worker] {
    // An exception that leaves a thread function terminates the whole program, so the work's
    // failures end in the log here.
    try {
      work();
    } catch (const std::exception &e) {
      Log(Logger::LT_ERROR, std::string("Softrelay thread caught ") + e.what());
    } catch (CORBA::Exception &e) {
      Log(Logger::LT_ERROR, "Softrelay thread caught " + TarvoFramework::DecodeCORBAException(e));
    }
    std::lock_guard<std::mutex> finishedLock(threadsMutex);
    worker->finished = true;
  });
  return true;
}

// The caller holds threadsMutex. A thread sets finished under that mutex, so one seen as finished
// here has already released it, and the join cannot deadlock.
void SoftrelayProgram::JoinFinishedThreads() {
  // A finished thread has nothing left to do but return, so the join is immediate.
  for (auto each = threads.begin(); each != threads.end();) {
    if (!each->finished) {
      ++each;
      continue;
    }
    each->thread.join();
    each = threads.erase(each);
  }
}

// Waits out the length unless the stop comes first. False tells the caller to give up its work,
// whether the stop came from this program or from the broker.
bool SoftrelayProgram::Pause(std::chrono::seconds length) {
  std::unique_lock<std::mutex> lock(threadsMutex);
  broker.Stop().WaitFor(lock, stopWake, length, [this] { return stopping; });
  // Evaluated with the lock still held, which the read of stopping needs.
  return !stopping && !broker.Stop().Requested();
}

void SoftrelayProgram::OrderlyShutdown() {
  Log(Logger::LT_INFO, "Shutting down...");
  Stop();
}

// The threads end before the transceiver shuts down, because they publish through it.
void SoftrelayProgram::Shutdown() {
  Stop();
  EventTransceiver::Shutdown();
}

// The relay's own threads are stopped and its messages kept before the broker is told to shut
// down.
void SoftrelayProgram::ShutdownHandler() {
  OrderlyShutdown();
  broker.QueueShutdown();
}

// ---- Vehicle unique ID -----------------------------------------------------------------------

void SoftrelayProgram::GetVehicleUniqueID() {
  // The first request goes out after five seconds, and another follows every 120 seconds until
  // TakeVehicleUniqueID has set the flag or the program stops.
  if (!Pause(std::chrono::seconds(5)))
    return;
  for (;;) {
    {
      // The lock covers only the look at the flag. Holding it through the pause would block
      // TakeVehicleUniqueID, which needs it to accept the answer.
      std::lock_guard<std::mutex> lock(vehicleIDMutex);
      if (vehicleIDKnown)
        return;
    }
    Log(Logger::LT_INFO, "Sending Read Vehicle Unique ID Command");
    FireIncomingCommand(ReadVehicleUniqueIDCommand(), OwnBoardAddress());
    if (!Pause(std::chrono::seconds(120)))
      return;
  }
}

void SoftrelayProgram::TakeVehicleUniqueID(const ByteArray &level2) {
  // The ID fills bytes 7 to 10, so eleven bytes are the least that can be read.
  if (level2.size() < 11) {
    Log(Logger::LT_ERROR,
        "Dropped a vehicle unique ID answer of " + std::to_string(level2.size()) + " bytes");
    return;
  }
  // Two little-endian words, the low one first: bytes 78 56 34 12 give 0x5678 and 0x1234, together
  // 0x12345678.
  const std::uint32_t id = Hostlink::ReadLE16(level2, 7) |
                           static_cast<std::uint32_t>(Hostlink::ReadLE16(level2, 9)) << 16;
  // Under the lock: two answers at once start every session thread once.
  std::lock_guard<std::mutex> lock(vehicleIDMutex);
  // The first ID stays; a later answer is ignored even if it names another.
  if (vehicleIDKnown)
    return;
  for (auto &entry : controllers) {
    // Set before Start, so that the controller has the ID when its work begins.
    entry.second->SetVehicleUniqueID(id);
    entry.second->Start();
  }
  Log(Logger::LT_INFO, "Vehicle unique ID is: 0x" + TarvoFramework::LowerHexText(id));
  vehicleIDKnown = true;
  stopWake.notify_all();
}

// ---- Events ------------------------------------------------------------------------------------

void SoftrelayProgram::FCCOutgoingMessageEventHandler(const Tidings::IEventBase &event) {
  try {
    // The event belongs to the caller and may be gone when the thread runs, so the thread gets a
    // copy that its lambda keeps alive.
    const auto copy =
        boost::make_shared<Tidings::FCCMessageEvent>(UpcastEventRef<Tidings::FCCMessageEvent>(
            event, settings.GetFCCOutgoingMessageEvent().GetType()));
    // Work on its own thread frees the event delivery from waiting for the controller.
    Spawn([this, copy] { HandleBoardMessage(*copy); });
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("Caught exception while handling FCC Outgoing Message:") +
                              Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

void SoftrelayProgram::HandleBoardMessage(const Tidings::FCCMessageEvent &event) {
  try {
    Log(Logger::LT_INFO, "Received " + Described(event));
    const auto bytes = event.GetMessage();
    const ByteArray message(bytes->begin(), bytes->end());
    // The level-1 length word and CRC decide what the message is; a board message that fails
    // them is no message at all (TarvoFramework::InvalidArgument names the fault).
    Hostlink::PayloadMessage level1;
    level1.FromArray(message);
    const unsigned type = level1.GetMessageType();
    // In type 21 the level-2 message begins at once; in type 65 four bytes stand before it.
    std::size_t start = 0;
    if (type == 21)
      start = 0;
    else if (type == 65)
      start = 4;
    else {
      Log(Logger::LT_ERROR, "Unknown Message Type: " + std::to_string(type));
      return;
    }
    const ByteArray &data = level1.GetData();
    // Equality is refused too, because level2[0] is read below and needs at least one byte. For
    // type 65, four bytes of data are dropped, and five leave a message of one.
    if (data.size() <= start) {
      Log(Logger::LT_ERROR, "Dropped a board message of " + std::to_string(message.size()) +
                                " bytes, shorter than its header");
      return;
    }
    const ByteArray level2(data.begin() + static_cast<long>(start), data.end());
    const int destination = event.GetDestination();
    // A message for another address goes to the controller there. A broadcast is only logged, and
    // an address without a controller is passed over without a log line.
    if (destination != OwnBoardAddress()) {
      const auto found = controllers.find(destination);
      if (found != controllers.end())
        found->second->OutgoingMessage(level2);
      else if (destination == broadcastAddress)
        Log(Logger::LT_INFO, "Message was broadcast");
      return;
    }
    // Of the messages addressed to this program itself, only those that start with 30 are acted
    // on.
    if (level2[0] == 30)
      TakeVehicleUniqueID(level2);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, std::string("Caught exception while handling FCC Outgoing Message:") +
                              Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

void SoftrelayProgram::ChannelStateHandler(const Tidings::IEventBase &event) {
  try {
    const auto &state = UpcastEventRef<Tidings::ChannelStateEvent>(
        event, settings.GetChannelStateEvent().GetType());
    Log(Logger::LT_INFO, "Received " + Described(state));
    const int revision = state.GetProtocolRevision();
    const bool on = state.GetChannelState();
    // 255 stands for no reported strength. It is then not passed on below, so the event changes
    // the channel state alone.
    const int strength = state.HasSignalStrength() ? state.GetSignalStrength() : 255;
    // Controllers are matched by protocol revision, not by address, so one event can update
    // several of them.
    for (auto &entry : controllers) {
      if (entry.second->GetProtocolRevision() != revision)
        continue;
      entry.second->UpdateChannelState(on);
      if (strength != 255)
        entry.second->UpdateSignalStrength(strength);
    }
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Error handling event");
    Log(Logger::LT_ERROR, "Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + " '" +
                              e.what() + "' while processing Channel State Event");
  }
}

void SoftrelayProgram::HandleTelemetryTimeout(SoftrelayController &controller) {
  Log(Logger::LT_INFO, "Setting Default Comms to Iridium");
  // The board is told to change its default path before any queued message is sent that way.
  FireIncomingCommand(SetDefaultCommsToIridiumCommand(), OwnBoardAddress());
  // The priority is asked for again after each message. If it reads 5, 4 and then 2, two messages
  // go by satellite and the rest stay queued; at ten the loop ends whatever is left.
  for (int sent = 0; sent < messagesViaSatellite && controller.HighestPriorityMessage() >= 4;
       ++sent) {
    Log(Logger::LT_INFO, "Have a high priority message to send back over Iridium.");
    FireMessageViaIridium(controller.PopMessage());
  }
}

// Callers get no result: an event that cannot be published is logged and not tried again here.
void SoftrelayProgram::Transmit(const Tidings::IEventBase &event) {
  // Runs on controller and board-message threads, which a failure must not end.
  try {
    TransmitEvent(event);
  } catch (CORBA::Exception &e) {
    Log(Logger::LT_ERROR,
        "Could not publish " + Described(event) + ": " + TarvoFramework::DecodeCORBAException(e));
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Could not publish " + Described(event) + ": " + e.what());
  }
}

void SoftrelayProgram::FireIncomingCommand(const ByteArray &bytes, int source) {
  Tidings::FCCMessageEvent event(settings.GetFCCIncomingMessageEvent(), broker);
  // Event addresses have 16 bits, which board * 256 + task fits while both IDs are at most 255.
  event.SetSource(static_cast<unsigned short>(source));
  event.SetDestination(boardDestination);
  event.SetMessage(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  Log(Logger::LT_INFO, "Firing " + Described(event));
  Transmit(event);
  Log(Logger::LT_DEBUG, "Fired!");
}

void SoftrelayProgram::FireMessageViaIridium(const ByteArray &level2) {
  const int own = OwnBoardAddress();
  // The satellite path's header: 02 02 00 and the sender's address.
  std::vector<unsigned char> message(5 + level2.size());
  // The vector starts filled with zeros, so byte 2 needs no line of its own. The address goes low
  // byte first: 0x0511 makes the header 02 02 00 11 05.
  message[0] = 0x02;
  message[1] = 0x02;
  message[3] = static_cast<unsigned char>(own);
  message[4] = static_cast<unsigned char>(own >> 8);
  std::copy(level2.begin(), level2.end(), message.begin() + 5);
  Tidings::FCCMessageEvent event(settings.GetFCCIncomingMessageEvent(), broker);
  event.SetSource(static_cast<unsigned short>(own));
  event.SetDestination(satelliteDestination);
  event.SetMessage(message);
  Log(Logger::LT_INFO, "Firing Message Via Iridium: " + Described(event));
  Transmit(event);
  Log(Logger::LT_DEBUG, "Fired Message Via Iridium: " + Hostlink::SafeDump(level2, false));
}

void SoftrelayProgram::FireChannelRequestEvent(bool active, int protocolRevision) {
  Tidings::ChannelRequestEvent event(settings.GetRequestEvent(), broker);
  // The revision names the channel here, just as ChannelStateHandler uses it to pick the
  // controllers that a state applies to.
  event.SetProtocolRevision(static_cast<unsigned char>(protocolRevision));
  if (active)
    event.SetActiveRequest();
  else
    event.SetCancelRequest();
  Log(Logger::LT_INFO, "Firing " + Described(event) + "!");
  Transmit(event);
  Log(Logger::LT_DEBUG, "Fired!");
}

// ---- Commands ----------------------------------------------------------------------------------

void SoftrelayProgram::SendCommand(const CORBA::Any &command, const char *requester,
                                   const char *transactionID, CORBA::Any_OUT_arg result) {
  const char *text = nullptr;
  // Extraction leaves the string in the ownership of the Any, so text is valid only while command
  // lives. If it fails, text is still null and must not reach the code below.
  if (!(command >>= text)) {
    Log(Logger::LT_ERROR, "Incoming command type is not a string");
    TarvoFramework::ThrowCORBAException2<Tarvo::BadParameter>("", "");
  }
  // requester and transactionID are tested because appending a null pointer to a string is
  // undefined.
  Log(Logger::LT_INFO, std::string("Softrelay Command:") + text + "' requester='" +
                           (requester ? requester : "") + "' transactionID='" +
                           (transactionID ? transactionID : "") + "'");
  const std::string reply = ProcessCommand(text);
  Log(Logger::LT_INFO, "Returning result='" + reply + "'");
  // The out argument hands the new Any to the caller, who must free it. Inserting a const char
  // pointer copies the text, so reply may end with this function.
  result = new CORBA::Any();
  *result <<= reply.c_str();
}

std::string SoftrelayProgram::ProcessCommand(const std::string &text) {
  // Stays the answer for an incomplete command and for numbers outside the accepted range; other
  // refusals replace it with their own text.
  std::string reply = "ERROR";
  try {
    const SoftrelayCommandText command = SplitCommandText(text);
    if (!command.complete)
      return reply;
    Log(Logger::LT_INFO,
        "Command: " + command.word + ", " + command.addressToken + ", " + command.valueToken);
    long address = 0, value = 0;
    // Each number has its own try block so that the reply can name the token that could not be
    // read.
    try {
      address = ReadCommandNumber(command.addressToken);
    } catch (const std::exception &) {
      return "Cannot Parse Address from: " + command.addressToken;
    }
    try {
      value = ReadCommandNumber(command.valueToken);
    } catch (const std::exception &) {
      return "Cannot Parse setting from: " + command.valueToken;
    }
    // A negative time or count would spin a session thread or wrap to a huge one.
    if (address < 0 || value < 0 || value > 0x7FFFFFFF)
      return reply;
    // A number up to 255 is taken as a task ID on this board: 17 on board 5 becomes 1297, the key
    // used in Initialize. Larger numbers are looked up as full addresses.
    if (address <= 255 && registrarClient)
      address += registrarClient->GetMyBoardID() * 256;
    const auto found = controllers.find(static_cast<int>(address));
    if (found == controllers.end())
      reply = "Invalid Address Received: " + std::to_string(address);
    else {
      SoftrelayController &controller = *found->second;
      // The cast keeps the value, which was held to 0 through 0x7FFFFFFF above.
      const int number = static_cast<int>(value);
      static const std::map<std::string, std::string> timingNames = {
          {"SETSLEEPTIME", "sleepTime"},
          {"SETRETRYRATE", "retryRate"},
          {"SETNUMRETRIES", "retries"},
          {"SETTIMEOUT", "timeoutSeconds"}};
      const auto timing = timingNames.find(command.word);
      // The check comes before the lock and the setter, so a refused value leaves the settings as
      // they were. The two interrupt commands are not in this table: for them 1 means on and any
      // other number off.
      if (timing != timingNames.end()) {
        try {
          SoftrelayControllerSettings::CheckTiming(timing->second, value);
        } catch (const TarvoFramework::NumberOutOfRange &e) {
          Log(Logger::LT_ERROR, e.what());
          return e.what();
        }
      }
      // Built anew on each call, unlike the static table above, because the lambdas refer to this
      // call's controller and number. They must not outlive the call.
      const std::map<std::string, std::function<void()>> setters = {
          {"SETSLEEPTIME", [&] { controller.SetSleepTime(number); }},
          {"SETRETRYRATE", [&] { controller.SetRetryRate(number); }},
          {"SETNUMRETRIES", [&] { controller.SetRetries(number); }},
          {"SETTELEMINTERRUPT", [&] { controller.SetTelemetryInterrupt(number == 1); }},
          {"SETACKINTERRUPT", [&] { controller.SetAckInterrupt(number == 1); }},
          {"SETTIMEOUT", [&] { controller.SetTimeout(number); }}};
      const auto setter = setters.find(command.word);
      if (setter == setters.end())
        reply = "Unknown command received: " + command.word;
      else {
        // A change and its save are one step: a save renders, and writes back, every
        // controller's settings, so beside another command it could undo that command's change
        // or replace the file after that command's own save.
        std::lock_guard<std::mutex> lock(settingsMutex);
        setter->second();
        reply = "Set " + command.word + " for 0x" +
                TarvoFramework::LowerHexText(static_cast<unsigned>(address)) + " to " +
                std::to_string(number);
        // A failed save is caught here, not by the outer handler, because the change is already in
        // force and the reply has to say both.
        try {
          settings.Save(settingsFile);
        } catch (const std::exception &e) {
          Log(Logger::LT_ERROR, std::string("Could not save ") + settingsFile + ": " + e.what());
          reply += " (changed but not saved)";
        }
      }
    }
    Log(Logger::LT_INFO, reply);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Exception occurred while processing command: " +
                              Tidings::RunTimeTypeName(typeid(e)) + ", " + e.what());
  } catch (...) {
    // Takes what does not derive from std::exception, which would otherwise leave through
    // SendCommand.
    Log(Logger::LT_ERROR, "Caught unknown exception while processing command: " +
                              TarvoFramework::DescribeCaughtException());
  }
  return reply;
}

// ---- IDL ---------------------------------------------------------------------------------------

void SoftrelayProgram::PowerOff(Tarvo::PowerOffTimeType offDelay) {
  // Power calls are only logged; the controllers and their queues are left as they are.
  Log(Logger::LT_DEBUG, "PowerOff offDelay=" + std::to_string(offDelay));
}

void SoftrelayProgram::PowerOn() {
  Log(Logger::LT_DEBUG, "PowerOn");
}

Tarvo::PowerOffTimeType SoftrelayProgram::requestOffTime() {
  // A constant: the answer does not depend on messages still waiting.
  return 1;
}

Tarvo::PowerOnTimeType SoftrelayProgram::requestOnTime() {
  return 1;
}

} // namespace Softrelay
} // namespace Brinewright
