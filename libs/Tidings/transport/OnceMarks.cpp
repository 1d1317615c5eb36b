/*
 * Writes a publisher and running number into outgoing events and parses them back on receipt to
 * tell a repeat from a first delivery. Mark takes its number from an atomic counter and needs no
 * lock. Redelivered parses before locking, then looks up the publisher's entry and tests its bit
 * window under seenMutex. An event without a readable mark is reported as new, so it is routed
 * each time it comes.
 */
#include "Tidings/transport/OnceMarks.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <iterator>
#include <random>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace Brinewright {
namespace Tidings {

namespace {

const char *const onceTag = "Tarvo-once";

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
  // Exactly three fields count: for "Tarvo-once a 5x" the number reads as 5, but the leftover "x"
  // makes the body foreign. The output arguments may have been written even when the result is
  // false.
  return fields >> tag >> publisher >> sequence && tag == onceTag && !(fields >> rest);
}

void OnceMarks::Mark(CosNotification::StructuredEvent &event) {
  CORBA::TypeCode_var type = event.remainder_of_body.type();
  std::string publisher;
  unsigned long long sequence = 0;
  if (type->kind() != CORBA::tk_null && type->kind() != CORBA::tk_void &&
      !Read(event.remainder_of_body, publisher, sequence))
    return;
  // Counting before use makes the first number 1, above the 0 a fresh SeenPublisher starts from.
  const std::string mark =
      std::string(onceTag) + " " + identity + " " + std::to_string(++published);
  event.remainder_of_body <<= mark.c_str();
}

bool OnceMarks::Redelivered(const CosNotification::StructuredEvent &event) {
  std::string publisher;
  unsigned long long sequence = 0;
  if (!Read(event.remainder_of_body, publisher, sequence))
    return false;
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> guard(seenMutex);
  // The reference points into the map, so it is used only while the lock is held.
  SeenPublisher &seen = Publisher(publisher, now);
  seen.lastHeard = now;
  return SeenBefore(seen, sequence);
}

std::size_t OnceMarks::PublishersRemembered() {
  std::lock_guard<std::mutex> guard(seenMutex);
  return seenPublishers.size();
}

OnceMarks::SeenPublisher &OnceMarks::Publisher(const std::string &publisher,
                                               Clock::time_point now) {
  const auto found = seenPublishers.find(publisher);
  if (found != seenPublishers.end())
    return found->second;
  // A restarted program publishes under a new identity: its old one has gone quiet.
  for (auto it = seenPublishers.begin(); it != seenPublishers.end();)
    it = now - it->second.lastHeard > quietLimit ? seenPublishers.erase(it) : std::next(it);
  // Reached when dropping the quiet ones freed no room. The scan is linear, but runs only for a
  // new publisher at the limit.
  if (seenPublishers.size() >= publishersLimit) {
    auto oldest = seenPublishers.begin();
    for (auto it = seenPublishers.begin(); it != seenPublishers.end(); ++it)
      if (it->second.lastHeard < oldest->second.lastHeard)
        oldest = it;
    seenPublishers.erase(oldest);
  }
  return seenPublishers[publisher];
}

bool OnceMarks::SeenBefore(SeenPublisher &seen, unsigned long long sequence) {
  auto &window = seen.window;
  if (sequence > seen.highest) {
    // Slides the window up: bit i moves to bit i + shift.
    const unsigned long long shift = sequence - seen.highest;
    // Nothing of the old window would remain, and the shift may be too large for the word
    // arithmetic below.
    if (shift >= windowBits) {
      window.fill(0);
    } else {
      const unsigned words = static_cast<unsigned>(shift / 64);
      const unsigned bits = static_cast<unsigned>(shift % 64);
      // Goes from the top word down, so each source word is read before it is overwritten. A shift
      // of 70 gives words 1 and bits 6: word 2 becomes word 1 << 6 joined with word 0 >> 58.
      for (std::size_t i = window.size(); i-- > 0;) {
        std::uint64_t moved = i >= words ? window[i - words] << bits : 0;
        // With bits at 0 the right shift would be by 64, which is undefined for a 64-bit value.
        if (bits && i >= words + 1)
          moved |= window[i - words - 1] >> (64 - bits);
        window[i] = moved;
      }
    }
    window[0] |= 1;
    seen.highest = sequence;
    return false;
  }
  const unsigned long long below = seen.highest - sequence;
  // Older than the window: one publisher's events arrive in order, so this is one sent
  // again long after it was routed.
  if (below >= windowBits)
    return true;
  // With highest 300 and sequence 170, below is 130: word 2, bit 2.
  const std::uint64_t bit = std::uint64_t(1) << (below % 64);
  std::uint64_t &word = window[below / 64];
  if (word & bit)
    return true;
  word |= bit;
  return false;
}

} // namespace Tidings
} // namespace Brinewright
