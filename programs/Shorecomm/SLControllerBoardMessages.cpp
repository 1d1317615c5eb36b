// The shore-link controller's handling of the board's messages for shore: their routing, and
// the delivery worker that hands messages to the channels.
#include "SLController.h"
#include "SLControllerShared.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

namespace Brinewright {
namespace Shorecomm {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;
using TarvoFramework::LowerHexText;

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

} // namespace Shorecomm
} // namespace Brinewright
