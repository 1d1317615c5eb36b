#include "SLIridium.h"

#include "SLMessageManager.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/events/SBDEngineStop.h"
#include "Tidings/events/SBDPacketEvent.h"
#include "Tidings/events/SBDStatisticsEvent.h"

#include "TarvoFramework/process/ProcessRunner.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

// Fixed texts: nothing from outside reaches the shell.
const char *const startCommandLine = "Cmdrunner BRZ 'BRZ --start'";
const char *const stopCommandLine = "Cmdrunner BRZ 'BRZ --stop'";
// How long the command client may take for "BRZ --start"; "BRZ --stop" gets the queue
// program's bound for it (Tidings::engineStopCommandBound).
const std::chrono::seconds startCommandBound{60};

std::string CaughtText(const std::exception &e) {
  return "Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + "\n" + e.what();
}

// The process ID plus a pseudo-random number, so that the queue program can
// tell the packets of two runs apart.
std::uint32_t NewTransactionID() {
  static std::mt19937 generator{std::random_device{}()};
  static std::mutex generatorMutex;
  std::lock_guard<std::mutex> lock(generatorMutex);
  return static_cast<std::uint32_t>(::getpid()) + static_cast<std::uint32_t>(generator());
}

} // namespace

SLIridium::SLIridium(Tidings::EventTransceiver &transceiver, TarvoFramework::IObjectBroker &broker,
                     SLIridiumSettings &settings, Logger &logger, unsigned char boardID,
                     unsigned char taskID)
    : SLClientBase(transceiver, broker, logger, boardID, taskID), settings(settings) {
  // Packets for shore are carried for others.
  transceiver.KeepAfterRestart(settings.GetSBDEnqueuePacketEvent());
  Log(Logger::LT_DEBUG, "SLIridium Constructor");
}

SLIridium::~SLIridium() {
  Log(Logger::LT_DEBUG, "SLIridium Destructor...");
  receivedSubscription.reset();
  statisticsSubscription.reset();
  if (actionThread.joinable())
    actionThread.join();
  incomingSubscription.reset();
}

std::string SLIridium::Describe() const {
  std::ostringstream text;
  text << "SLIridium [0x" << TarvoFramework::LowerHexText(static_cast<unsigned>(GetAddress()))
       << "]: ";
  return text.str();
}

void SLIridium::Log(Logger::LogType type, const std::string &text) const {
  Logger::Locked locked(logger);
  locked->Write(type, (Describe() + text).c_str());
}

void SLIridium::Initialize() {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  active = true;
  sessionID = GetAddress();
  actionThread = std::thread([this] { Action(); });
  messageManager =
      boost::make_shared<SLMessageManager>(settings.GetMessageManagerSettings(), logger);
  messageManager->SetSessionID(static_cast<unsigned>(sessionID));
  // What a shut-down channel left unsent goes out with the next packet.
  messageManager->LoadMessages();

  const Tidings::EventSettings &statistics = settings.GetSBDStatisticsEvent();
  const Tidings::EventSettings &received = settings.GetSBDReceivedPacketEvent();
  eventTransceiver.RegisterEventClassFactory(
      statistics.GetType(),
      boost::make_shared<
          Tidings::EventTransceiver::TEventClassFactory<Tidings::SBDStatisticsEvent>>(),
      false);
  eventTransceiver.RegisterEventClassFactory(
      received.GetType(),
      boost::make_shared<Tidings::EventTransceiver::TEventClassFactory<Tidings::SBDPacketEvent>>(),
      false);
  receivedSubscription = TarvoFramework::GenericSubscribe(
      eventTransceiver.SignalForEventName(received.GetName()),
      [this](Tidings::EventTransceiver &t, const Tidings::IEventBase &e) {
        SBDReceivedPacketHandler(t, e);
      });
  statisticsSubscription = TarvoFramework::GenericSubscribe(
      eventTransceiver.SignalForEventName(statistics.GetName()),
      [this](Tidings::EventTransceiver &t, const Tidings::IEventBase &e) {
        SBDStatisticsHandler(t, e);
      });
  incomingSubscription = messageManager->SubscribeToIncomingMessages(
      [this](const SLMessageManager &m, const ByteArray &b) {
        HandleIncomingMessageFromShore(m, b);
      });
  Log(Logger::LT_INFO, "Initialize SLIridium done");
}

