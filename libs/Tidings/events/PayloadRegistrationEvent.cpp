/*
 * Keeps the six items of a payload description as separate event properties and rebuilds a
 * description from them. Set copies a PayloadDescription in through the public setters, which go
 * through SetText or SetID; Get reads it back through the matching getters, which go through
 * GetText or GetID. Those two readers put a default in place of an absent property, so Get and
 * Describe also work on an event that holds only some of the items.
 */
#include "Tidings/events/PayloadRegistrationEvent.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>
#include <stdexcept>

namespace Brinewright {
namespace Tidings {

using TarvoFramework::PayloadDescription;

// Setters and getters meet only through these keys. An event stored under a different key text
// reads here as if the item were absent.
const std::string PayloadRegistrationEvent::boardIDTag = "PyldReg-BoardID";
const std::string PayloadRegistrationEvent::taskIDTag = "PyldReg-TaskID";
const std::string PayloadRegistrationEvent::descriptionTag = "PyldReg-Description";
const std::string PayloadRegistrationEvent::descriptiveJSONTag = "PyldReg-DescriptiveJSON";
const std::string PayloadRegistrationEvent::iorTag = "PyldReg-IOR";
const std::string PayloadRegistrationEvent::readableNameTag = "PyldReg-ReadableName";

namespace {

// Texts longer than 23 characters show their first and last 20 around "...".
std::string ShortenedJSON(const std::string &text) {
  const std::string::size_type kept = 20;
  // Past this return the text has at least 24 characters, so size() - kept below cannot wrap
  // around.
  if (text.size() <= 23)
    return text;
  // A text of 100 characters becomes 20 + 3 + 20 = 43: characters 0 to 19, the dots, then 80 to
  // 99.
  return text.substr(0, kept) + "..." + text.substr(text.size() - kept);
}

} // namespace

// *this has this class's static type here, so a subclass needs its own override.
boost::shared_ptr<IEventBase> PayloadRegistrationEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void PayloadRegistrationEvent::SetText(const std::string &tag, const std::string &text) {
  EventPropertyValue value(objectBroker);
  value.SetString(text);
  SetProperty(tag, value);
}

// An item stored as an empty text and one never stored look the same to the caller.
std::string PayloadRegistrationEvent::GetText(const std::string &tag) const {
  return ContainsProperty(tag) ? GetProperty(tag).GetString() : std::string();
}

// IDs are stored as UInt8, the type GetID asks for; the two must change together.
void PayloadRegistrationEvent::SetID(const std::string &tag, unsigned char id) {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(id);
  SetProperty(tag, value);
}

// UnsetID doubles as the mark for absence, so a stored UnsetID cannot be told from a missing ID.
unsigned char PayloadRegistrationEvent::GetID(const std::string &tag) const {
  return ContainsProperty(tag) ? GetProperty(tag).GetUInt8() : PayloadDescription::UnsetID;
}

void PayloadRegistrationEvent::SetBoardID(unsigned char id) {
  SetID(boardIDTag, id);
}
void PayloadRegistrationEvent::SetTaskID(unsigned char id) {
  SetID(taskIDTag, id);
}
void PayloadRegistrationEvent::SetDescription(const std::string &text) {
  SetText(descriptionTag, text);
}
void PayloadRegistrationEvent::SetDescriptiveJSON(const std::string &text) {
  SetText(descriptiveJSONTag, text);
}
void PayloadRegistrationEvent::SetIOR(const std::string &text) {
  SetText(iorTag, text);
}
void PayloadRegistrationEvent::SetReadableName(const std::string &text) {
  SetText(readableNameTag, text);
}

unsigned char PayloadRegistrationEvent::GetBoardID() const {
  return GetID(boardIDTag);
}
unsigned char PayloadRegistrationEvent::GetTaskID() const {
  return GetID(taskIDTag);
}
std::string PayloadRegistrationEvent::GetDescription() const {
  return GetText(descriptionTag);
}
std::string PayloadRegistrationEvent::GetDescriptiveJSON() const {
  return GetText(descriptiveJSONTag);
}
std::string PayloadRegistrationEvent::GetIOR() const {
  return GetText(iorTag);
}
std::string PayloadRegistrationEvent::GetReadableName() const {
  return GetText(readableNameTag);
}

void PayloadRegistrationEvent::Set(const boost::shared_ptr<PayloadDescription> &description) {
  // Checked before the first store, so an empty pointer leaves the event as it was.
  if (!description)
    throw std::invalid_argument("PayloadRegistrationEvent::Set: no payload description given");
  // Each item is stored even when unset or empty, so an event used again keeps nothing of an
  // earlier description.
  SetBoardID(description->GetBoardID());
  SetTaskID(description->GetTaskID());
  SetIOR(description->GetIOR());
  SetDescription(description->GetDescription());
  SetDescriptiveJSON(description->GetDescriptiveJSON());
  SetReadableName(description->GetReadableName());
}

// Goes through the getters, so absent IDs arrive as UnsetID and absent texts as empty ones.
boost::shared_ptr<PayloadDescription> PayloadRegistrationEvent::Get() const {
  auto description = boost::make_shared<PayloadDescription>();
  description->SetBoardID(GetBoardID());
  description->SetTaskID(GetTaskID());
  description->SetIOR(GetIOR());
  description->SetDescription(GetDescription());
  description->SetDescriptiveJSON(GetDescriptiveJSON());
  description->SetReadableName(GetReadableName());
  return description;
}

std::ostream &PayloadRegistrationEvent::Describe(std::ostream &stream) const {
  EventBase::Describe(stream);
  // The JSON is shortened before it is escaped, so the cut counts raw characters and cannot split
  // an escape sequence.
  return stream << " boardID=0x" << TarvoFramework::ultos(GetBoardID(), 16, 2) << " taskID=0x"
                << TarvoFramework::ultos(GetTaskID(), 16, 2) << " ior='" << GetIOR() << "'"
                << " description='" << GetDescription() << "'"
                << " descriptiveJSON='"
                << TarvoFramework::EscapeStr(ShortenedJSON(GetDescriptiveJSON())) << "'"
                << " readableName='" << GetReadableName() << "'";
}

} // namespace Tidings
} // namespace Brinewright
