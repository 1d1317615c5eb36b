#include "EventManager.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <omniORB4/omniORB.h>
#include <sys/time.h>

namespace Brinewright {
namespace Support {

using TarvoFramework::Logger;
using TarvoFramework::ThrowCORBAException;
using TarvoFramework::ThrowCORBAException2;

void EventManagerSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void EventManagerSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

bool EventManager::Filter::Admits(const CosNotification::StructuredEvent &event) const {
  if (!enabled)
    return true;
  const auto &fixed = event.header.fixed_header;
  if (names.count(std::string_view(fixed.event_name.in())))
    return true;
  const auto type = domainsByType.find(std::string_view(fixed.event_type.type_name.in()));
  return type != domainsByType.end() &&
         type->second.count(std::string_view(fixed.event_type.domain_name.in()));
}

std::size_t EventManager::Filter::TypeCount() const {
  std::size_t count = 0;
  for (const auto &type : domainsByType)
    count += type.second.size();
  return count;
}

void EventManager::Ring(const std::shared_ptr<Alarm> &first, Alarms rest) {
  if (!rest.empty()) {
    std::lock_guard<std::mutex> lock(first->mutex);
    if (first->asleep) {
      first->handOn.insert(first->handOn.end(), std::make_move_iterator(rest.begin()),
                           std::make_move_iterator(rest.end()));
      rest.clear();
    }
  }
  // Outside the lock, so that the woken thread does not block on it at once.
  first->wake.notify_one();
  Spread(std::move(rest)); // left when first's thread is awake already
}

void EventManager::Spread(Alarms alarms) {
  if (alarms.empty())
    return;
  const auto half = alarms.begin() + static_cast<std::ptrdiff_t>((alarms.size() + 1) / 2);
  Alarms second(std::make_move_iterator(half), std::make_move_iterator(alarms.end()));
  alarms.erase(half, alarms.end());
  Ring(alarms.front(),
       Alarms(std::make_move_iterator(alarms.begin() + 1), std::make_move_iterator(alarms.end())));
  if (!second.empty())
    Ring(second.front(), Alarms(std::make_move_iterator(second.begin() + 1),
                                std::make_move_iterator(second.end())));
}

EventManager::Subscriber::Subscriber(EventManager &owner, std::string ior_, std::string label_,
                                     CosNotifyComm::StructuredPushConsumer_ptr consumer)
    : ior(std::move(ior_)), label(std::move(label_)), owner_(owner),
      consumer_(CosNotifyComm::StructuredPushConsumer::_duplicate(consumer)),
      alarm_(std::make_shared<Alarm>()) {
  thread_ = std::thread(&Subscriber::Run, this);
}

EventManager::Subscriber::~Subscriber() {
  Stop();
  if (thread_.joinable())
    thread_.join();
}

void EventManager::Subscriber::Stop() {
  std::lock_guard<std::mutex> lock(alarm_->mutex);
  stop_ = true;
  alarm_->wake.notify_all();
}

bool EventManager::Subscriber::Enqueue(
    const std::shared_ptr<const CosNotification::StructuredEvent> &event) {
  std::lock_guard<std::mutex> lock(alarm_->mutex);
  if (stop_)
    return false;
  if (queue_.size() + delivering_ >= owner_.settings_.maxQueuedEvents) {
    if (dropped_++ % 1000 == 0)
      owner_.Log(Logger::LT_WARNING, "Subscriber " + label + " is not keeping up: " +
                                         std::to_string(dropped_) + " events dropped");
    return false;
  }
  queue_.push_back(event);
  if (!idle_)
    return false; // the delivery thread takes it with what it is pushing now
  idle_ = false;
  return true;
}

// Takes everything queued at once, so that a busy subscriber costs one lock and no wake-up
// per event; the interface has no batch push, and the subscriber must get its events in
// order, so they still go one call each, one at a time.
void EventManager::Subscriber::Run() {
  // The ORB would otherwise make and drop a thread record of its own on every push.
  omni_thread::ensure_self orbThread;
  unsigned failures = 0;
  Batch batch;
  Alarms handOn;
  while (Take(batch, handOn)) {
    // Before this thread's own push, so that the others do not wait for it.
    Spread(std::move(handOn));
    handOn.clear();
    if (!DeliverAll(batch, failures))
      break;
    batch.clear();
  }
  End();
}

bool EventManager::Subscriber::Take(Batch &batch, Alarms &handOn) {
  std::unique_lock<std::mutex> lock(alarm_->mutex);
  const auto ready = [this] { return stop_ || !queue_.empty() || !alarm_->handOn.empty(); };
  if (!ready()) {
    idle_ = alarm_->asleep = true;
    alarm_->wake.wait(lock, ready);
    idle_ = alarm_->asleep = false;
  }
  if (stop_)
    return false; // End wakes those handed on
  handOn.swap(alarm_->handOn);
  batch.swap(queue_);
  delivering_ = batch.size();
  return true;
}

bool EventManager::Subscriber::DeliverAll(const Batch &batch, unsigned &failures) {
  for (const auto &event : batch) {
    if (stop_)
      return true; // Take ends the thread
    if (!Deliver(*event, failures))
      return false;
    --delivering_;
  }
  return true;
}

void EventManager::Subscriber::End() {
  Alarms handOn;
  {
    std::lock_guard<std::mutex> lock(alarm_->mutex);
    handOn.swap(alarm_->handOn);
  }
  Spread(std::move(handOn));
  finished_ = true;
}

// False once the subscriber has been dropped for failing too often.
bool EventManager::Subscriber::Deliver(const CosNotification::StructuredEvent &event,
                                       unsigned &failures) {
  try {
    consumer_->push_structured_event(event);
    failures = 0;
    return true;
  } catch (CORBA::Exception &e) {
    return Failed(TarvoFramework::DecodeCORBAException(e), failures);
  } catch (const std::exception &e) {
    // Counted like a failed push, so that nothing ends the delivery thread unheard.
    return Failed(e.what(), failures);
  }
}

bool EventManager::Subscriber::Failed(const std::string &cause, unsigned &failures) {
  if (++failures < owner_.settings_.maxFailedPushes)
    return true;
  owner_.Drop(this, "Dropping subscriber " + label + " after " + std::to_string(failures) +
                        " failed pushes, the last: " + cause);
  return false;
}

EventManager::EventManager(CORBA::ORB_ptr orb, const EventManagerSettings &settings, Logger &logger)
    : orb_(CORBA::ORB::_duplicate(orb)), settings_(settings), logger_(logger) {}

EventManager::~EventManager() {
  Shutdown();
}

void EventManager::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger_);
  locked->Write(type, text.c_str());
}

