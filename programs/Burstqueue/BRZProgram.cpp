/*
 * Joins the broker's events and commands to the controller's message queue, in both directions.
 * Enqueue events and command requests go to the controller; its packet, disposition and statistics
 * signals come back through handlers that build an event and send it with Publish. Initialize
 * connects the handlers, then stores the controller, then starts it; Shutdown ends the controller
 * while the publishing handlers are still connected. Other threads reach the controller through a
 * shared pointer copied under controllerMutex, so it stays alive for the length of their call.
 */
#include "BRZProgram.h"

#include "Tidings/events/SBDStatisticsEvent.h"
#include "Tidings/server/SensorControllerIDLMapping.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/serial/LineOpening.h"

#include <boost/make_shared.hpp>

#include <sys/time.h>

namespace Brinewright {
namespace Burstqueue {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using FiringLock = boost::unique_lock<TarvoFramework::ILockableConcept>;

// Opens and connects nothing: the queue file's name is only kept for Initialize, and the
// controller pointer stays empty until then.
BRZProgram::BRZProgram(TarvoFramework::IObjectBroker &broker, BRZProgramSettings &settings,
                       Logger &logger, const std::string &queueFile)
    : Tidings::SensorProgram(broker, settings.GetSensorProgramSettings(), logger),
      settings(settings), queueFile(queueFile) {
  // Packets from shore are carried for others, and a send's disposition is the result its
  // sender awaits; the channel statistics tell the modem's state, which the next session
  // tells again.
  KeepAfterRestart(settings.GetReceivedPacketEvent());
  KeepAfterRestart(settings.GetTransmitDispositionEvent());
}

BRZProgram::~BRZProgram() {
  // Shutdown leaves the controller stored, so after an orderly stop its Shutdown is called here a
  // second time and must bear that. The pointer is empty only if Initialize did not get as far as
  // storing it.
  const boost::shared_ptr<BRZController> owned = GetController();
  if (!owned)
    return;
  try {
    owned->Shutdown();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

void BRZProgram::LogLine(Logger::LogType type, const std::string &text) {
  // The logger is held for this one write and given back on return, so a caller does not keep it
  // while it goes on to publish.
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

// Hands out a copy, so the mutex is free again before the caller uses the controller. Calling into
// the controller with controllerMutex held would break the rule that it is taken after the
// controller's locks.
boost::shared_ptr<BRZController> BRZProgram::GetController() const {
  std::lock_guard<std::mutex> lock(controllerMutex);
  return controller;
}

void BRZProgram::Initialize(CORBA::Object_ptr servant,
                            boost::shared_ptr<Tidings::RegistrarClient> client) {
  Tidings::SensorProgram::Initialize(servant, client);
  // The modem's line is opened only for its sessions; an operator learns now that it cannot
  // be.
  TarvoFramework::ReportLineAtStart(settings.GetControllerSettings()
                                        .GetCommunicatorSettings()
                                        .GetSBDModemSettings()
                                        .GetSerialPortSettings()
                                        .GetPortName(),
                                    logger);

  const Tidings::EventSettings &enqueueEvent = settings.GetEnqueuePacketEvent();
  // Empty settings switch this event off altogether; messages can then still be queued by command.
  if (enqueueEvent.Empty()) {
    LogLine(Logger::LT_INFO, "Settings for 'enqueue' event are empty, so the class factory is not "
                             "being registered and the event is not being trapped");
  } else {
    // The factory is registered before the subscription, so that an event of the configured type
    // can be built as the SBDPacketEvent that OnEnqueueEvent expects.
    RegisterEventClassFactory(enqueueEvent.GetType(),
                              boost::make_shared<TEventClassFactory<Tidings::SBDPacketEvent>>(),
                              true);
    enqueueConnection = TarvoFramework::GenericSubscribe(
        SignalForEventName(enqueueEvent.GetName()),
        [this](Tidings::EventTransceiver &transceiver, const Tidings::IEventBase &event) {
          OnEnqueueEvent(transceiver, event);
        });
  }

  auto created =
      boost::make_shared<BRZController>(settings.GetControllerSettings(), objectBroker, logger,
                                        gpsSampleSubscriber, shutdownSubscriber, queueFile);
  // All four handlers are connected before created->Initialize, so nothing the controller reports
  // from its start on is lost. Each captures this, and the connections are kept as members so that
  // Shutdown can cut them.
  commandCompleteConnection = created->SubscribeCommandComplete2(
      [this](const BRZCommandID &id, const std::string &result, bool success) {
        OnCommandCompleted(id, result, success);
      });
  packetReceivedConnection = created->SubscribePacketReceived(
      [this](BRZController &c, const ByteArray &data, unsigned mtmsn) {
        OnPacketReceived(c, data, mtmsn);
      });
  dispositionConnection = created->SubscribePacketSendDisposition(
      [this](BRZController &c, unsigned priority, std::uint16_t senderID,
             unsigned senderTransaction, unsigned momsn, BRZController::SDSDisposition d) {
        OnPacketSendDisposition(c, priority, senderID, senderTransaction, momsn, d);
      });
  channelStatsConnection = created->SubscribeChannelStats(
      [this](BRZController &c, const BRZCommunicator::Statistics &statistics) {
        OnChannelStats(c, statistics);
      });
  {
    // The block releases the mutex before created->Initialize runs, since it must not be held
    // while the controller takes its own locks.
    std::lock_guard<std::mutex> lock(controllerMutex);
    controller = created;
  }
  // Comes after the pointer is stored, so that if it throws, the destructor still finds the
  // controller and shuts it down.
  created->Initialize();
}

void BRZProgram::Shutdown() {
  // New work is cut off first: from here on no enqueue event comes in, and commands that complete
  // while the controller ends are no longer announced.
  commandCompleteConnection.reset();
  enqueueConnection.reset();
  const boost::shared_ptr<BRZController> owned = GetController();
  if (owned) {
    // First, still connected: what the session engine reports while it ends (a message sent,
    // one received) is published before the event link shuts.
    owned->Shutdown();
    // The signals fire under the controller's locks, so holding the firing mutex keeps a
    // connection from being cut in the middle of a handler. It is taken only after the
    // controller's Shutdown has returned, because that call still lets signals fire.
    FiringLock firing(owned->GetFiringMutex());
    packetReceivedConnection.reset();
    dispositionConnection.reset();
    channelStatsConnection.reset();
  }
  Tidings::SensorProgram::Shutdown();
}

void BRZProgram::SendCommand(const CORBA::Any &command, const char *requester,
                             const char *transactionID, CORBA::Any_OUT_arg result) {
  const boost::shared_ptr<BRZController> owned = GetController();
  // Before Initialize this passes a null controller, which the called function has to answer for.
  // The local copy keeps the controller alive until the command has been handed over.
  Tidings::SendCommandToController(owned.get(), objectBroker, logger, command, requester,
                                   transactionID, result);
}

void BRZProgram::OnEnqueueEvent(Tidings::EventTransceiver &, const Tidings::IEventBase &event) {
  const Tidings::SBDPacketEvent &packet = UpcastEventRef<Tidings::SBDPacketEvent>(
      event, settings.GetEnqueuePacketEvent().GetType(), "BRZProgram::OnEnqueueEvent");
  const boost::shared_ptr<BRZController> owned = GetController();
  if (!owned) {
    // The subscription comes before the controller: such an event is refused.
    LogLine(Logger::LT_WARNING, "BRZProgram::OnEnqueueEvent: event " + event.GetEventName() +
                                    " arrived before the controller exists; refused");
    return;
  }
  ByteArray message;
  packet.GetPacketData(message);
  // Fields the event lacks get defaults: priority 3, the end of the queue and a time to live of 0.
  // 0xFFFF and 0xFFFFFFFF mean that no sender or transaction was given, and
  // OnPacketSendDisposition tests for the same two values. The queue strategy is cast by number,
  // so its values must agree with those of QueuePosition.
  owned->EnqueueMessage(packet.HasPriority() ? packet.GetPriority() : 3, message,
                        packet.HasGeneratorAddress() ? packet.GetGeneratorAddress() : 0xFFFF,
                        packet.HasTransactionID() ? packet.GetTransactionID() : 0xFFFFFFFF,
                        packet.HasQueueStrategy() ? static_cast<BRZControllerBase0::QueuePosition>(
                                                        packet.GetQueueStrategy())
                                                  : BRZControllerBase0::END,
                        packet.HasTimeToLive() ? packet.GetTimeToLive() : 0);
}

void BRZProgram::GPSSampleHandlerAsSample(Tidings::EventTransceiver &transceiver,
                                          const Tidings::GPSSampleEvent &event) {
  // Noted first, so that the fix is kept for later stamps whatever the base class then does with
  // the sample.
  position.Note(event);
  Tidings::SensorProgram::GPSSampleHandlerAsSample(transceiver, event);
}

void BRZProgram::Stamp(Tidings::TelemetryEventBase &event) {
  // The address is 0 as long as there is no registrar client.
  event.SetGeneratorAddress(registrarClient ? registrarClient->GetMyBoardAddress()
                                            : static_cast<unsigned short>(0));
  timeval now{};
  gettimeofday(&now, nullptr);
  event.SetGenerationTime(now);
  // Until the first GPS sample has come, the location is that of a default Fix.
  const Tidings::LastPosition::Fix fix = position.LastOr({});
  event.SetGenerationLocation(fix.latitude, fix.longitude);
}

// Runs fill after Stamp, so fill may overwrite the stamp. Failures become a log line and false
// instead of an exception, because the callers are signal handlers on the session engine's thread.
// CORBA::Exception has its own catch, as the CORBA C++ mapping does not make it a std::exception.
template <class Event, class Fill>
bool BRZProgram::Publish(const Tidings::EventSettings &eventSettings, Fill fill) {
  const std::string &name = eventSettings.GetName();
  LogLine(Logger::LT_NOTICE, "Transmitting CORBA event " + name);
  std::string failure;
  try {
    Event event(eventSettings, objectBroker);
    Stamp(event);
    fill(event);
    // The level is checked first, so that the description is built only when it will be written.
    if (logger.LogEnabled(Logger::LT_DEBUG))
      LogLine(Logger::LT_DEBUG, event.Describe());
    TransmitEvent(event);
    return true;
  } catch (CORBA::Exception &e) {
    failure = TarvoFramework::DecodeCORBAException(e);
  } catch (const std::exception &e) {
    failure = Tidings::EventTransceiver::ClassName(typeid(e)) + " '" + e.what() + "'";
  }
  LogLine(Logger::LT_ERROR, "Caught " + failure + " while attempting to transmit event " + name);
  return false;
}

void BRZProgram::OnPacketReceived(BRZController &, const ByteArray &data, unsigned mtmsn) {
  // Captures by reference, which holds because Publish runs it before returning. It may run once
  // per attempt, so it must give the same result each time.
  const auto fill = [&](Tidings::SBDPacketEvent &event) {
    event.SetPacketData(data);
    event.SetPacketSerialNumber(mtmsn);
    event.SetPacketDirection(Tidings::SBDPacketEvent::RECEIVE);
  };
  // The first success ends the loop. The attempts follow each other without a pause, and each
  // builds a new event with a new generation time.
  for (unsigned attempt = 1; attempt <= receivedPacketTries; ++attempt)
    if (Publish<Tidings::SBDPacketEvent>(settings.GetReceivedPacketEvent(), fill))
      return;
  // The log line carries the whole message in hex, since this is the last place that still has it.
  LogLine(Logger::LT_ERROR, "Received packet MTMSN=" + std::to_string(mtmsn) + " (" +
                                std::to_string(data.size()) + " bytes " + data.ToHexString() +
                                ") dropped after " + std::to_string(receivedPacketTries) +
                                " failed attempts to publish it");
}

void BRZProgram::OnPacketSendDisposition(BRZController &, unsigned priority, std::uint16_t senderID,
                                         unsigned senderTransaction, unsigned momsn,
                                         BRZController::SDSDisposition disposition) {
  // Tried once; a failure shows only in the log, as the result of Publish is not used.
  Publish<Tidings::SBDPacketEvent>(
      settings.GetTransmitDispositionEvent(), [&](Tidings::SBDPacketEvent &event) {
        event.SetPriority(static_cast<std::uint16_t>(priority));
        // Undoes the defaults of OnEnqueueEvent: a message queued without a sender or transaction
        // goes out with those fields unset, while sender 0x0A05 with transaction 17 gets both
        // back.
        if (senderID != 0xFFFF)
          event.SetReferenceID(senderID);
        if (senderTransaction != 0xFFFFFFFF)
          event.SetTransactionID(senderTransaction);
        event.SetPacketDirection(Tidings::SBDPacketEvent::SEND);
        event.SetPacketSerialNumber(momsn);
        // Cast by number, so the two Disposition enumerations must keep the same values.
        event.SetDisposition(static_cast<Tidings::SBDPacketEvent::Disposition>(disposition));
      });
}

void BRZProgram::OnChannelStats(BRZController &, const BRZCommunicator::Statistics &statistics) {
  Publish<Tidings::SBDStatisticsEvent>(
      settings.GetChannelStatsEvent(), [&](Tidings::SBDStatisticsEvent &event) {
        // The values go in by position, so their order has to follow the parameters of Init.
        event.Init(statistics.communicating, statistics.networkOK, statistics.accessOK,
                   statistics.model, statistics.serialNum, statistics.simNum, statistics.numSent,
                   statistics.numReceived, statistics.numSessions, statistics.numSessionsSuccessful,
                   statistics.reliable);
      });
}

void BRZProgram::OnCommandCompleted(const BRZCommandID &id, const std::string &result,
                                    bool success) {
  // The requester and transaction ID that came with the command go back in the event, so that the
  // requester can match the result to its command.
  FireCommandCompleteEvent(result, id.GetRequester(), id.GetTransactionID(), true, success);
}

} // namespace Burstqueue
} // namespace Brinewright
