/*
 * Stores a snapshot of modem state and counters as event properties, reads the items back and
 * prints them. Init writes the whole set in one call, and each getter reads one item with the type
 * Init gave it. The getters are strict and let a failed read reach the caller, while Describe
 * sends each item through DoStream, which turns a failed read into a mark. The small streamer
 * types tell DoStream how to read and print one kind of value.
 */
#include "Tidings/events/SBDStatisticsEvent.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <sstream>

namespace Brinewright {
namespace Tidings {

// Init, the getters and Describe all use these keys, so a new item needs a tag here and a place in
// each of the three.
const std::string SBDStatisticsEvent::communicatingTag = "SBDStatisticsEvent_Communicating";
const std::string SBDStatisticsEvent::networkOKTag = "SBDStatisticsEvent_NetworkOK";
const std::string SBDStatisticsEvent::accessOKTag = "SBDStatisticsEvent_AccessOK";
const std::string SBDStatisticsEvent::modelTag = "SBDStatisticsEvent_Model";
const std::string SBDStatisticsEvent::serialNumTag = "SBDStatisticsEvent_SerialNum";
const std::string SBDStatisticsEvent::simNumTag = "SBDStatisticsEvent_SimNum";
const std::string SBDStatisticsEvent::numSentTag = "SBDStatisticsEvent_NumSent";
const std::string SBDStatisticsEvent::numReceivedTag = "SBDStatisticsEvent_NumReceived";
const std::string SBDStatisticsEvent::numSessionsTag = "SBDStatisticsEvent_NumSessions";
const std::string SBDStatisticsEvent::numSessionsOKTag = "SBDStatisticsEvent_NumSessionsOK";
const std::string SBDStatisticsEvent::reliableTag = "SBDStatisticsEvent_Reliable";

namespace {

// The streamers share the static Write signature that DoStream calls. Each picks the typed read
// for its items, so the choice in Describe must match the type stored by Init.
struct BooleanStreamer {
  static void Write(std::ostream &stream, const EventPropertyValue &value) {
    stream << TarvoFramework::BooleanToString(value.GetBoolean());
  }
};

// The quotes make an empty text visible: an empty model prints as model=''.
struct StringStreamer {
  static void Write(std::ostream &stream, const EventPropertyValue &value) {
    stream << "'" << value.GetString() << "'";
  }
};

// Fits the four counters, which Init stores with SetUInt32.
struct UnsignedStreamer {
  static void Write(std::ostream &stream, const EventPropertyValue &value) {
    stream << value.GetUInt32();
  }
};

} // namespace

// The template is defined in this source file and instantiated by the calls in Describe; code in
// another source file could not instantiate it from the declaration alone.
template <class Streamer>
void SBDStatisticsEvent::DoStream(std::ostream &stream, const std::string &tag,
                                  const char *label) const {
  stream << ' ' << label << '=';
  // A statistics snapshot from outside may lack items or carry odd types; the
  // description shows what it can and marks the rest.
  std::ostringstream value;
  try {
    if (ContainsProperty(tag)) {
      Streamer::Write(value, GetProperty(tag));
      stream << value.str();
      return;
    }
  } catch (const std::exception &) {
  } catch (const CORBA::Exception &) {
  }
  // Reached when the property is absent and after either handler. CORBA exceptions have a base
  // class of their own, hence the two handlers; both are empty because the mark is the whole
  // report.
  stream << "???";
}

// A derived event needs its own override, because the copy is requested for this class's type.
boost::shared_ptr<IEventBase> SBDStatisticsEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

// Arguments of the same type stand side by side, so two swapped counters or flags would compile
// without a complaint. Check calls against the order here.
void SBDStatisticsEvent::Init(bool communicating, bool networkOK, bool accessOK,
                              const std::string &model, const std::string &serialNum,
                              const std::string &simNum, std::uint32_t numSent,
                              std::uint32_t numReceived, std::uint32_t numSessions,
                              std::uint32_t numSessionsOK, bool reliable) {
  // One value object is refilled for each item, so each Set call has to stay directly before the
  // SetProperty that stores it. The items go in one by one: if a store throws, those already
  // written stay.
  EventPropertyValue value(objectBroker);
  value.SetBoolean(communicating);
  SetProperty(communicatingTag, value);
  value.SetBoolean(networkOK);
  SetProperty(networkOKTag, value);
  value.SetBoolean(accessOK);
  SetProperty(accessOKTag, value);
  value.SetString(model);
  SetProperty(modelTag, value);
  value.SetString(serialNum);
  SetProperty(serialNumTag, value);
  value.SetString(simNum);
  SetProperty(simNumTag, value);
  value.SetUInt32(numSent);
  SetProperty(numSentTag, value);
  value.SetUInt32(numReceived);
  SetProperty(numReceivedTag, value);
  value.SetUInt32(numSessions);
  SetProperty(numSessionsTag, value);
  value.SetUInt32(numSessionsOK);
  SetProperty(numSessionsOKTag, value);
  value.SetBoolean(reliable);
  SetProperty(reliableTag, value);
}

// Unlike DoStream, the getters catch nothing. Code that reads snapshots from outside must be ready
// for an absent item.
bool SBDStatisticsEvent::GetCommunicating() const {
  return GetProperty(communicatingTag).GetBoolean();
}
bool SBDStatisticsEvent::GetNetworkOK() const {
  return GetProperty(networkOKTag).GetBoolean();
}
bool SBDStatisticsEvent::GetAccessOK() const {
  return GetProperty(accessOKTag).GetBoolean();
}
std::string SBDStatisticsEvent::GetModel() const {
  return GetProperty(modelTag).GetString();
}
std::string SBDStatisticsEvent::GetSerialNum() const {
  return GetProperty(serialNumTag).GetString();
}
std::string SBDStatisticsEvent::GetSimNum() const {
  return GetProperty(simNumTag).GetString();
}
std::uint32_t SBDStatisticsEvent::GetNumSent() const {
  return GetProperty(numSentTag).GetUInt32();
}
std::uint32_t SBDStatisticsEvent::GetNumReceived() const {
  return GetProperty(numReceivedTag).GetUInt32();
}
std::uint32_t SBDStatisticsEvent::GetNumSessions() const {
  return GetProperty(numSessionsTag).GetUInt32();
}
// Reads the item that Init calls numSessionsOK and Describe prints under that label.
std::uint32_t SBDStatisticsEvent::GetNumSessionsSuccessful() const {
  return GetProperty(numSessionsOKTag).GetUInt32();
}
bool SBDStatisticsEvent::GetReliable() const {
  return GetProperty(reliableTag).GetBoolean();
}

std::ostream &SBDStatisticsEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  // The label is what appears in the text, while the tag finds the property. The order of these
  // calls is the order of the output.
  DoStream<BooleanStreamer>(stream, communicatingTag, "communicating");
  DoStream<BooleanStreamer>(stream, networkOKTag, "networkOK");
  DoStream<BooleanStreamer>(stream, accessOKTag, "accessOK");
  DoStream<StringStreamer>(stream, modelTag, "model");
  DoStream<StringStreamer>(stream, serialNumTag, "serialNum");
  DoStream<StringStreamer>(stream, simNumTag, "simNum");
  DoStream<UnsignedStreamer>(stream, numSentTag, "numSent");
  DoStream<UnsignedStreamer>(stream, numReceivedTag, "numReceived");
  DoStream<UnsignedStreamer>(stream, numSessionsTag, "numSessions");
  DoStream<UnsignedStreamer>(stream, numSessionsOKTag, "numSessionsOK");
  DoStream<BooleanStreamer>(stream, reliableTag, "reliable");
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
