#pragma once

#include "BRZControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/ProgramSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/version.hpp>

#include <string>

namespace Brinewright {
namespace Burstqueue {

// The program's settings file "Burstqueue-config.xml": its events, the
// server and its registration, and the controller.
class BRZProgramSettings : public Tidings::ProgramSettingsBase<BRZControllerSettings> {
public:
  BRZProgramSettings();
  BRZProgramSettings(const BRZProgramSettings &) = default;
  BRZProgramSettings &operator=(const BRZProgramSettings &) = default;
  virtual ~BRZProgramSettings() = default;

  const Tidings::EventSettings &GetReceivedPacketEvent() const { return receivedPacketEvent; }
  void SetReceivedPacketEvent(const Tidings::EventSettings &value) { receivedPacketEvent = value; }
  const Tidings::EventSettings &GetEnqueuePacketEvent() const { return enqueuePacketEvent; }
  void SetEnqueuePacketEvent(const Tidings::EventSettings &value) { enqueuePacketEvent = value; }
  const Tidings::EventSettings &GetTransmitDispositionEvent() const {
    return transmitDispositionEvent;
  }
  void SetGetTransmitDispositionEvent(const Tidings::EventSettings &value) {
    transmitDispositionEvent = value;
  }
  const Tidings::EventSettings &GetChannelStatsEvent() const { return channelStatsEvent; }
  void SetChannelStatsEvent(const Tidings::EventSettings &value) { channelStatsEvent = value; }

  // With the checksum flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withChecksum) const;
  // Without the checksum flag, reads the file (an empty one gets the defaults
  // first) and leaves "<file>.upgraded" beside a file that differs from the
  // current form. With it, reads only a file that its "<file>.md5" confirms.
  void Load(const std::string &fileName, bool withChecksum);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("receivedPacketEvent", receivedPacketEvent);
    archive &make_nvp("enqueuePacketEvent", enqueuePacketEvent);
    archive &make_nvp("transmitDispositionEvent", transmitDispositionEvent);
    archive &make_nvp("channelStatsEvent", channelStatsEvent);
    archive &make_nvp("sensorProgramSettings", sensorProgramSettings);
    archive &make_nvp("controllerSettings", controllerSettings);
  }

  Tidings::EventSettings receivedPacketEvent;
  Tidings::EventSettings enqueuePacketEvent;
  Tidings::EventSettings transmitDispositionEvent;
  Tidings::EventSettings channelStatsEvent;
};

} // namespace Burstqueue
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Burstqueue::BRZProgramSettings, 1)
