/*
 * Runs two blocking transfers inside constructors: one sends a packet to another unit, the other
 * requests a packet from one. The slots put events into a queue, and the constructing thread takes
 * them out in HandleTransfer until the transfer is done or fails. Both classes subscribe before
 * they send the command, so an early answer is not lost. The slots capture the object itself, so
 * Disconnect must run on the failure path as well as in the destructor.
 */
#include "UmodemLib/PacketScenarios.h"

#include "UmodemLogging.h"

#include "UmodemLib/UmodemDecoders.h"
#include "UmodemLib/UmodemEncoders.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace UmodemLib {

using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;
using TarvoFramework::QueueBase;
using TarvoFramework::StopWait;

namespace {

// Waits for the next event of a try; only a silence longer than the time-out, or the program's
// stop, ends the try.
template <class Item>
Item Next(TarvoFramework::WaitableThreadSafeQueue<Item> &queue, unsigned timeoutMS,
          const char *operation) {
  // The limit is counted afresh in each call. With 5000 ms, events at 4 s and 8 s keep a try alive
  // until 13 s.
  const TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process();
  Item item;
  if (queue.ReadTest(item, stop, StopWait::Until(std::chrono::milliseconds(timeoutMS))))
    return item;
  // A stop throws the same type as a time-out, so only the text tells the two apart.
  throw QueueBase::ReadTimeout(
      std::string(operation) + ": timed out waiting for message (" +
      (stop.Requested() ? "the program is stopping" : QueueBase::timeoutOnAwaitReadableText) + ")");
}

void DropUnderEventLock(Umodem &driver, std::initializer_list<Umodem::Connection *> connections) {
  // Deliveries made under this lock cannot overlap the reset, so none of them is still inside a
  // slot when its object goes away.
  boost::unique_lock<ILockableConcept> lock(driver.GetEventLock());
  for (Umodem::Connection *connection : connections)
    connection->reset();
}

} // namespace

SendPacketScenario::SendPacketScenario(Umodem &driver, unsigned cmdID, unsigned srcID,
                                       unsigned destID, unsigned rateID, bool requestAck,
                                       const TarvoFramework::ByteArray &data, Logger &logger,
                                       unsigned timeoutMS)
    : driver(driver), cmdID(cmdID), srcID(srcID), destID(destID), rateID(rateID),
      requestAck(requestAck), data(data), logger(logger), timeoutMS(timeoutMS) {
  // Throws for a rate without a table entry, so the division below never meets a length of 0.
  const unsigned length = Umodem::GetMaxLengthForRateID(rateID, true);
  // Rounds up to whole frames: at 64 bytes per frame, 130 bytes give (130 + 63) / 64 = 3.
  numFrames = static_cast<unsigned>((data.size() + length - 1) / length);
  acked.assign(numFrames, false);
  try {
    dataAckConnection = driver.SubscribeDataAcks(
        [this](Umodem &d, double time, unsigned src, unsigned dest, bool ack, unsigned frame) {
          OnDataAck(d, time, src, dest, ack, frame);
        });
    packetRequestConnection = driver.SubscribePacketRequests(
        [this](Umodem &d, Umodem::PacketRequestData &request) { OnPacketRequest(d, request); });
    SendNetworkInitialization();
    HandleTransfer();
  } catch (...) {
    // The destructor does not run for a failed try: no slot may outlive it.
    Disconnect();
    throw;
  }
}

SendPacketScenario::~SendPacketScenario() {
  Disconnect();
}

void SendPacketScenario::Disconnect() {
  DropUnderEventLock(driver, {&dataAckConnection, &packetRequestConnection});
}

void SendPacketScenario::SendNetworkInitialization() {
  NMEASentence command(NMEASentence::Parametric);
  EncodeCCCYC(cmdID, srcID, destID, rateID, requestAck, numFrames, command);
  // The empty result address makes the echo enough. What follows in the cycle arrives through the
  // two subscriptions.
  driver.SendExpect(command, "CACYC", "");
}

void SendPacketScenario::HandleTransfer() {
  for (;;) {
    const boost::shared_ptr<Request> event =
        Next(queue, timeoutMS, "SendPacketScenario::HandleTransfer");
    // A supplied event carries no acknowledgement. Its use is to show progress, which restarts the
    // wait in Next.
    if (!event || event->supplied)
      continue;
    // Frame numbers count from 1, while acked is indexed from 0. The check must come before the
    // write, as a number of 0 would wrap to a huge index.
    if (event->frameNumber == 0 || event->frameNumber > numFrames) {
      std::ostringstream text;
      text << "Frame number (" << event->frameNumber << ") is out of range 1.." << numFrames;
      WriteLine(logger, Logger::LT_ERROR, text.str());
      throw std::runtime_error(text.str());
    }
    if (!requestAck)
      continue;
    WriteLine(logger, Logger::LT_DEBUG,
              "Setting frame #" + std::to_string(event->frameNumber) + " acked");
    // Acknowledgements may come in any order, and a repeated one just sets the same flag again.
    acked[event->frameNumber - 1] = true;
    if (CheckComplete())
      return;
  }
}

void SendPacketScenario::OnPacketRequest(Umodem & /*driver*/, Umodem::PacketRequestData &request) {
  // A request that another slot has already filled, or that differs from this cycle in any
  // parameter, is left alone.
  if (request.packet || request.cmdID != cmdID || request.srcID != srcID ||
      request.destID != destID || request.rateID != rateID || request.ackFlag != requestAck ||
      request.numFrames != numFrames)
    return;
  // The packet goes back through the request itself. It uses the same frame length as the count in
  // the constructor, so that the frames match the announced numFrames.
  request.packet =
      boost::make_shared<UmodemPacket>(cmdID, srcID, destID, request.ackFlag, rateID, data,
                                       Umodem::GetMaxLengthForRateID(rateID, true));
  auto event = boost::make_shared<Request>();
  event->supplied = true;
  queue.WriteExpand(event);
}

