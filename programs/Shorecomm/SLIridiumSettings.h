/*
 * Holds what the satellite channel needs to exchange events with the SBD queue program and saves
 * it as Boost XML. SLIridium reads the event settings when it registers, subscribes and publishes,
 * and hands the buffer size to the message manager as the packet budget. Save and Load both pass
 * through the one serialize template, so the file's layout is fixed there.
 */
#pragma once

#include "SLMessageManagerSettings.h"

#include "HostlinkLib/shore/ShoreChannelSettings.h"
#include "Tidings/events/EventSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>

#include <string>

namespace Brinewright {
namespace Shorecomm {

// The settings of the satellite channel, which reaches shore through the SBD
// queue program's events. hostPort, commsTaskID, sleepTime, retries,
// retryRate, timeoutSeconds and the disposition event are kept for the
// file's sake only.
class SLIridiumSettings : public Hostlink::ShoreChannelSettings<SLMessageManagerSettings> {
public:
  // Only the received-packet event gets explicit default values here; the other events start as
  // their own type's default.
  SLIridiumSettings();

  const Tidings::EventSettings &GetSBDReceivedPacketEvent() const { return sbdReceivedPacketEvent; }
  void SetSBDReceivedPacketEvent(const Tidings::EventSettings &value) {
    sbdReceivedPacketEvent = value;
  }
  const Tidings::EventSettings &GetSBDEnqueuePacketEvent() const { return sbdEnqueuePacketEvent; }
  void SetSBDEnqueuePacketEvent(const Tidings::EventSettings &value) {
    sbdEnqueuePacketEvent = value;
  }
  const Tidings::EventSettings &GetSBDStatisticsEvent() const { return sbdStatisticsEvent; }
  void SetSBDStatisticsEvent(const Tidings::EventSettings &value) { sbdStatisticsEvent = value; }
  const Tidings::EventSettings &GetSBDTransmitDispositionEvent() const {
    return sbdTransmitDispositionEvent;
  }
  void SetSBDTransmitDispositionEvent(const Tidings::EventSettings &value) {
    sbdTransmitDispositionEvent = value;
  }
  // SLIridium narrows this to unsigned short, so it must stay within 0 to 65535: 65876 would
  // become 340.
  int GetSBDBufferSize() const { return sbdBufferSize; }
  void SetSBDBufferSize(int value) { sbdBufferSize = value; }

  void Save(const std::string &path, bool withMD5) const;
  void Load(const std::string &path, bool checkMD5);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    // The shared channel elements come first in the file. Boost's XML archive reads elements in
    // the order of these calls and checks their names, so reordering or renaming one makes
    // existing files unreadable.
    SerializeElements(archive);
    archive &make_nvp("sbdReceivedPacketEvent", sbdReceivedPacketEvent);
    archive &make_nvp("sbdEnqueuePacketEvent", sbdEnqueuePacketEvent);
    archive &make_nvp("sbdStatisticsEvent", sbdStatisticsEvent);
    archive &make_nvp("sbdTransmitDispositionEvent", sbdTransmitDispositionEvent);
    archive &make_nvp("sbdBufferSize", sbdBufferSize);
  }

  Tidings::EventSettings sbdReceivedPacketEvent;
  Tidings::EventSettings sbdEnqueuePacketEvent;
  Tidings::EventSettings sbdStatisticsEvent;
  Tidings::EventSettings sbdTransmitDispositionEvent;
  // The queue program's limit for one mobile-originated message.
  int sbdBufferSize = 340;
};

} // namespace Shorecomm
} // namespace Brinewright
