// Ping round trips through the object broker against a bare ORB call, and events
// per second through the event manager stand-in to 1 and to 10 subscribers.
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <benchmark/benchmark.h>
#include <memory>

using namespace Brinewright;
using namespace Brinewright::Testing;

namespace {

// One naming service, one ping server and one event manager for the whole run.
struct World {
  TempDir dir;
  NamingService naming{dir.File("ns")};
  std::unique_ptr<ChildProcess> server;
  std::unique_ptr<EventManagerProcess> events;
  TarvoFramework::ObjectBroker broker{false};
  std::string serverCorbaname;

  World() {
    server = std::make_unique<ChildProcess>(ServerCommand({SERVER_PROGRAM, "Bench", ""}, naming),
                                            dir.File("server.log"));
    events = std::make_unique<EventManagerProcess>(naming, dir.File("em"));
    ArgV args(naming.OrbArgs());
    int argc = args.argc();
    char **av = args.argv();
    broker.Initialize(argc, av);
    WaitUntil([&] {
      try {
        broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("Bench", "");
        return true;
      } catch (...) {
        return false;
      }
    });
    serverCorbaname = naming.Corbaname() + "#Bench";
  }
};

World &TheWorld() {
  static World world;
  return world;
}

void BM_PingThroughBroker(benchmark::State &state) {
  auto &w = TheWorld();
  auto pinger = w.broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("Bench", "");
  for (auto _ : state)
    benchmark::DoNotOptimize(pinger->Ping());
}
BENCHMARK(BM_PingThroughBroker);

void BM_PingBareOrb(benchmark::State &state) {
  auto &w = TheWorld();
  CORBA::ORB_var orb = w.broker.ORB();
  CORBA::Object_var object = orb->string_to_object(w.serverCorbaname.c_str());
  Tarvo::IPingable_var pinger = Tarvo::IPingable::_narrow(object.in());
  for (auto _ : state)
    benchmark::DoNotOptimize(pinger->Ping());
}
BENCHMARK(BM_PingBareOrb);

// A validated lookup lists the naming service first: the cost programs pay per lookup.
void BM_LookupAndPingThroughBroker(benchmark::State &state) {
  auto &w = TheWorld();
  for (auto _ : state) {
    auto pinger = w.broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("Bench", "");
    benchmark::DoNotOptimize(pinger->Ping());
  }
}
BENCHMARK(BM_LookupAndPingThroughBroker);

void BM_EventsToSubscribers(benchmark::State &state) {
  auto &w = TheWorld();
  CORBA::ORB_var orb = w.broker.ORB();
  std::vector<std::unique_ptr<EventRecorder>> recorders;
  for (int i = 0; i < state.range(0); ++i)
    recorders.push_back(std::make_unique<EventRecorder>(orb.in(), "bench"));
  CORBA::Object_var object = ResolveName(orb.in(), "EventManager", "");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      CosNotifyComm::StructuredPushConsumer::_narrow(object.in());
  const auto event = MakeEvent("Bench", "BenchEvent");
  const int batch = 100;
  std::size_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i)
      consumer->push_structured_event(event);
    sent += batch;
    for (auto &r : recorders)
      r->WaitForCount(sent, 60000);
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_EventsToSubscribers)->Arg(1)->Arg(10)->UseRealTime();

} // namespace
