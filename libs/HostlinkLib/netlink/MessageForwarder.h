#pragma once

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/WaitableThreadSafeQueue.h"
#include "TarvoFramework/logging/DropEpisode.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/noncopyable.hpp>

#include <atomic>
#include <memory>
#include <thread>

namespace Brinewright {
namespace Hostlink {

class Vx9NetInterface;

// Carries level-2 packets to shore through the vehicle, one at a time and strictly in the
// order they were pushed. While the vehicle cannot be reached the packets wait; a refused
// packet is retried after a pause (a new packet, a change of communication or the stop ends
// the pause early) until the service has refused it maxAttempts times, so that one packet the
// service never takes cannot hold back everything behind it for ever. The pending queue keeps
// at most maxPending packets: a vehicle that stays away must not cost memory without end, so
// the oldest goes first, counted and told once per episode.
class MessageForwarder : private boost::noncopyable {
public:
  struct Item {
    unsigned short sourceAddress = 0;
    std::shared_ptr<const TarvoFramework::ByteArray> message;
  };

  static constexpr unsigned defaultRetryPauseMs = 15000;
  // Hours of alarm and telemetry reports at their usual rates, under a megabyte of the
  // largest level-2 packets.
  static constexpr unsigned maxPending = 1000;

  // maxAttempts 0: a refused packet is retried without limit.
  MessageForwarder(Vx9NetInterface &network, TarvoFramework::Logger &logger, unsigned maxAttempts);
  ~MessageForwarder();

  // Starts the forwarder thread; it holds packets until communication is reported.
  void Initialize();
  // Never blocks beyond the queue's lock; a full queue drops its oldest packet first.
  void PushPendingMessage(unsigned short sourceAddress,
                          std::shared_ptr<const TarvoFramework::ByteArray> message);
  void SetCommunicating(bool communicating);
  // Stops and joins the thread; packets not yet sent are given up. Only the first call acts.
  void Shutdown();

  // Test seam: the pause after a refusal, set before Initialize.
  void SetRetryPauseMs(unsigned milliseconds) { retryPauseMs = milliseconds; }

private:
  void Background();
  // Sends the current item; true when it is done with (sent or given up).
  bool SendCurrent();
  bool NextItem();

  Vx9NetInterface &network;
  TarvoFramework::Logger &logger;
  const unsigned maxAttempts;
  unsigned retryPauseMs = defaultRetryPauseMs;

  TarvoFramework::Semaphore wakeUp{0, false};
  std::atomic<bool> communicating{false};
  std::atomic<bool> stopRequested{false};
  TarvoFramework::WaitableThreadSafeQueue<Item> pending{0};
  // Under pending's lock: ended when the forwarder thread finds the queue empty.
  TarvoFramework::DropEpisode drops{"MessageForwarder's pending queue", maxPending, "messages"};
  // Owned by the forwarder thread.
  Item current;
  bool haveCurrent = false;
  unsigned attempts = 0;
  std::thread thread;
};

} // namespace Hostlink
} // namespace Brinewright
