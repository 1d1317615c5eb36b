/*
 * Holds the controller's configuration as plain values with built-in defaults and carries them to
 * and from an XML file. One serialize template serves both directions, so the list in it decides
 * what a file contains. The setters store what they are given without range checks, and the code
 * that uses a value applies its own limits. The class has no lock of its own.
 */
#pragma once

#include "SLClientSettings.h"
#include "SLIridiumSettings.h"

#include "Tidings/events/EventSettings.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/vector.hpp>

#include <string>
#include <vector>

namespace Brinewright {
namespace Shorecomm {

// The settings of the shore-link controller: the modem power verbs, the
// timing of the call-in cycle, heartbeat and vehicle-ID periods, fault and
// synchronisation limits, the shore channels and the events it handles.
// radioOnSeconds, radioOffSeconds, sessionExtendedTimeSeconds,
// channelStateEvent and requestEvent are kept for the file's sake only.
class SLControllerSettings {
public:
  SLControllerSettings();

  unsigned GetModemCycleTimeSeconds() const { return modemCycleTimeSeconds; }
  void SetModemCycleTimeSeconds(unsigned value) { modemCycleTimeSeconds = value; }
  unsigned GetSessionTimeSeconds() const { return sessionTimeSeconds; }
  void SetSessionTimeSeconds(unsigned value) { sessionTimeSeconds = value; }
  unsigned GetSessionExtendedTimeSeconds() const { return sessionExtendedTimeSeconds; }
  void SetSessionExtendedTimeSeconds(unsigned value) { sessionExtendedTimeSeconds = value; }
  unsigned GetSynchHistoryHours() const { return synchHistoryHours; }
  void SetSynchHistoryHours(unsigned value) { synchHistoryHours = value; }
  unsigned GetSynchHistoryCount() const { return synchHistoryCount; }
  void SetSynchHistoryCount(unsigned value) { synchHistoryCount = value; }
  unsigned GetSynchCountPerSession() const { return synchCountPerSession; }
  void SetSynchCountPerSession(unsigned value) { synchCountPerSession = value; }
  // Returns the vector itself, so a change made through this reference becomes part of the
  // settings and is written by the next Save. Replacing the vector through SetClientSettings can
  // invalidate references to its elements.
  std::vector<SLClientSettings> &GetClientSettings() { return clientSettings; }
  const std::vector<SLClientSettings> &GetClientSettings() const { return clientSettings; }
  void SetClientSettings(const std::vector<SLClientSettings> &value) { clientSettings = value; }
  SLIridiumSettings &GetIridiumSettings() { return iridiumSettings; }
  const SLIridiumSettings &GetIridiumSettings() const { return iridiumSettings; }
  void SetIridiumSettings(const SLIridiumSettings &value) { iridiumSettings = value; }
  const Tidings::EventSettings &GetFCCIncomingMessageEvent() const {
    return FCCIncomingMessageEvent;
  }
  void SetFCCIncomingMessageEvent(const Tidings::EventSettings &value) {
    FCCIncomingMessageEvent = value;
  }
  const Tidings::EventSettings &GetFCCOutgoingMessageEvent() const {
    return FCCOutgoingMessageEvent;
  }
  void SetFCCOutgoingMessageEvent(const Tidings::EventSettings &value) {
    FCCOutgoingMessageEvent = value;
  }
  const Tidings::EventSettings &GetChannelStateEvent() const { return channelStateEvent; }
  void SetChannelStateEvent(const Tidings::EventSettings &value) { channelStateEvent = value; }
  const Tidings::EventSettings &GetRequestEvent() const { return requestEvent; }
  void SetRequestEvent(const Tidings::EventSettings &value) { requestEvent = value; }

  // Save and Load both go through the private serialize template, so a new field has to be added
  // there too or it is neither written nor read back.
  void Save(const std::string &path, bool withMD5) const;
  void Load(const std::string &path, bool checkMD5);

  // Read by the controller as they are.
  std::string powerOnVerb;
  std::string powerOffVerb;
  unsigned long radioOnSeconds = 120;
  unsigned long radioOffSeconds = 120;
  // 21600 seconds is six hours.
  unsigned long maxStayConnectedSeconds = 21600;
  // SendHeartBeat pauses this long after each round, but at least one second.
  unsigned heartBeatRateSeconds = 300;
  // The period between ID requests once the vehicle ID is known. The default splits into a rest of
  // 1800 - 60 = 1740 seconds before the request and 60 after it.
  unsigned vehUniqueIDRateSeconds = 1800;
  // The period between requests while the ID is still unknown. It is also the shortest period
  // afterwards: a smaller vehUniqueIDRateSeconds has no further effect.
  unsigned vehUniqueIDRapidRateSeconds = 60;
  int clientMaxFaultCount = 3;

private:
  // Lets Boost reach the private serialize template.
  friend class boost::serialization::access;
  // The & operator writes each field to an output archive and reads it from an input archive. The
  // class version is ignored, so there is no branch for files with a different set of fields.
  template <class Archive> void serialize(Archive &archive, const unsigned int) {
    using boost::serialization::make_nvp;
    // The names become XML tags, and the archive reads them in this order. Renaming, moving or
    // removing an entry makes existing files unreadable to the new code.
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("modemCycleTimeSeconds", modemCycleTimeSeconds);
    archive &make_nvp("radioOnSeconds", radioOnSeconds);
    archive &make_nvp("radioOffSeconds", radioOffSeconds);
    archive &make_nvp("maxStayConnectedSeconds", maxStayConnectedSeconds);
    archive &make_nvp("sessionTimeSeconds", sessionTimeSeconds);
    archive &make_nvp("sessionExtendedTimeSeconds", sessionExtendedTimeSeconds);
    archive &make_nvp("heartBeatRateSeconds", heartBeatRateSeconds);
    archive &make_nvp("vehUniqueIDRateSeconds", vehUniqueIDRateSeconds);
    archive &make_nvp("vehUniqueIDRapidRateSeconds", vehUniqueIDRapidRateSeconds);
    archive &make_nvp("clientMaxFaultCount", clientMaxFaultCount);
    archive &make_nvp("synchHistoryHours", synchHistoryHours);
    archive &make_nvp("synchHistoryCount", synchHistoryCount);
    archive &make_nvp("synchCountPerSession", synchCountPerSession);
    archive &make_nvp("clientSettings", clientSettings);
    archive &make_nvp("iridiumSettings", iridiumSettings);
    archive &make_nvp("FCCIncomingMessageEvent", FCCIncomingMessageEvent);
    archive &make_nvp("FCCOutgoingMessageEvent", FCCOutgoingMessageEvent);
    archive &make_nvp("channelStateEvent", channelStateEvent);
    archive &make_nvp("requestEvent", requestEvent);
  }

  unsigned modemCycleTimeSeconds = 300;
  unsigned sessionTimeSeconds = 30;
  unsigned sessionExtendedTimeSeconds = 60;
  // 168 hours is seven days.
  unsigned synchHistoryHours = 168;
  unsigned synchHistoryCount = 65535;
  unsigned synchCountPerSession = 20;
  std::vector<SLClientSettings> clientSettings;
  SLIridiumSettings iridiumSettings;
  // The event settings have no initialisers here; the constructor gives them their names.
  Tidings::EventSettings FCCIncomingMessageEvent;
  Tidings::EventSettings FCCOutgoingMessageEvent;
  Tidings::EventSettings channelStateEvent;
  Tidings::EventSettings requestEvent;
};

} // namespace Shorecomm
} // namespace Brinewright
