#pragma once

#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/ServingProcess.h"

#include "all.hh"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Testing {

// The event manager stand-in, started with its default settings in dir and
// registered in the given naming service as {"EventManager", ""}.
class EventManagerProcess : public ServingProcess {
public:
  // With pushTimeoutMs set, the stand-in gives up a push to a subscriber after that many
  // milliseconds instead of its default.
  EventManagerProcess(const NamingService &naming, const std::string &dir,
                      unsigned pushTimeoutMs = 0);
  static const char *Name() { return "EventManager"; }
  static const char *Kind() { return ""; }
};

// A subscriber that records every event the event manager pushes to it. It uses
// the process's ORB (initialised with the naming service's arguments).
class EventRecorder {
public:
  // Subscribes at the event manager named {name, kind} with the given label.
  EventRecorder(CORBA::ORB_ptr orb, const std::string &label = "recorder",
                const std::string &name = "EventManager", const std::string &kind = "");
  ~EventRecorder();
  EventRecorder(const EventRecorder &) = delete;
  EventRecorder &operator=(const EventRecorder &) = delete;

  void SetFilter(const Brinewright::Tarvo::EventManagerCustomFilter &filter);
  void Unsubscribe();
  const std::string &Ior() const { return ior_; }

  std::vector<CosNotification::StructuredEvent> Events();
  std::size_t Count();
  // Waits until the condition holds over the events received so far.
  bool WaitFor(const std::function<bool(const std::vector<CosNotification::StructuredEvent> &)> &,
               int timeoutMs = 10000);
  bool WaitForCount(std::size_t count, int timeoutMs = 10000);

  // Optional: runs inside every push before it is recorded (to block, for example).
  // Set it before events arrive.
  void OnPush(std::function<void(const CosNotification::StructuredEvent &)> hook);

  struct State;

private:
  CORBA::ORB_var orb_;
  Brinewright::Tarvo::IEventManager_var manager_;
  PortableServer::ObjectId_var id_;
  std::string ior_;
  bool subscribed_ = false;
  // Shared with the servant, which the POA deletes once no call is running in it.
  std::shared_ptr<State> state_;
};

// Resolves {name, kind} in the ORB's naming service.
CORBA::Object_ptr ResolveName(CORBA::ORB_ptr orb, const std::string &name, const std::string &kind);
// Resolves {name, kind} in the given naming service. The process has one ORB, made with the
// arguments of its first test; later tests in the same process reach their own naming
// service through this.
CORBA::Object_ptr ResolveName(CORBA::ORB_ptr orb, const NamingService &naming,
                              const std::string &name, const std::string &kind);

// Destroys the process's ORB, for the tear-down of tests that make it themselves: omniORB
// keeps one ORB per process, with the arguments it was first made with, so the next test
// in the same process must find none to reach its own naming service.
void DestroyProcessOrb();

// The events of that name, in the order they came.
std::vector<CosNotification::StructuredEvent>
EventsNamed(const std::vector<CosNotification::StructuredEvent> &events, const std::string &name);
bool HasEvent(const std::vector<CosNotification::StructuredEvent> &events, const std::string &name);

// A structured event with the given name, type and domain and no properties.
CosNotification::StructuredEvent MakeEvent(const std::string &name, const std::string &type,
                                           const std::string &domain = "Brinewright-Pelm");

} // namespace Brinewright::Testing