void SLIridium::Action() {
  try {
    EstablishConnection();
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, "Action: " + CaughtText(e));
  }
}

void SLIridium::EstablishConnection() {
  if (shuttingDown)
    return;
  Log(Logger::LT_DEBUG, "SLIridium EstablishConnection");
  BRZStartCommand(); // the queue program may start later; nothing to retry here
}

void SLIridium::ProcessOutgoingMessage(ByteArray &message) {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  if (shuttingDown || !messageManager)
    return;
  Log(Logger::LT_DEBUG, "receive outgoing message = " + SLMessage::SafeDump(message, false));
  messageManager->HandleOutgoingMessage(message);
  Log(Logger::LT_DEBUG, "queued outgoing message = " + SLMessage::SafeDump(message, false));
  PublishPacket();
}

void SLIridium::PublishPacket() {
  // A packet whose publishing failed is published again before a new one is built.
  if (toSend.empty())
    packetMessageCount = messageManager->GetOutgoingPacket(
        settings.GetHost(), static_cast<unsigned short>(settings.GetSBDBufferSize()), toSend);
  Tidings::SBDPacketEvent event(settings.GetSBDEnqueuePacketEvent(), objectBroker);
  event.SetGeneratorAddress(boardID, taskID);
  timeval now{};
  ::gettimeofday(&now, nullptr);
  event.SetGenerationTime(now);
  Log(Logger::LT_DEBUG, "SBD enqueued packet = " + SLMessage::SafeDump(toSend, false));
  event.SetPacketData(toSend);
  event.SetPacketDirection(Tidings::SBDPacketEvent::SEND);
  event.SetTransactionID(NewTransactionID());
  if (SLMessage::MayHoldSecrets(toSend)) {
    Log(Logger::LT_DEBUG,
        "Firing SBDEnqueuePacketEvent of " + std::to_string(toSend.size()) + " bytes (not shown)");
  } else {
    std::ostringstream description;
    event.Describe(description);
    Log(Logger::LT_DEBUG, "Firing SBDEnqueuePacketEvent" + description.str());
  }
  eventTransceiver.TransmitEvent(event);
  toSend.clear();
  // The transceiver holds the packet now, and keeps it over a restart.
  messageManager->PacketConfirmed();
}

void SLIridium::SBDReceivedPacketHandler(Tidings::EventTransceiver &,
                                         const Tidings::IEventBase &e) {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  if (shuttingDown || !messageManager)
    return;
  try {
    const auto &event = Tidings::EventTransceiver::UpcastEventRef<Tidings::SBDPacketEvent>(
        e, settings.GetSBDReceivedPacketEvent().GetType(), "SLIridium::SBDReceivedPacketHandler");
    if (!event.HasPacketData())
      return;
    ByteArray packet;
    event.GetPacketData(packet);
    ByteArray reply;
    messageManager->ProcessIridiumMessage(packet, GetIMEI(), reply);
    if (!reply.empty())
      ProcessOutgoingMessage(reply);
  } catch (const std::exception &ex) {
    Log(Logger::LT_ERROR, CaughtText(ex));
  }
}

