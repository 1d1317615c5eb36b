/*
 * Holds a program's event settings in memory, compares them, and turns them into the event
 * manager's filter structure, log text and a settings file. Aliases live in two maps, one the
 * inverse of the other, and the methods that set or remove a pair change both, so that a lookup
 * from either side needs one search. The filter is a switch plus two sets, and the sets count only
 * while the switch is on. GetCustomFilter flattens filter and aliases into string sequences and
 * SetCustomFilter rebuilds them from such sequences. Nothing here takes a lock.
 */
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/settings/SettingsFile.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace Brinewright {
namespace Tidings {

// Fills both alias maps by hand with the same pair, because the initializer list bypasses
// SetAliasForEvent.
EventTransceiverSettings::EventTransceiverSettings()
    : aliasToEvent{{"alias", "event"}}, eventToAlias{{"event", "alias"}},
      eventNameFilter{"event-name"}, eventTypeFilter{EventType("sample-type", "sample-domain")} {}

// The inverse map is compared too, so two objects with the same alias pairs still differ when one
// holds an extra inverse entry.
bool EventTransceiverSettings::operator==(const EventTransceiverSettings &other) const {
  return eventServiceName == other.eventServiceName && eventServiceKind == other.eventServiceKind &&
         receiveEnable == other.receiveEnable && Equal(aliasToEvent, other.aliasToEvent) &&
         Equal(eventToAlias, other.eventToAlias) &&
         eventFilterEnabled == other.eventFilterEnabled &&
         Equal(eventNameFilter, other.eventNameFilter) &&
         Equal(eventTypeFilter, other.eventTypeFilter) &&
         displayReceivedEvents == other.displayReceivedEvents &&
         fullyDescribeReceivedEvents == other.fullyDescribeReceivedEvents &&
         Equal(doNotDisplayList, other.doNotDisplayList) &&
         linkCheckSeconds == other.linkCheckSeconds &&
         publishQueueLimit == other.publishQueueLimit &&
         publishTimeoutSeconds == other.publishTimeoutSeconds &&
         stopDrainSeconds == other.stopDrainSeconds &&
         keptEventMaxAgeSeconds == other.keptEventMaxAgeSeconds;
}

bool EventTransceiverSettings::Equal(const StringMap &a, const StringMap &b) {
  // The size test must come first: std::equal with three iterators reads as many elements from b
  // as a has and would run past the end of a shorter b. Walking both in step is enough because the
  // containers are sorted, so the order of insertion does not matter.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool EventTransceiverSettings::Equal(const StringSet &a, const StringSet &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool EventTransceiverSettings::Equal(const EventTypeSet &a, const EventTypeSet &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void EventTransceiverSettings::EnableEventName(const std::string &name, bool enable) {
  if (enable)
    eventNameFilter.insert(name);
  else
    eventNameFilter.erase(name);
}

void EventTransceiverSettings::EnableEventType(const EventType &type, bool enable) {
  if (enable)
    eventTypeFilter.insert(type);
  else
    eventTypeFilter.erase(type);
}

bool EventTransceiverSettings::EventNameEnabled(const std::string &name) const {
  return !eventFilterEnabled || eventNameFilter.count(name) != 0;
}

bool EventTransceiverSettings::EventTypeEnabled(const EventType &type) const {
  return !eventFilterEnabled || eventTypeFilter.count(type) != 0;
}

// The switch keeps its value. If it is on, the empty sets then let no name and no type pass.
void EventTransceiverSettings::ClearEventFilter() {
  eventNameFilter.clear();
  eventTypeFilter.clear();
}

void EventTransceiverSettings::SetAliasForEvent(const std::string &alias,
                                                const std::string &eventName) {
  // Both old pairs go first, so that each alias keeps one event and each event one alias. With A=X
  // and B=Y stored, setting A=Y removes both and leaves only A=Y; without the second removal B
  // would still point to Y.
  RemoveAliasForEvent(alias);
  RemoveEventForAlias(eventName);
  aliasToEvent[alias] = eventName;
  eventToAlias[eventName] = alias;
}

void EventTransceiverSettings::RemoveAliasForEvent(const std::string &alias) {
  const auto it = aliasToEvent.find(alias);
  if (it == aliasToEvent.end())
    return;
  // The inverse entry goes first, since its key is read from the entry that the next line
  // destroys.
  eventToAlias.erase(it->second);
  aliasToEvent.erase(it);
}

void EventTransceiverSettings::RemoveEventForAlias(const std::string &eventName) {
  const auto it = eventToAlias.find(eventName);
  if (it == eventToAlias.end())
    return;
  aliasToEvent.erase(it->second);
  eventToAlias.erase(it);
}

void EventTransceiverSettings::RemoveAllAliasesForEvents() {
  aliasToEvent.clear();
  eventToAlias.clear();
}

bool EventTransceiverSettings::HaveAliasForEvent(const std::string &eventName) const {
  return eventToAlias.count(eventName) != 0;
}

// The result refers to the string inside the map, so it is valid only until that pair is removed.
// Callers for whom a missing alias is normal ask HaveAliasForEvent first.
const std::string &EventTransceiverSettings::AliasForEvent(const std::string &eventName) const {
  const auto it = eventToAlias.find(eventName);
  if (it == eventToAlias.end())
    throw std::invalid_argument("EventTransceiverSettings::AliasForEvent: no such event '" +
                                eventName + "'");
  return it->second;
}

bool EventTransceiverSettings::HaveEventForAlias(const std::string &alias) const {
  return aliasToEvent.count(alias) != 0;
}

const std::string &EventTransceiverSettings::EventForAlias(const std::string &alias) const {
  const auto it = aliasToEvent.find(alias);
  if (it == aliasToEvent.end())
    throw std::invalid_argument("EventTransceiverSettings::EventForAlias: no such alias '" + alias +
                                "'");
  return it->second;
}

// Pairs are visited in alias order, so when two aliases name one event the later one wins: a=E and
// b=E give E the inverse b. SetAliasForEvent never leaves such a pair, but a map read straight
// from an archive may hold one.
void EventTransceiverSettings::SynchronizeEventToAlias() {
  for (const auto &pair : aliasToEvent)
    eventToAlias[pair.second] = pair.first;
}

namespace {

void Assign(Tarvo::EMCF_Strings &strings, CORBA::ULong index, const std::string &text) {
  // The sequence element takes ownership of the pointer and frees it later, hence a copy from the
  // CORBA allocator and not the string's own buffer.
  strings[index] = CORBA::string_dup(text.c_str());
}

std::string Text(const Tarvo::EMCF_Strings &strings, CORBA::ULong index) {
  // A null element becomes an empty string, since a std::string must not be built from a null
  // pointer.
  const char *text = strings[index].in();
  return text ? text : "";
}

} // namespace

void EventTransceiverSettings::GetCustomFilter(Tarvo::EventManagerCustomFilter &filter) const {
  filter.enabled = eventFilterEnabled;

  filter.nameList.length(static_cast<CORBA::ULong>(eventNameFilter.size()));
  CORBA::ULong i = 0;
  for (const auto &name : eventNameFilter)
    Assign(filter.nameList, i++, name);

  // Each type takes two neighbouring elements, name then domain: two types give length 4, with
  // names at 0 and 2 and domains at 1 and 3. The length is set before any element is written, as
  // an index must lie below it.
  filter.typeAndDomainList.length(static_cast<CORBA::ULong>(2 * eventTypeFilter.size()));
  i = 0;
  for (const auto &type : eventTypeFilter) {
    Assign(filter.typeAndDomainList, i++, type.GetTypeName());
    Assign(filter.typeAndDomainList, i++, type.GetDomainName());
  }

  filter.aliasToEventName.length(static_cast<CORBA::ULong>(2 * aliasToEvent.size()));
  i = 0;
  for (const auto &pair : aliasToEvent) {
    Assign(filter.aliasToEventName, i++, pair.first);
    Assign(filter.aliasToEventName, i++, pair.second);
  }
}

void EventTransceiverSettings::SetCustomFilter(const Tarvo::EventManagerCustomFilter &filter) {
  // Everything held before is dropped, so the result reflects the given filter alone and is not
  // merged with older entries.
  ClearEventFilter();
  RemoveAllAliasesForEvents();
  eventFilterEnabled = filter.enabled;
  // An odd element at the end has no partner and is left out.
  for (CORBA::ULong i = 0; i + 1 < filter.aliasToEventName.length(); i += 2)
    SetAliasForEvent(Text(filter.aliasToEventName, i), Text(filter.aliasToEventName, i + 1));
  SynchronizeEventToAlias();
  for (CORBA::ULong i = 0; i < filter.nameList.length(); ++i)
    eventNameFilter.insert(Text(filter.nameList, i));
  // The bound is written as i + 1 because the length is unsigned: length - 1 would wrap to a huge
  // value for an empty list. A length of 5 reads the pairs at 0 and 2 and stops.
  for (CORBA::ULong i = 0; i + 1 < filter.typeAndDomainList.length(); i += 2)
    eventTypeFilter.insert(
        EventType(Text(filter.typeAndDomainList, i), Text(filter.typeAndDomainList, i + 1)));
}

std::ostream &EventTransceiverSettings::DescribeAliasList(std::ostream &stream) const {
  bool first = true;
  for (const auto &pair : aliasToEvent) {
    if (!first)
      stream << " ";
    first = false;
    stream << "A:'" << pair.first << "'=E:'" << pair.second << "'";
  }
  return stream;
}

std::ostream &EventTransceiverSettings::DescribeEventFilter(std::ostream &stream) const {
  stream << "EventNames {";
  for (const auto &name : eventNameFilter)
    stream << " '" << name << "'";
  stream << " } EventTypes {";
  for (const auto &type : eventTypeFilter) {
    stream << " ";
    type.Describe(stream);
  }
  return stream << " }";
}

// The filter's contents appear only while filtering is on, and the link settings (check interval,
// queue limit, timeouts, maximum age) are not printed, so unequal settings can give the same text.
std::ostream &operator<<(std::ostream &stream, const EventTransceiverSettings &settings) {
  stream << "eventServiceName = '" << settings.eventServiceName << "'"
         << " eventServiceKind = '" << settings.eventServiceKind << "'"
         << " receiveEnable = " << (settings.receiveEnable ? 1 : 0) << " aliasList = { ";
  settings.DescribeAliasList(stream);
  stream << " }"
         << " eventFilterEnabled = " << (settings.EventFilterEnabled() ? 1 : 0);
  if (settings.EventFilterEnabled()) {
    stream << " eventFilter = { ";
    settings.DescribeEventFilter(stream);
    stream << " }";
  }
  stream << " displayReceivedEvents=" << (settings.DisplayReceivedEvents() ? "true" : "false")
         << " fullyDescribeReceivedEvents="
         << (settings.FullyDescribeReceivedEvents() ? "true" : "false") << " doNotDisplayList={";
  for (const auto &name : settings.DoNotDisplayList())
    stream << " '" << name << "'";
  return stream << " }";
}

void EventTransceiverSettings::Save(const std::string &path) const {
  TarvoFramework::SaveSettingsFile("EventTransceiverSettings", path, *this);
}

// The inverse alias map is not in the file; the class's load function rebuilds it from the alias
// pairs. For a file older than class version 3 that function leaves the link settings untouched.
void EventTransceiverSettings::Load(const std::string &path) {
  TarvoFramework::LoadSettingsFile("EventTransceiverSettings", path, *this);
}

} // namespace Tidings
} // namespace Brinewright