CORBA::Double EventManager::Ping() {
  timeval tv{};
  if (gettimeofday(&tv, nullptr) != 0)
    return 0.0;
  return tv.tv_sec + tv.tv_usec / 1e6;
}

void EventManager::AddSubscriber(const char *subscriberIOR) {
  AddSubscriber2(subscriberIOR, "");
}

void EventManager::AddSubscriber2(const char *subscriberIOR, const char *subscriberName) {
  const std::string ior = subscriberIOR ? subscriberIOR : "";
  const std::string label = subscriberName ? subscriberName : "";
  CosNotifyComm::StructuredPushConsumer_var consumer;
  try {
    CORBA::Object_var object = orb_->string_to_object(ior.c_str());
    consumer = CosNotifyComm::StructuredPushConsumer::_unchecked_narrow(object.in());
  } catch (const CORBA::SystemException &) {
  }
  if (CORBA::is_nil(consumer))
    ThrowCORBAException2<Tarvo::BadParameter>("subscriberIOR", "Not an object reference");
  omniORB::setClientCallTimeout(consumer.in(), settings_.pushTimeoutMs);

  {
    std::lock_guard<std::mutex> lock(mutex_);
    ReapRetired();
    auto &slot = subscribers_[ior];
    if (slot)
      Retire(slot);
    slot = std::make_shared<Subscriber>(*this, ior, label, consumer.in());
  }
  Log(Logger::LT_INFO, "Subscriber added: " + label);
}

