#pragma once

#include "all.hh"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Brinewright {
namespace Tidings {

// The marks that let a receiver route an event once however often the event manager
// delivers it: each event a transceiver publishes carries "Tarvo-once <publisher>
// <sequence>" in its otherwise unused body, the publisher unique to the transceiver's run.
// Receivers that do not know the mark ignore the body, as they do any other. Thread-safe:
// publishers mark and receiving ORB threads check at once.
class OnceMarks {
public:
  // A publisher identity unique among all transceivers that ever ran.
  OnceMarks();
  explicit OnceMarks(std::string identity);
  OnceMarks(const OnceMarks &) = delete;
  OnceMarks &operator=(const OnceMarks &) = delete;

  // Gives an outgoing event this publisher's next mark. An event whose body carries anything
  // else (a peer's) is left as it is; a relayed event of another transceiver is ours to
  // deliver now and is marked again.
  void Mark(CosNotification::StructuredEvent &event);
  // True when the event carries a mark seen already; records it otherwise.
  bool Redelivered(const CosNotification::StructuredEvent &event);

  const std::string &Identity() const { return identity; }

  // Sequences remembered below the highest of each publisher: a redelivery is of an event
  // just sent, and one publisher's events arrive in order, give or take the ORB threads that
  // route them side by side.
  static constexpr unsigned windowBits = 256;
  // Publishers remembered at most; one not heard from for quietLimit is forgotten when
  // another arrives.
  static constexpr std::size_t publishersLimit = 256;
  static constexpr std::chrono::hours quietLimit{1};
  std::size_t PublishersRemembered();

  // The mark's publisher and sequence; false for a body without one.
  static bool Read(const CORBA::Any &body, std::string &publisher, unsigned long long &sequence);

private:
  const std::string identity;
  std::atomic<unsigned long long> published{0};

  typedef std::chrono::steady_clock Clock;
  // A publisher's high-water mark and the window below it: bit i of the window stands for
  // the sequence highest - i.
  struct SeenPublisher {
    unsigned long long highest = 0;
    std::array<std::uint64_t, windowBits / 64> window{};
    Clock::time_point lastHeard{};
  };
  // With the mutex held: the publisher's entry, made (after forgetting the quiet ones, or
  // else the one heard from longest ago, at the limit) when it is new.
  SeenPublisher &Publisher(const std::string &publisher, Clock::time_point now);
  // With the mutex held: true when the sequence was seen already; records it otherwise.
  static bool SeenBefore(SeenPublisher &seen, unsigned long long sequence);

  // Guards what follows.
  std::mutex seenMutex;
  std::map<std::string, SeenPublisher> seenPublishers;
};

} // namespace Tidings
} // namespace Brinewright
