#include "TarvoTesting/EventManagerFixture.h"

#include "EventManagerSettings.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <omniORB4/Naming.hh>
#include <stdexcept>
#include <unistd.h>

namespace Brinewright::Testing {

namespace T = Brinewright::Tarvo;

namespace {

CORBA::Object_ptr ResolveIn(CORBA::Object_ptr context, const std::string &name,
                            const std::string &kind) {
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(context);
  if (CORBA::is_nil(root))
    throw std::runtime_error("ResolveName: no naming context to resolve " + name + " in");
  CosNaming::Name n;
  n.length(1);
  n[0].id = name.c_str();
  n[0].kind = kind.c_str();
  return root->resolve(n);
}

} // namespace

CORBA::Object_ptr ResolveName(CORBA::ORB_ptr orb, const std::string &name,
                              const std::string &kind) {
  CORBA::Object_var ns = orb->resolve_initial_references("NameService");
  return ResolveIn(ns.in(), name, kind);
}

CORBA::Object_ptr ResolveName(CORBA::ORB_ptr orb, const NamingService &naming,
                              const std::string &name, const std::string &kind) {
  CORBA::Object_var ns = orb->string_to_object(naming.Corbaname().c_str());
  return ResolveIn(ns.in(), name, kind);
}

void DestroyProcessOrb() {
  ArgV none({});
  CORBA::ORB_var orb = CORBA::ORB_init(none.argc(), none.argv());
  orb->destroy();
}

namespace {

// An empty settings file, which the stand-in fills with its defaults, or one with the push
// time-out given.
const std::string &WithSettings(const std::string &dir, unsigned pushTimeoutMs) {
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/EventManager-config.xml";
  if (pushTimeoutMs) {
    Support::EventManagerSettings settings;
    settings.pushTimeoutMs = pushTimeoutMs;
    settings.Save(file);
  } else {
    std::ofstream(file).close();
  }
  return dir;
}

} // namespace

EventManagerProcess::EventManagerProcess(const NamingService &naming, const std::string &dir,
                                         unsigned pushTimeoutMs)
    : ServingProcess("EventManagerProcess: the stand-in", naming, WithSettings(dir, pushTimeoutMs),
                     {BuiltProgram("EventManager")}, "EventManager.log", Name(), Kind(),
                     [](CORBA::Object_ptr object) {
                       // The name may still hold a killed stand-in, which narrows but is gone.
                       T::IEventManager_var manager = T::IEventManager::_narrow(object);
                       return !CORBA::is_nil(manager) && !manager->_non_existent();
                     }) {}

struct EventRecorder::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CosNotification::StructuredEvent> events;
  std::function<void(const CosNotification::StructuredEvent &)> onPush;
};

namespace {

// Reference counted: the POA deletes it after deactivation, when no call runs in it.
class RecorderServant : public POA_Brinewright::Tarvo::IEventReceiver {
public:
  explicit RecorderServant(std::shared_ptr<EventRecorder::State> state)
      : state_(std::move(state)) {}
  void push_structured_event(const CosNotification::StructuredEvent &event) override {
    if (state_->onPush)
      state_->onPush(event);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->events.push_back(event);
    state_->changed.notify_all();
  }
  void disconnect_structured_push_consumer() override {}
  void offer_change(const CosNotification::EventTypeSeq &,
                    const CosNotification::EventTypeSeq &) override {}

private:
  std::shared_ptr<EventRecorder::State> state_;
};

PortableServer::POA_ptr RootPOA(CORBA::ORB_ptr orb) {
  CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
  return PortableServer::POA::_narrow(poaObject.in());
}

} // namespace

EventRecorder::EventRecorder(CORBA::ORB_ptr orb, const std::string &label, const std::string &name,
                             const std::string &kind)
    : orb_(CORBA::ORB::_duplicate(orb)), state_(std::make_shared<State>()) {
  PortableServer::POA_var poa = RootPOA(orb_.in());
  PortableServer::POAManager_var poaManager = poa->the_POAManager();
  poaManager->activate();
  auto *servant = new RecorderServant(state_);
  id_ = poa->activate_object(servant);
  servant->_remove_ref(); // the POA holds it now
  CORBA::Object_var self = poa->id_to_reference(id_.in());
  CORBA::String_var text = orb_->object_to_string(self.in());
  ior_ = text.in();

  CORBA::Object_var object = ResolveName(orb_.in(), name, kind);
  manager_ = T::IEventManager::_narrow(object.in());
  if (CORBA::is_nil(manager_))
    throw std::runtime_error("EventRecorder: no event manager under " + name);
  manager_->AddSubscriber2(ior_.c_str(), (label + "-" + std::to_string(getpid())).c_str());
  subscribed_ = true;
}

EventRecorder::~EventRecorder() {
  try {
    Unsubscribe();
  } catch (const CORBA::Exception &) {
    // The event manager may already be gone at the end of a test.
  }
  try {
    PortableServer::POA_var poa = RootPOA(orb_.in());
    poa->deactivate_object(id_.in());
  } catch (const CORBA::Exception &) {
  }
}

void EventRecorder::OnPush(std::function<void(const CosNotification::StructuredEvent &)> hook) {
  state_->onPush = std::move(hook);
}

void EventRecorder::SetFilter(const T::EventManagerCustomFilter &filter) {
  manager_->SetCustomFilter(ior_.c_str(), filter);
}

void EventRecorder::Unsubscribe() {
  if (!subscribed_)
    return;
  subscribed_ = false;
  manager_->DeleteSubscriber(ior_.c_str());
}

std::vector<CosNotification::StructuredEvent> EventRecorder::Events() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->events;
}

std::size_t EventRecorder::Count() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->events.size();
}

bool EventRecorder::WaitFor(
    const std::function<bool(const std::vector<CosNotification::StructuredEvent> &)> &condition,
    int timeoutMs) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return condition(state_->events); });
}

bool EventRecorder::WaitForCount(std::size_t count, int timeoutMs) {
  return WaitFor([count](const auto &events) { return events.size() >= count; }, timeoutMs);
}

std::vector<CosNotification::StructuredEvent>
EventsNamed(const std::vector<CosNotification::StructuredEvent> &events, const std::string &name) {
  std::vector<CosNotification::StructuredEvent> found;
  for (const auto &e : events)
    if (name == e.header.fixed_header.event_name.in())
      found.push_back(e);
  return found;
}

bool HasEvent(const std::vector<CosNotification::StructuredEvent> &events,
              const std::string &name) {
  for (const auto &e : events)
    if (name == e.header.fixed_header.event_name.in())
      return true;
  return false;
}

CosNotification::StructuredEvent MakeEvent(const std::string &name, const std::string &type,
                                           const std::string &domain) {
  CosNotification::StructuredEvent event;
  event.header.fixed_header.event_name = name.c_str();
  event.header.fixed_header.event_type.type_name = type.c_str();
  event.header.fixed_header.event_type.domain_name = domain.c_str();
  event.remainder_of_body <<= CORBA::Long(0);
  return event;
}

} // namespace Brinewright::Testing
