#pragma once

#include "Tidings/events/EventType.h"

#include "all.hh"

#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>
#include <iosfwd>
#include <map>
#include <set>
#include <string>

namespace Brinewright {
namespace Tidings {

// How a program reaches the event manager and what it does with the events
// pushed to it: the receive switch, aliases for received names, the receive
// filter (also handed to the event manager) and the logging of received events.
// The transceiver keeps a reference and reads the receive settings for every
// event; the event manager's name, the filter and the link settings it copies
// at Initialize.
class EventTransceiverSettings {
public:
  typedef std::map<std::string, std::string> StringMap;
  typedef std::set<std::string> StringSet;
  typedef std::set<EventType> EventTypeSet;

  // The defaults are placeholders that every installation replaces; with them
  // filtering is on and passes only "event-name" and sample-type/sample-domain.
  EventTransceiverSettings();
  EventTransceiverSettings(const EventTransceiverSettings &) = default;
  EventTransceiverSettings &operator=(const EventTransceiverSettings &) = default;

  bool operator==(const EventTransceiverSettings &other) const;
  bool operator!=(const EventTransceiverSettings &other) const { return !(*this == other); }

  bool EventFilterEnabled() const { return eventFilterEnabled; }
  void SetEventFilterEnabled(bool enabled) { eventFilterEnabled = enabled; }
  bool DisplayReceivedEvents() const { return displayReceivedEvents; }
  void DisplayReceivedEvents(bool display) { displayReceivedEvents = display; }
  bool FullyDescribeReceivedEvents() const { return fullyDescribeReceivedEvents; }
  void FullyDescribeReceivedEvents(bool describe) { fullyDescribeReceivedEvents = describe; }
  const StringSet &DoNotDisplayList() const { return doNotDisplayList; }
  void DoNotDisplayList(const StringSet &names) { doNotDisplayList = names; }

  const StringSet &GetEventNameFilter() const { return eventNameFilter; }
  void SetEventNameFilter(const StringSet &names) { eventNameFilter = names; }
  const EventTypeSet &GetEventTypeFilter() const { return eventTypeFilter; }
  void SetEventTypeFilter(const EventTypeSet &types) { eventTypeFilter = types; }
  // Add (enable) or remove a filter entry; the filter switch stays as it is.
  void EnableEventName(const std::string &name, bool enable);
  void EnableEventType(const EventType &type, bool enable);
  // True for everything while filtering is off.
  bool EventNameEnabled(const std::string &name) const;
  bool EventTypeEnabled(const EventType &type) const;
  void ClearEventFilter();

  // Replaces any older pair of either the alias or the event name.
  void SetAliasForEvent(const std::string &alias, const std::string &eventName);
  void RemoveAliasForEvent(const std::string &alias);
  void RemoveEventForAlias(const std::string &eventName);
  void RemoveAllAliasesForEvents();
  bool HaveAliasForEvent(const std::string &eventName) const;
  // std::invalid_argument when there is none.
  const std::string &AliasForEvent(const std::string &eventName) const;
  bool HaveEventForAlias(const std::string &alias) const;
  const std::string &EventForAlias(const std::string &alias) const;
  // Rebuilds the inverse entries of every alias pair; other inverse entries stay.
  void SynchronizeEventToAlias();
  const StringMap &GetAliasToEvent() const { return aliasToEvent; }

  // The event manager's form of the filter and aliases.
  void GetCustomFilter(Tarvo::EventManagerCustomFilter &filter) const;
  void SetCustomFilter(const Tarvo::EventManagerCustomFilter &filter);

  std::ostream &DescribeAliasList(std::ostream &stream) const;
  std::ostream &DescribeEventFilter(std::ostream &stream) const;

  // These settings alone in a boost XML file with the root element "rootlevel".
  void Save(const std::string &path) const;
  // Reads such a file; an empty file is first given the defaults.
  void Load(const std::string &path);

  static bool Equal(const StringMap &a, const StringMap &b);
  static bool Equal(const StringSet &a, const StringSet &b);
  static bool Equal(const EventTypeSet &a, const EventTypeSet &b);

  // Name and kind of the event manager's naming-service entry.
  std::string eventServiceName = "name";
  std::string eventServiceKind = "kind";
  // Whether the program subscribes and handles pushed events.
  bool receiveEnable = true;

