#pragma once

#include "SoftrelayControllerSettings.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/server/ServerSettingsBase.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace Softrelay {

// The relay program's settings file "Softrelay-config.xml": the server, one element per
// relay channel, the logger, the five events it publishes or handles, the event transceiver
// and the registry client. No controller by default: the program then relays nothing.
class SoftrelayProgramSettings : public Tidings::ServerSettingsBase {
public:
  SoftrelayProgramSettings();

  // The controllers keep references into this list: it does not change once they exist.
  std::vector<SoftrelayControllerSettings> &GetControllerSettings() { return controllerSettings; }
  const std::vector<SoftrelayControllerSettings> &GetControllerSettings() const {
    return controllerSettings;
  }
  void SetControllerSettings(const std::vector<SoftrelayControllerSettings> &value) {
    controllerSettings = value;
  }
  const Tidings::EventSettings &GetFCCIncomingMessageEvent() const { return incomingEvent; }
  void SetFCCIncomingMessageEvent(const Tidings::EventSettings &value) { incomingEvent = value; }
  const Tidings::EventSettings &GetFCCOutgoingMessageEvent() const { return outgoingEvent; }
  void SetFCCOutgoingMessageEvent(const Tidings::EventSettings &value) { outgoingEvent = value; }
  const Tidings::EventSettings &GetChannelStateEvent() const { return channelStateEvent; }
  void SetChannelStateEvent(const Tidings::EventSettings &value) { channelStateEvent = value; }
  const Tidings::EventSettings &GetRequestEvent() const { return requestEvent; }
  void SetRequestEvent(const Tidings::EventSettings &value) { requestEvent = value; }

  void Save(const std::string &fileName) const;
  // Leaves "<file>.upgraded" beside a file that differs from its rendering.
  void Load(const std::string &fileName);

private:
  friend class boost::serialization::access;
  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("serverName", serverName);
    archive &make_nvp("serverKind", serverKind);
    archive &make_nvp("controllerSettings", controllerSettings);
    archive &make_nvp("loggerSettings", loggerSettings);
    archive &make_nvp("FCCIncomingMessageEvent", incomingEvent);
    archive &make_nvp("FCCOutgoingMessageEvent", outgoingEvent);
    archive &make_nvp("channelStateEvent", channelStateEvent);
    archive &make_nvp("requestEvent", requestEvent);
    archive &make_nvp("shutdownEvent", shutdownEvent);
    archive &make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive &make_nvp("registrarClientSettings", registrarClientSettings);
  }

  std::vector<SoftrelayControllerSettings> controllerSettings;
  Tidings::EventSettings incomingEvent;
  Tidings::EventSettings outgoingEvent;
  Tidings::EventSettings channelStateEvent;
  Tidings::EventSettings requestEvent;
};

} // namespace Softrelay
} // namespace Brinewright
