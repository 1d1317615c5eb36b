#pragma once

#include "EventManagerSettings.h"
#include "TarvoFramework/logging/Logger.h"

#include "all.hh"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Brinewright {
namespace Support {

// The event manager the programs rely on: subscribers register their receiver by
// IOR, may set a filter, and get every published event their filter admits. Each
// subscriber has its own queue and delivery thread, so a slow or dead subscriber
// never holds up a publisher or the other subscribers.
class EventManager {
public:
  EventManager(CORBA::ORB_ptr orb, const EventManagerSettings &settings,
               TarvoFramework::Logger &logger);
  ~EventManager();
  EventManager(const EventManager &) = delete;
  EventManager &operator=(const EventManager &) = delete;

  // IPingable
  CORBA::Double Ping();
  // IEventManager
  void AddSubscriber(const char *subscriberIOR);
  void AddSubscriber2(const char *subscriberIOR, const char *subscriberName);
  void DeleteSubscriber(const char *subscriberIOR);
  void SetCustomFilter(const char *subscriberIOR, const Tarvo::EventManagerCustomFilter &filter);
  // IEventReceiver: publishing
  void push_structured_event(const CosNotification::StructuredEvent &event);
  void disconnect_structured_push_consumer();
  void offer_change(const CosNotification::EventTypeSeq &added,
                    const CosNotification::EventTypeSeq &removed);

  // Stops every delivery thread; events still queued are dropped.
  void Shutdown();
  std::size_t SubscriberCount();

private:
  // Looked up with the event's own texts, for every event and subscriber: the transparent
  // comparisons make no string of them.
  struct Filter {
    using Names = std::set<std::string, std::less<>>;
    bool enabled = false;
    Names names;
    std::map<std::string, Names, std::less<>> domainsByType;
    bool Admits(const CosNotification::StructuredEvent &event) const;
    std::size_t TypeCount() const; // the (type, domain) pairs
    bool operator==(const Filter &other) const {
      return enabled == other.enabled && names == other.names &&
             domainsByType == other.domainsByType;
    }
  };

  // What a subscriber's delivery thread sleeps on, apart from the thread itself: whoever
  // wakes the thread holds this, never the subscriber, whose owner alone joins the thread.
  struct Alarm {
    std::mutex mutex; // guards the subscriber's queue as well
    std::condition_variable wake;
    // Others asleep with events waiting, for this thread to wake once it is up: the publisher
    // wakes one delivery thread per event, not one per subscriber.
    std::vector<std::shared_ptr<Alarm>> handOn;
    // The thread sleeps on wake: only then may it take on others, since it wakes them before
    // anything else, whereas a thread in a push could hold them up as long as its subscriber.
    bool asleep = false;
  };
  using Alarms = std::vector<std::shared_ptr<Alarm>>;
  // Wakes the thread of first and hands it the rest to wake in turn.
  static void Ring(const std::shared_ptr<Alarm> &first, Alarms rest);
  // Wakes the threads in two halves, each woken thread taking on the rest of its half.
  static void Spread(Alarms alarms);

  class Subscriber {
  public:
    Subscriber(EventManager &owner, std::string ior, std::string label,
               CosNotifyComm::StructuredPushConsumer_ptr consumer);
    ~Subscriber();
    // The event is shared by every subscriber it goes to; none changes it. True when the
    // delivery thread sleeps and the caller must ring its alarm.
    bool Enqueue(const std::shared_ptr<const CosNotification::StructuredEvent> &event);
    void Stop();
    bool Finished() const { return finished_; }
    const std::shared_ptr<Alarm> &GetAlarm() const { return alarm_; }

    const std::string ior;
    std::string label;
    Filter filter;

  private:
    using Batch = std::vector<std::shared_ptr<const CosNotification::StructuredEvent>>;

    void Run();
    // Waits for events, wake-ups to hand on or the stop; false on the stop.
    bool Take(Batch &batch, Alarms &handOn);
    // False once the subscriber has been dropped for failing too often.
    bool DeliverAll(const Batch &batch, unsigned &failures);
    bool Deliver(const CosNotification::StructuredEvent &event, unsigned &failures);
    bool Failed(const std::string &cause, unsigned &failures);
    // Wakes those handed on that Take left.
    void End();

    EventManager &owner_;
    CosNotifyComm::StructuredPushConsumer_var consumer_;
    const std::shared_ptr<Alarm> alarm_;
    // Swapped whole with the delivery thread's batch, so that both keep their storage.
    Batch queue_;
    // The delivery thread sleeps and nobody has rung for it yet: only then does a new event
    // need a wake-up.
    bool idle_ = false;
    // Taken from the queue by the delivery thread and not yet pushed: they count
    // against the queue limit as well.
    std::atomic<std::size_t> delivering_{0};
    std::atomic<bool> stop_{false}; // set under the alarm's mutex, read without it while delivering
    std::atomic<bool> finished_{false};
    unsigned long dropped_ = 0;
    std::thread thread_;
  };

  void Drop(Subscriber *subscriber, const std::string &why);
  void Retire(const std::shared_ptr<Subscriber> &subscriber);
  void ReapRetired();
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  CORBA::ORB_var orb_;
  const EventManagerSettings settings_;
  TarvoFramework::Logger &logger_;

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Subscriber>> subscribers_;
  // Dropped subscribers whose delivery thread may still be running; joined later,
  // never by their own thread.
  std::vector<std::shared_ptr<Subscriber>> retired_;
};

} // namespace Support
} // namespace Brinewright
