#include "Tidings/transport/OnceMarks.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <random>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace Brinewright {
namespace Tidings {

namespace {

const char *const onceTag = "Tarvo-once";
// Marks remembered per publisher, and publishers remembered: a redelivery is of an event
// just sent, so a short memory finds it.
const std::size_t seenPerPublisher = 4096;
const std::size_t seenPublishersLimit = 256;

// Unique to this transceiver among all that ever ran: a restarted program starts its
// sequence again under another identity.
std::string NewPublisherIdentity() {
  std::random_device random;
  std::ostringstream text;
  text << getpid() << "-" << TarvoFramework::LowerHexText(random(), 8)
       << TarvoFramework::LowerHexText(random(), 8);
  return text.str();
}

} // namespace

OnceMarks::OnceMarks() : OnceMarks(NewPublisherIdentity()) {}

OnceMarks::OnceMarks(std::string identity) : identity(std::move(identity)) {}

bool OnceMarks::Read(const CORBA::Any &body, std::string &publisher, unsigned long long &sequence) {
  const char *text = nullptr;
  if (!(body >>= text) || !text)
    return false;
  std::istringstream fields(text);
  std::string tag;
  std::string rest;
  return fields >> tag >> publisher >> sequence && tag == onceTag && !(fields >> rest);
}

void OnceMarks::Mark(CosNotification::StructuredEvent &event) {
  CORBA::TypeCode_var type = event.remainder_of_body.type();
  std::string publisher;
  unsigned long long sequence = 0;
  if (type->kind() != CORBA::tk_null && type->kind() != CORBA::tk_void &&
      !Read(event.remainder_of_body, publisher, sequence))
    return;
  const std::string mark =
      std::string(onceTag) + " " + identity + " " + std::to_string(++published);
  event.remainder_of_body <<= mark.c_str();
}

bool OnceMarks::Redelivered(const CosNotification::StructuredEvent &event) {
  std::string publisher;
  unsigned long long sequence = 0;
  if (!Read(event.remainder_of_body, publisher, sequence))
    return false;
  std::lock_guard<std::mutex> guard(seenMutex);
  auto found = seenPublishers.find(publisher);
  if (found == seenPublishers.end()) {
    if (seenPublishers.size() >= seenPublishersLimit) {
      // The one heard from longest ago has most likely ended.
      auto oldest = seenPublishers.begin();
      for (auto it = seenPublishers.begin(); it != seenPublishers.end(); ++it)
        if (it->second.lastSeen < oldest->second.lastSeen)
          oldest = it;
      seenPublishers.erase(oldest);
    }
    found = seenPublishers.emplace(publisher, SeenPublisher()).first;
  }
  SeenPublisher &seen = found->second;
  seen.lastSeen = ++seenEvents;
  if (!seen.recent.insert(sequence).second)
    return true;
  if (seen.recent.size() > seenPerPublisher)
    seen.recent.erase(seen.recent.begin());
  return false;
}

} // namespace Tidings
} // namespace Brinewright
