#pragma once

#include "all.hh"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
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

  // The mark's publisher and sequence; false for a body without one.
  static bool Read(const CORBA::Any &body, std::string &publisher, unsigned long long &sequence);

private:
  const std::string identity;
  std::atomic<unsigned long long> published{0};

  struct SeenPublisher {
    std::set<unsigned long long> recent;
    unsigned long long lastSeen = 0;
  };
  // Guards what follows.
  std::mutex seenMutex;
  std::map<std::string, SeenPublisher> seenPublishers;
  unsigned long long seenEvents = 0;
};

} // namespace Tidings
} // namespace Brinewright
