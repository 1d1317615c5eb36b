// What the driver does with each valid sentence from the modem: decode, log, count, run the
// host side of the packet cycle and fire the driver's signals. Runs on the listener thread.
#include "UmodemLib/PacketReceiveContext.h"
#include "UmodemLib/Umodem.h"
#include "UmodemLib/UmodemDecoders.h"
#include "UmodemLib/UmodemEncoders.h"

#include "UmodemLogging.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <typeinfo>

namespace Brinewright {
namespace UmodemLib {

using TarvoFramework::ILockableConcept;
using TarvoFramework::Logger;

namespace {

std::string CaughtLine(const std::exception &e) {
  return "Caught " + Described(e);
}

// The decoded sentence, logged after the prefix and the time; empty, after an error line with
// the reason alone, when a field does not decode.
template <class Decoder>
std::unique_ptr<Decoder> DecodeLogged(Logger &logger, double time, const NMEASentence &sentence,
                                      const char *prefix) {
  // The try covers ToString and the log call too, so a sentence that decodes but cannot be
  // formatted also gives null and fires no signal.
  try {
    auto decoded = std::make_unique<Decoder>(sentence, true);
    WriteLine(logger, Logger::LT_INFO, prefix + RxTime(time) + "sec: " + decoded->ToString());
    return decoded;
  } catch (const std::exception &e) {
    WriteLine(logger, Logger::LT_ERROR, e.what());
    return nullptr;
  }
}

} // namespace

void Umodem::CountErrorMessage() {
  boost::unique_lock<ILockableConcept> lock(odometerLock);
  ++odometers.errorMessages;
}

// Picks one branch by address. Most branches decode through DecodeLogged and fire only on a
// non-null result, so subscribers do not hear of a sentence that failed to decode. Cycle inits,
// data requests and received frames have handlers of their own because they also change packet
// state or send an answer. An address that matches no branch is passed over without a log line
// here.
void Umodem::HandleValidSentence(double time, const NMEASentence &sentence) {
  const std::string &address = sentence.GetAddress();
  if (address == "CACST") {
    if (auto d = DecodeLogged<DecodeCACST>(logger, time, sentence,
                                           "Received comm cycle receive stats at "))
      Fire(communicationCycleReceiveStatistics, time, *d);
  } else if (address == "CACYC") {
    HandleCycleInit(time, sentence);
  } else if (address == "CADBG") {
    if (auto d = DecodeLogged<DecodeCADBG>(logger, time, sentence, "Received debug message at "))
      Fire(debugMessages, time, d->info);
  } else if (address == "CAACK") {
    if (auto d = DecodeLogged<DecodeCAACK>(logger, time, sentence, "Received data ack at "))
      Fire(dataAcks, time, d->srcID, d->destID, d->ackFlag, d->frameNumber);
  } else if (address == "CAMSG") {
    // Counted before decoding: a message that does not decode is still an error message.
    CountErrorMessage();
    if (auto d =
            DecodeLogged<DecodeCAMSG>(logger, time, sentence, "Received transaction message at "))
      Fire(messages, time, d->message, d->messageNumber);
  } else if (address == "CAMPR") {
    if (auto d = DecodeLogged<DecodeCAMPR>(logger, time, sentence, "Received ping response at "))
      Fire(pingResponses, time, d->srcID, d->destID, d->travelTime);
  } else if (address == "CADRQ") {
    HandleDataRequest(time, sentence);
  } else if (address == "CAERR" && sentence.GetFieldCount() == 4) {
    // Only the four-field form is taken; a CAERR with another field count matches no branch. As
    // with CAMSG, the count rises even if decoding then fails.
    CountErrorMessage();
    if (auto d = DecodeLogged<DecodeCAERR>(logger, time, sentence, "Received error message at "))
      Fire(errors, time, d->timestamp, d->module, static_cast<int>(d->errorNumber), d->message);
  } else if (address == "CAMUA") {
    if (auto d = DecodeLogged<DecodeCAMUA>(logger, time, sentence, "Received user mini-packet at "))
      Fire(userMiniPackets, time, d->srcID, d->destID, d->data);
  } else if (address == "CARXD") {
    HandleReceivedFrame(time, sentence);
  } else if (address == "CARXP") {
    if (auto d = DecodeLogged<DecodeCARXP>(logger, time, sentence,
                                           "Received incoming packet detect at "))
      Fire(incomingPacketDetect, time, d->packetType, d->packetTypeName);
  } else if (address == "CAXST") {
    if (auto d = DecodeLogged<DecodeCAXST>(logger, time, sentence,
                                           "Received comm cycle transmit statistics at "))
      Fire(communicationCycleTransmitStatistics, time, *d);
  }
}

// Runs for each cycle heard, including those between other units. The order matters: drop the
// packet left from the last cycle, ask the clients for a new one, store it for HandleDataRequest,
// then prepare to receive if this unit is the destination. A sentence that does not decode leaves
// that state untouched.
void Umodem::HandleCycleInit(double time, const NMEASentence &sentence) {
  std::unique_ptr<DecodeCACYC> cycle;
  try {
    // Decoded here rather than through DecodeLogged because the label in the log line depends on
    // the IDs found in the sentence.
    cycle = std::make_unique<DecodeCACYC>(sentence, true);
  } catch (const std::exception &e) {
    WriteLine(logger, Logger::LT_ERROR, e.what());
    return;
  }
  const unsigned own = cachedUnitID;
  const bool fromUs = own == cycle->srcID, toUs = own == cycle->destID;
  const char *label = "Unrelated Cycle Init";
  // With own ID 3, a cycle from 3 to 5 is fromUs, 5 to 3 is toUs and 5 to 7 is neither. If both
  // IDs are 3, the first branch gives the label and receivedCACYC does not fire.
  if (fromUs) {
    label = "Cycle Ack/Uplink Request";
  } else if (toUs) {
    label = "Cycle Init/Downlink Advisory";
    Fire(receivedCACYC, cycle->cmdID, cycle->srcID, cycle->destID, cycle->rateID, cycle->ackFlag,
         cycle->numFrames);
  }
  WriteLine(logger, Logger::LT_INFO,
            std::string("Received ") + label + " at " + RxTime(time) + "sec: " + cycle->ToString() +
                (fromUs || toUs ? "" : " (ignored)"));

  // A packet still here belongs to the cycle before. Dropping it keeps its frames from answering
  // this cycle's data requests, which are matched by IDs and ack flag and not by cycle.
  if (suppliedPacket) {
    Log(Logger::LT_WARNING, "Warning: previously-supplied packet was not completed before "
                            "another cycle was started");
    suppliedPacket.reset();
  }
  // The last member is the packet, empty at first; a client supplies one by setting it in this
  // same object. Unrelated cycles are offered too, with the flag before it false.
  PacketRequestData request{time,
                            cycle->cmdID,
                            cycle->srcID,
                            cycle->destID,
                            cycle->rateID,
                            cycle->ackFlag,
                            cycle->numFrames,
                            fromUs || toUs,
                            {}};
  {
    // The inner client is asked first, and external ones only if it left the packet empty.
    // eventLock is held while the handlers run and released before logging.
    boost::unique_lock<ILockableConcept> lock(eventLock);
    innerPacketRequests(*this, request);
  }
  if (request.packet) {
    Log(Logger::LT_INFO, "Inner client queued: " + request.packet->ToString(false));
  } else {
    {
      boost::unique_lock<ILockableConcept> lock(eventLock);
      packetRequests(*this, request);
    }
    if (request.packet)
      Log(Logger::LT_INFO, "External client queued: " + request.packet->ToString(false));
  }
  // Null when neither client queued anything; data requests of this cycle then go to the
  // dataRequests signal.
  suppliedPacket = request.packet;

  if (!toUs)
    return;
  Log(Logger::LT_INFO, "Starting packet receive " + cycle->ToString());
  // HandleReceivedFrame clears the context after a complete packet, so one found here was still
  // short of frames when the new cycle began.
  if (packetReceiveContext->GetPacket())
    Log(Logger::LT_WARNING,
        "Warning: previous packet receive was incomplete and will be discarded");
  try {
    packetReceiveContext->InitCycle(cycle->cmdID, cycle->srcID, cycle->destID, cycle->rateID,
                                    cycle->ackFlag, cycle->numFrames);
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, CaughtLine(e));
  }
}

void Umodem::HandleDataRequest(double time, const NMEASentence &sentence) {
  const auto request = DecodeLogged<DecodeCADRQ>(logger, time, sentence, "Received data request ");
  if (!request)
    return;
  NMEASentence answer(NMEASentence::Parametric);
  if (suppliedPacket && suppliedPacket->srcID == request->srcID &&
      suppliedPacket->destID == request->destID && suppliedPacket->ackFlag == request->ackFlag) {
    Log(Logger::LT_DEBUG, "-- supplied packet matches arguments");
    const auto &frames = suppliedPacket->GetFrames();
    const auto found = frames.find(request->frameNumber);
    // The frame number is not part of the match above, so a matching packet answers even when it
    // lacks the frame. A missing frame, a null entry and a frame without data all become an empty
    // frame that requests an ack. For a two-frame packet and a request for frame 3, find fails and
    // EncodeCCTXX writes a CCTXA with empty text.
    if (found != frames.end() && found->second && found->second->data)
      EncodeCCTXX(request->srcID, request->destID, found->second->ackRequested,
                  *found->second->data, answer);
    else
      EncodeCCTXX(request->srcID, request->destID, true, TarvoFramework::ByteArray(), answer);
  } else {
    Log(Logger::LT_DEBUG, "-- attempting to fulfill request from external event");
    // Passed empty for a subscriber to fill in; if it comes back null, no answer goes out.
    boost::shared_ptr<UmodemFrame> frame;
    Fire(dataRequests, time, request->timestamp, request->srcID, request->destID,
         static_cast<int>(request->ackFlag), request->maxBytes, request->frameNumber, frame);
    if (!frame)
      return;
    if (!frame->data || frame->data->empty()) {
      // An empty answer would go out as a frame of its own; nothing is better.
      Log(Logger::LT_WARNING, "Umodem::HandleValidSentence: the frame supplied for data request #" +
                                  std::to_string(request->frameNumber) +
                                  " holds no data and is not sent");
      return;
    }
    Log(Logger::LT_DEBUG, "-- external request supplied frame data");
    EncodeCCTXX(frame->srcID, frame->destID, frame->ackRequested, *frame->data, answer);
  }
  try {
    SendSentence0(answer);
  } catch (const std::exception &e) {
    // The listener thread goes on; the modem's cycle fails on its own time-out.
    Log(Logger::LT_ERROR,
        std::string("Umodem::HandleValidSentence: failed to answer data request #") +
            std::to_string(request->frameNumber) + ": " + CaughtLine(e));
  }
}

void Umodem::HandleReceivedFrame(double time, const NMEASentence &sentence) {
  const auto received = DecodeLogged<DecodeCARXD>(logger, time, sentence, "Received frame at ");
  if (!received)
    return;
  Fire(receivedFrames, time, received->srcID, received->destID, static_cast<int>(received->ackFlag),
       received->frameNumber, received->data);
  bool complete = false;
  try {
    // The bytes are copied into a new array, since received is gone when this method returns while
    // the context goes on collecting frames. If AddFrame throws, no packet is announced, but
    // receivedFrames has already fired for the frame.
    complete = packetReceiveContext->AddFrame(boost::make_shared<UmodemFrame>(
        received->srcID, received->destID, received->frameNumber, received->ackFlag,
        boost::make_shared<TarvoFramework::ByteArray>(received->data)));
  } catch (const std::exception &e) {
    Log(Logger::LT_ERROR, CaughtLine(e));
    return;
  }
  if (!complete)
    return;
  const boost::shared_ptr<UmodemPacket> packet = packetReceiveContext->GetPacket();
  // GetData gives null for a packet with a gap in its frame numbers, hence the test before size().
  const auto payload = packet->GetData();
  Log(Logger::LT_INFO,
      "Received packet at " + RxTime(time) + "sec: cmdID=" + std::to_string(packet->cmdID) +
          " srcID=" + std::to_string(packet->srcID) + " destID=" + std::to_string(packet->destID) +
          " rateID=" + std::to_string(packet->rateID) + " with " +
          std::to_string(payload ? payload->size() : 0) + " bytes of data");
  {
    // Counted before the signal fires, so a subscriber that reads the odometers finds this packet
    // included. The lock is free again by then.
    boost::unique_lock<ILockableConcept> lock(odometerLock);
    ++odometers.packetsReceived;
  }
  Fire(packets, time, *packet);
  // Cleared only after the subscribers have run. An empty context also keeps the next cycle init
  // from warning of an incomplete receive.
  packetReceiveContext->Clear();
}

// The Subscribe methods from here on differ only in the signal they hand to DoSubscribe; the slot
// type belongs to that signal, so the two must be changed together.
Umodem::Connection Umodem::SubscribeCommunicationCycleReceiveStatistics(
    const CommunicationCycleReceiveStatisticsSignal::slot_type &slot) {
  return DoSubscribe(*this, communicationCycleReceiveStatistics, slot);
}
Umodem::Connection Umodem::SubscribeCommunicationCycleTransmitStatistics(
    const CommunicationCycleTransmitStatisticsSignal::slot_type &slot) {
  return DoSubscribe(*this, communicationCycleTransmitStatistics, slot);
}
Umodem::Connection Umodem::SubscribeDataAcks(const DataAcksSignal::slot_type &slot) {
  return DoSubscribe(*this, dataAcks, slot);
}
// A slot answers by setting the frame argument. It is called only for requests that the queued
// packet does not match.
Umodem::Connection Umodem::SubscribeDataRequests(const DataRequestsSignal::slot_type &slot) {
  return DoSubscribe(*this, dataRequests, slot);
}
Umodem::Connection Umodem::SubscribeDebugMessages(const DebugMessagesSignal::slot_type &slot) {
  return DoSubscribe(*this, debugMessages, slot);
}
Umodem::Connection Umodem::SubscribeErrors(const ErrorsSignal::slot_type &slot) {
  return DoSubscribe(*this, errors, slot);
}
Umodem::Connection
Umodem::SubscribeIncomingPacketDetect(const IncomingPacketDetectSignal::slot_type &slot) {
  return DoSubscribe(*this, incomingPacketDetect, slot);
}
Umodem::Connection Umodem::SubscribeMessages(const MessagesSignal::slot_type &slot) {
  return DoSubscribe(*this, messages, slot);
}
Umodem::Connection Umodem::SubscribePacketRequests(const PacketRequestsSignal::slot_type &slot) {
  return DoSubscribe(*this, packetRequests, slot);
}
Umodem::Connection Umodem::SubscribePackets(const PacketsSignal::slot_type &slot) {
  return DoSubscribe(*this, packets, slot);
}
Umodem::Connection Umodem::SubscribePingResponses(const PingResponsesSignal::slot_type &slot) {
  return DoSubscribe(*this, pingResponses, slot);
}
Umodem::Connection Umodem::SubscribeReceivedFrames(const ReceivedFramesSignal::slot_type &slot) {
  return DoSubscribe(*this, receivedFrames, slot);
}
Umodem::Connection Umodem::SubscribeSentences(const SentenceSignal::slot_type &slot) {
  return DoSubscribe(*this, sentences, slot);
}
Umodem::Connection Umodem::SubscribeSoftwareVersion(const SoftwareVersionSignal::slot_type &slot) {
  return DoSubscribe(*this, softwareVersion, slot);
}
Umodem::Connection Umodem::SubscribeUserMiniPackets(const UserMiniPacketsSignal::slot_type &slot) {
  return DoSubscribe(*this, userMiniPackets, slot);
}
// Fires only for cycles addressed to this unit whose source is another unit, ahead of any packet
// request.
Umodem::Connection Umodem::SubscribeReceivedCACYC(const ReceivedCACYCSignal::slot_type &slot) {
  return DoSubscribe(*this, receivedCACYC, slot);
}

} // namespace UmodemLib
} // namespace Brinewright