void SLIridium::SBDStatisticsHandler(Tidings::EventTransceiver &, const Tidings::IEventBase &e) {
  if (shuttingDown)
    return;
  try {
    const auto &event = Tidings::EventTransceiver::UpcastEventRef<Tidings::SBDStatisticsEvent>(
        e, settings.GetSBDStatisticsEvent().GetType(), "SLIridium::SBDStatisticsHandler");
    const std::string serial = event.GetSerialNum();
    {
      std::lock_guard<std::mutex> lock(imeiMutex);
      if (!serial.empty() && serial != imei) {
        imei = serial;
        Log(Logger::LT_DEBUG, "IMEI = " + imei);
      }
    }
    reliable = event.GetReliable();
    Log(Logger::LT_DEBUG,
        std::string("SBDStatisticsEvent, ") + (reliable ? "reliable" : "unreliable"));
  } catch (const std::exception &ex) {
    Log(Logger::LT_ERROR, CaughtText(ex));
  }
}

std::string SLIridium::GetIMEI() {
  std::lock_guard<std::mutex> lock(imeiMutex);
  return imei;
}

void SLIridium::StartSession() {
  std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
  if (shuttingDown || !messageManager)
    return;
  Log(Logger::LT_INFO, "START_SESSION.");
  SESSION_RESULT result;
  result.success = reliable;
  Log(Logger::LT_DEBUG,
      std::string("SLIridium session was ") + (result.success ? "reliable" : "unreliable"));
  result.moreToSend = messageManager->IsThereMoreOutgoingMessages();
  result.messagesRemaining = result.moreToSend ? messageManager->GetOutgoingQueueSize() : 0;
  result.messagesSent = packetMessageCount;
  SendingSessionResult(result);
}

void SLIridium::StopSession() {
  Log(Logger::LT_INFO, "STOP_SESSION.");
}

void SLIridium::Shutdown() {
  if (shuttingDown.exchange(true))
    return;
  Log(Logger::LT_INFO, "SHUT DOWN.");
  {
    // The queue is written before the queue program is told to stop, which may take long.
    std::lock_guard<std::recursive_timed_mutex> lock(channelLock);
    active = false;
    packetMessageCount = 0;
    if (messageManager) {
      // A packet that could not be published is saved with the queue.
      if (!toSend.empty()) {
        messageManager->RequeueLastPacket();
        toSend.clear();
      }
      messageManager->DumpMessages();
    }
  }
  BRZStopCommand();
}

void SLIridium::DestroyConnection() {
  BRZStopCommand();
}

bool SLIridium::BRZStartCommand() {
  return RunCommand(startCommandLine, startCommandBound);
}

bool SLIridium::BRZStopCommand() {
  return RunCommand(stopCommandLine, Tidings::engineStopCommandBound);
}

bool SLIridium::RunCommand(const std::string &commandLine, std::chrono::seconds bound) {
  // The command client may wait on a queue program that does not answer; the bound keeps
  // Shutdown and the start thread bounded, and on the way out it is what the stop has left.
  const TarvoFramework::ProcessRunner runner;
  TarvoFramework::ProcessRunner::Options options;
  options.bound = runner.BoundAtStop(bound);
  // What the command client writes reaches this log only inside a line of its own.
  options.captureOutput = true;
  options.outputLimit = 4096;
  const TarvoFramework::ProcessRunner::Result run = runner.RunShell(commandLine, options);
  const bool ok = run.Succeeded();
  std::string said = boost::algorithm::trim_copy(run.output);
  said = said.empty() ? "" : ": " + said;
  if (ok)
    Log(Logger::LT_DEBUG, "\"" + commandLine + "\" succeeded" + said);
  else if (TarvoFramework::StopWait::Process().Requested())
    // The queue program stops with this one, and ends its modem work at its own stop.
    Log(Logger::LT_INFO, "\"" + commandLine + "\" not carried out at the stop (the queue program " +
                             "is gone or stopping too; " + run.Describe() + ")" + said);
  else
    Log(Logger::LT_ERROR, "\"" + commandLine + "\" failed (" + run.Describe() + ")" + said);
  return ok;
}

} // namespace Shorecomm
} // namespace Brinewright