void SendPacketScenario::OnDataAck(Umodem & /*driver*/, double time, unsigned src, unsigned dest,
                                   bool ackFlag, unsigned frameNumber) {
  auto event = boost::make_shared<Request>();
  event->time = time;
  event->srcID = src;
  event->destID = dest;
  event->ackFlag = ackFlag;
  event->frameNumber = frameNumber;
  queue.WriteExpand(event);
}

bool SendPacketScenario::CheckComplete() const {
  for (bool frameAcked : acked)
    if (!frameAcked)
      return false;
  return true;
}

// Copies the packet, since the signal only lends it by reference and the item is read after the
// slot has returned.
RequestPacketScenario::QueueItem::QueueItem(double /*time*/, const UmodemPacket &received)
    : kind(Packet), packet(boost::make_shared<UmodemPacket>(received)) {}

RequestPacketScenario::RequestPacketScenario(unsigned cmdID, unsigned srcID, unsigned destID,
                                             unsigned rateID, unsigned numFrames, Umodem &driver,
                                             Logger &logger, unsigned ackTimeoutMS,
                                             unsigned timeoutMS, unsigned maxTries)
    : cmdID(cmdID), srcID(srcID), destID(destID), rateID(rateID), numFrames(numFrames),
      driver(driver), logger(logger), ackTimeoutMS(ackTimeoutMS), timeoutMS(timeoutMS),
      maxTries(maxTries) {
  try {
    commStatsConnection = driver.SubscribeCommunicationCycleTransmitStatistics(
        [this](Umodem &d, double time, const DecodeCAXST &statistics) {
          OnCommStats(d, time, statistics);
        });
    messageConnection =
        driver.SubscribeMessages([this](Umodem &d, double time, const std::string &text,
                                        unsigned number) { OnMessage(d, time, text, number); });
    packetConnection = driver.SubscribePackets(
        [this](Umodem &d, double time, UmodemPacket &packet) { OnPacket(d, time, packet); });
    SendUplinkRequest();
    HandleTransfer();
  } catch (...) {
    // The destructor does not run for a failed try: no slot may outlive it.
    Disconnect();
    throw;
  }
}

RequestPacketScenario::~RequestPacketScenario() {
  Disconnect();
}

void RequestPacketScenario::Disconnect() {
  DropUnderEventLock(driver, {&commStatsConnection, &messageConnection, &packetConnection});
}

void RequestPacketScenario::SendUplinkRequest() {
  NMEASentence command(NMEASentence::Parametric);
  // The sender is always asked for acknowledgements.
  EncodeCCCYC(cmdID, srcID, destID, rateID, true, numFrames, command);
  // With no result address, ackTimeoutMS and maxTries govern this exchange, while timeoutMS limits
  // the silences in HandleTransfer.
  driver.SendExpect(command, "CACYC", "", ackTimeoutMS, timeoutMS, maxTries);
}

void RequestPacketScenario::HandleTransfer() {
  const char *const fn = "RequestPacketScenario::HandleTransfer";
  for (;;) {
    const boost::shared_ptr<QueueItem> item = Next(queue, timeoutMS, fn);
    if (!item)
      continue;
    switch (item->kind) {
    case QueueItem::Packet: {
      const UmodemPacket &packet = *item->packet;
      // A packet of another cycle is passed over, though its arrival restarts the wait.
      if (packet.cmdID != cmdID || packet.srcID != srcID || packet.destID != destID ||
          packet.rateID != rateID)
        break;
      // Kept even when the wait goes on, because the statistics case below accepts its event only
      // once a packet is held.
      receivedPacket = item->packet;
      // Done unless this unit still has to send its acknowledgements back.
      if (!receivedPacket->AnyFramesRequestAck())
        return;
      break;
    }
    case QueueItem::TransmitStatistics:
      // The acknowledgements travel against the data, so the IDs are compared crosswise. For srcID
      // 1 and destID 2, statistics with source 2 and destination 1 end the transfer.
      if (item->srcID == destID && item->destID == srcID && receivedPacket)
        return;
      break;
    // A modem message ends the transfer as a failure, even if the packet has come and only the
    // sending of acknowledgements is outstanding.
    default: {
      const std::string text = std::string(fn) + ": received transaction message #" +
                               std::to_string(item->messageNumber) + " '" + item->text + "'";
      WriteLine(logger, Logger::LT_ERROR, text);
      throw std::runtime_error(text);
    }
    }
  }
}

void RequestPacketScenario::OnPacket(Umodem & /*driver*/, double time, UmodemPacket &packet) {
  queue.WriteExpand(boost::make_shared<QueueItem>(time, packet));
}

void RequestPacketScenario::OnMessage(Umodem & /*driver*/, double /*time*/, const std::string &text,
                                      unsigned messageNumber) {
  queue.WriteExpand(boost::make_shared<QueueItem>(text, messageNumber));
}

void RequestPacketScenario::OnCommStats(Umodem & /*driver*/, double /*time*/,
                                        const DecodeCAXST &statistics) {
  // Keeps just the two IDs, which are what HandleTransfer compares.
  queue.WriteExpand(boost::make_shared<QueueItem>(statistics.srcID, statistics.destID));
}

} // namespace UmodemLib
} // namespace Brinewright