void EventManager::DeleteSubscriber(const char *subscriberIOR) {
  std::shared_ptr<Subscriber> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subscribers_.find(subscriberIOR ? subscriberIOR : "");
    if (it == subscribers_.end())
      ThrowCORBAException<Tarvo::UnknownSubscriber>("No such subscriber");
    ReapRetired();
    gone = it->second;
    Retire(gone);
    subscribers_.erase(it);
  }
  Log(Logger::LT_INFO, "Subscriber deleted: " + gone->label);
}

void EventManager::SetCustomFilter(const char *subscriberIOR,
                                   const Tarvo::EventManagerCustomFilter &filter) {
  Filter f;
  f.enabled = filter.enabled;
  for (CORBA::ULong i = 0; i < filter.nameList.length(); ++i)
    f.names.insert(filter.nameList[i].in());
  if (filter.typeAndDomainList.length() % 2 != 0)
    ThrowCORBAException2<Tarvo::BadParameter>("filter", "typeAndDomainList must hold pairs");
  for (CORBA::ULong i = 0; i + 1 < filter.typeAndDomainList.length(); i += 2)
    f.domainsByType[filter.typeAndDomainList[i].in()].insert(filter.typeAndDomainList[i + 1].in());

  std::string label;
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subscribers_.find(subscriberIOR ? subscriberIOR : "");
    if (it == subscribers_.end())
      ThrowCORBAException<Tarvo::UnknownSubscriber>("No such subscriber");
    changed = !(it->second->filter == f);
    it->second->filter = f;
    label = it->second->label;
  }
  // Subscribers set their filter again to check that they are still known.
  if (changed)
    Log(Logger::LT_INFO,
        "Custom filter set for " + label + ": enabled=" + std::to_string(f.enabled ? 1 : 0) +
            " names=" + std::to_string(f.names.size()) + " types=" + std::to_string(f.TypeCount()));
}

void EventManager::push_structured_event(const CosNotification::StructuredEvent &event) {
  // One copy, made only when a subscriber wants the event, and shared by all of them.
  std::shared_ptr<const CosNotification::StructuredEvent> copy;
  // One wake-up on the publisher's call, whatever the number of subscribers: the first
  // woken thread wakes the others before its own push.
  std::shared_ptr<Alarm> first;
  Alarms others;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &entry : subscribers_) {
      if (!entry.second->filter.Admits(event))
        continue;
      if (!copy)
        copy = std::make_shared<const CosNotification::StructuredEvent>(event);
      if (!entry.second->Enqueue(copy))
        continue;
      if (first)
        others.push_back(entry.second->GetAlarm());
      else
        first = entry.second->GetAlarm();
    }
  }
  if (first)
    Ring(first, std::move(others));
}

void EventManager::disconnect_structured_push_consumer() {
  Log(Logger::LT_INFO, "disconnect_structured_push_consumer was called");
}

void EventManager::offer_change(const CosNotification::EventTypeSeq &,
                                const CosNotification::EventTypeSeq &) {}

void EventManager::Drop(Subscriber *subscriber, const std::string &why) {
  Log(Logger::LT_WARNING, why);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = subscribers_.find(subscriber->ior);
  // It may have subscribed again in the meantime, as a new subscriber.
  if (it == subscribers_.end() || it->second.get() != subscriber)
    return;
  retired_.push_back(it->second);
  subscribers_.erase(it);
}

void EventManager::Retire(const std::shared_ptr<Subscriber> &subscriber) {
  // Its thread may be in the middle of a push: it is joined later, not here.
  subscriber->Stop();
  retired_.push_back(subscriber);
}

void EventManager::ReapRetired() {
  std::vector<std::shared_ptr<Subscriber>> keep;
  for (auto &s : retired_)
    if (!s->Finished())
      keep.push_back(s);
  retired_.swap(keep);
}

void EventManager::Shutdown() {
  std::map<std::string, std::shared_ptr<Subscriber>> all;
  std::vector<std::shared_ptr<Subscriber>> retired;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.swap(subscribers_);
    retired.swap(retired_);
  }
  for (auto &s : all)
    s.second->Stop();
  for (auto &s : retired)
    s->Stop();
}

std::size_t EventManager::SubscriberCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return subscribers_.size();
}

} // namespace Support
} // namespace Brinewright