  // How the program keeps its link to the event manager through the event manager's stalls
  // and restarts. Seconds between checks that the event manager still holds the program's
  // subscription: a restarted event manager is found again within about this time.
  unsigned linkCheckSeconds = 3;
  // Events kept while the event manager takes none; when full the oldest goes first.
  unsigned publishQueueLimit = 1000;
  // Seconds one delivery may wait for the event manager: longer than a stall that is
  // expected to end, since a delivery that times out is sent again and may then arrive twice.
  unsigned publishTimeoutSeconds = 20;
  // Seconds an orderly stop waits for the kept events to be delivered.
  unsigned stopDrainSeconds = 5;
  // Seconds an event a stop kept for the next start may have waited since it was published:
  // older ones are dropped at the start, since a record hours old is no longer news and a
  // result no longer awaited. Six hours outlast a power cycle and a long repair.
  unsigned keptEventMaxAgeSeconds = 6 * 3600;

private:
  friend class boost::serialization::access;

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    archive << BOOST_SERIALIZATION_NVP(eventServiceName);
    archive << BOOST_SERIALIZATION_NVP(eventServiceKind);
    archive << BOOST_SERIALIZATION_NVP(receiveEnable);
    archive << BOOST_SERIALIZATION_NVP(aliasToEvent);
    archive << BOOST_SERIALIZATION_NVP(eventFilterEnabled);
    archive << BOOST_SERIALIZATION_NVP(eventNameFilter);
    archive << BOOST_SERIALIZATION_NVP(eventTypeFilter);
    archive << BOOST_SERIALIZATION_NVP(displayReceivedEvents);
    archive << BOOST_SERIALIZATION_NVP(fullyDescribeReceivedEvents);
    archive << BOOST_SERIALIZATION_NVP(doNotDisplayList);
    archive << BOOST_SERIALIZATION_NVP(linkCheckSeconds);
    archive << BOOST_SERIALIZATION_NVP(publishQueueLimit);
    archive << BOOST_SERIALIZATION_NVP(publishTimeoutSeconds);
    archive << BOOST_SERIALIZATION_NVP(stopDrainSeconds);
    archive << BOOST_SERIALIZATION_NVP(keptEventMaxAgeSeconds);
  }

  template <class Archive> void load(Archive &archive, const unsigned int version) {
    archive >> BOOST_SERIALIZATION_NVP(eventServiceName);
    archive >> BOOST_SERIALIZATION_NVP(eventServiceKind);
    archive >> BOOST_SERIALIZATION_NVP(receiveEnable);
    archive >> BOOST_SERIALIZATION_NVP(aliasToEvent);
    SynchronizeEventToAlias();
    archive >> BOOST_SERIALIZATION_NVP(eventFilterEnabled);
    archive >> BOOST_SERIALIZATION_NVP(eventNameFilter);
    archive >> BOOST_SERIALIZATION_NVP(eventTypeFilter);
    if (version >= 2) {
      archive >> BOOST_SERIALIZATION_NVP(displayReceivedEvents);
      archive >> BOOST_SERIALIZATION_NVP(fullyDescribeReceivedEvents);
      archive >> BOOST_SERIALIZATION_NVP(doNotDisplayList);
    } else {
      // Files from before the display settings existed logged everything.
      displayReceivedEvents = true;
      fullyDescribeReceivedEvents = true;
      doNotDisplayList.clear();
    }
    if (version >= 3) {
      archive >> BOOST_SERIALIZATION_NVP(linkCheckSeconds);
      archive >> BOOST_SERIALIZATION_NVP(publishQueueLimit);
      archive >> BOOST_SERIALIZATION_NVP(publishTimeoutSeconds);
      archive >> BOOST_SERIALIZATION_NVP(stopDrainSeconds);
    }
    if (version >= 4)
      archive >> BOOST_SERIALIZATION_NVP(keptEventMaxAgeSeconds);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  // alias -> event name
  StringMap aliasToEvent;
  // event name -> alias; the inverse used on receipt, never stored
  StringMap eventToAlias;
  bool eventFilterEnabled = true;
  StringSet eventNameFilter;
  EventTypeSet eventTypeFilter;
  bool displayReceivedEvents = true;
  bool fullyDescribeReceivedEvents = true;
  StringSet doNotDisplayList;
};

std::ostream &operator<<(std::ostream &stream, const EventTransceiverSettings &settings);

} // namespace Tidings
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Tidings::EventTransceiverSettings, 4)
