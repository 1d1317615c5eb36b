// Events through the event transceiver: this process publishes, a subscriber
// process (TransceiverTestProgram in bench mode) receives through the event
// manager stand-in and answers. Measured: events per second into the
// subscriber's handlers, and the one-way publish-to-handler latency, each with
// the subscriber's display of received events on and off; a bare Ping round
// trip to the stand-in in the same iterations is the yardstick. Latencies are also given as
// medians (counter medianUs), which scripts/bench sets side by side.
#include "Tidings/events/GPSSampleEvent.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/DummyLogger.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Tidings;
using namespace Brinewright::Testing;

namespace {

const EventType gpsType("GPSSample", "Brinewright-Pelm");
const EventType ackType("BenchAck", "Brinewright-Pelm");

double MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The answers of the subscribers, by name.
class Acks {
public:
  void Add(const std::string &name, double latency) {
    std::lock_guard<std::mutex> guard(mutex);
    ++counts[name];
    latencies[name] = latency;
    changed.notify_all();
  }
  std::size_t Count(const std::string &name) {
    std::lock_guard<std::mutex> guard(mutex);
    return counts[name];
  }
  // Waits for the count of the name to pass the given one; the latency of the last.
  double WaitPast(const std::string &name, std::size_t count) {
    if (!WaitPastFor(name, count, std::chrono::seconds(30)))
      throw std::runtime_error("no answer " + name + " from the subscriber");
    return latencies[name];
  }
  bool WaitPastFor(const std::string &name, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return counts[name] > count; });
  }

private:
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::size_t> counts;
  std::map<std::string, double> latencies;
};

// One naming service, one stand-in, two subscriber processes ("Loud" logs
// every event it receives, "Quiet" none), and this process's transceiver.
struct World {
  TempDir dir;
  NamingService naming{dir.File("ns")};
  ArgV args{naming.ServerOrbArgs()};
  TarvoFramework::ObjectBroker broker{true};
  TarvoFramework::DummyLogger logger;
  EventTransceiverSettings settings;
  EventTransceiver transceiver{settings, broker, logger};
  POA_Brinewright::Tarvo::IEventReceiver_tie<EventTransceiver> servant{transceiver};
  Acks acks;
  TarvoFramework::SignalConnection ackConnection;
  std::unique_ptr<EventManagerProcess> events;
  std::map<std::string, std::unique_ptr<ChildProcess>> subscribers;

  World() {
    int &argc = args.argc();
    char **argv = args.argv();
    broker.Initialize(argc, argv);
    auto poa = broker.GetRootInstance<PortableServer::POA_var, PortableServer::POA>("RootPOA");
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    events = std::make_unique<EventManagerProcess>(naming, dir.File("em"));
    StartSubscriber("Loud", true);
    StartSubscriber("Quiet", false);

    settings.eventServiceName = EventManagerProcess::Name();
    settings.eventServiceKind = EventManagerProcess::Kind();
    settings.SetEventNameFilter({});
    settings.SetEventTypeFilter({ackType});
    settings.DisplayReceivedEvents(false);
    ackConnection = transceiver.SubscribeAllEvents([this](EventTransceiver &, const IEventBase &e) {
      const double latency =
          e.ContainsProperty("Latency") ? e.GetProperty("Latency").GetDoubleFloat() : 0.0;
      acks.Add(e.GetEventName(), latency);
    });
    CORBA::Object_var self = broker.ActivateInstance(&servant);
    transceiver.Initialize(self.in());
    for (const char *who : {"Loud", "Quiet"})
      FirstProbe(who);
  }
  ~World() { broker.Shutdown(true); }

  void StartSubscriber(const std::string &who, bool display) {
    EventTransceiverSettings s;
    s.eventServiceName = EventManagerProcess::Name();
    s.eventServiceKind = EventManagerProcess::Kind();
    s.RemoveAllAliasesForEvents();
    s.SetEventNameFilter({who + "Burst", who + "End", who + "Probe"});
    s.SetEventTypeFilter({});
    s.DisplayReceivedEvents(display);
    const std::string file = dir.File(who + ".xml");
    s.Save(file);
    const std::string log = dir.File(who + ".log");
    subscribers[who] = std::make_unique<ChildProcess>(
        ServerCommand({TRANSCEIVER_PROGRAM, "bench", file, "Bench" + who, ""}, naming), log);
    if (!WaitUntil([&] { return ReadFile(log).find("ready") != std::string::npos; },
                   std::chrono::seconds(30)))
      throw std::runtime_error("subscriber " + who + " did not start: " + ReadFile(log));
  }

  void Publish(const std::string &name, double sentAt = 0.0) {
    GPSSampleEvent event(EventSettings(name, gpsType), broker);
    event.SetGPS(41.5, -70.5, 9);
    if (sentAt != 0.0) {
      auto value = event.CreateValue();
      value->SetDoubleFloat(sentAt);
      event.SetProperty("SentAt", *value);
    }
    transceiver.TransmitEvent(event);
  }

  // A subscriber is ready before its subscription stands, and either transceiver subscribes
  // once its broker serves: probes go until one is answered.
  void FirstProbe(const std::string &who) {
    const std::string ack = "Ack:" + who + "Probe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t before = acks.Count(ack);
      Publish(who + "Probe", MonotonicSeconds());
      if (acks.WaitPastFor(ack, before, std::chrono::milliseconds(500)))
        return;
    }
    throw std::runtime_error("no answer " + ack + " from the subscriber");
  }

  // One probe there and its answer back: the one-way latency it measured.
  double Probe(const std::string &who) {
    const std::string ack = "Ack:" + who + "Probe";
    const std::size_t before = acks.Count(ack);
    Publish(who + "Probe", MonotonicSeconds());
    return acks.WaitPast(ack, before);
  }
};

World &TheWorld() {
  static World world;
  return world;
}

const char *Who(const benchmark::State &state) {
  return state.range(0) ? "Loud" : "Quiet";
}

void BM_EventsPerSecond(benchmark::State &state) {
  auto &w = TheWorld();
  const std::string who = Who(state);
  const std::string ack = "Ack:" + who + "End";
  const int batch = 100;
  std::size_t sent = 0;
  for (auto _ : state) {
    const std::size_t before = w.acks.Count(ack);
    for (int i = 0; i < batch; ++i)
      w.Publish(who + "Burst");
    w.Publish(who + "End");
    // Delivery to one subscriber keeps its order: the answer to the end
    // marker means the whole batch has been handled.
    w.acks.WaitPast(ack, before);
    sent += batch + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
  state.SetLabel(state.range(0) ? "display on" : "display off");
}
BENCHMARK(BM_EventsPerSecond)->Arg(0)->Arg(1)->UseRealTime();

// The median of the times in seconds, in microseconds: a shared machine's stray delays move
// the mean.
double MedianUs(std::vector<double> seconds) {
  if (seconds.empty())
    return 0.0;
  const auto middle = seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2);
  std::nth_element(seconds.begin(), middle, seconds.end());
  return *middle * 1e6;
}

// Each iteration makes one bare two-way call to the stand-in beside the probe, so that both
// meet the same load of the machine (which moves them far apart: an idle machine's wake-ups
// cost more than a busy one's); pingMedianUs is the yardstick of medianUs.
void BM_PublishToHandlerLatency(benchmark::State &state) {
  auto &w = TheWorld();
  auto pinger = w.broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>(
      EventManagerProcess::Name(), EventManagerProcess::Kind());
  std::vector<double> latencies, calls;
  for (auto _ : state) {
    const double start = MonotonicSeconds();
    benchmark::DoNotOptimize(pinger->Ping());
    calls.push_back(MonotonicSeconds() - start);
    latencies.push_back(w.Probe(Who(state)));
    state.SetIterationTime(latencies.back());
  }
  const double median = MedianUs(std::move(latencies));
  const double pingMedian = MedianUs(std::move(calls));
  state.counters["medianUs"] = median;
  state.counters["pingMedianUs"] = pingMedian;
  state.counters["ratio"] = pingMedian > 0 ? median / pingMedian : 0;
  state.SetLabel(state.range(0) ? "display on" : "display off");
}
BENCHMARK(BM_PublishToHandlerLatency)->Arg(0)->Arg(1)->UseManualTime();

// A bare two-way call to the stand-in: the yardstick of the latency above.
void BM_PingRoundTrip(benchmark::State &state) {
  auto &w = TheWorld();
  auto pinger = w.broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>(
      EventManagerProcess::Name(), EventManagerProcess::Kind());
  std::vector<double> calls;
  for (auto _ : state) {
    const double start = MonotonicSeconds();
    benchmark::DoNotOptimize(pinger->Ping());
    calls.push_back(MonotonicSeconds() - start);
  }
  state.counters["medianUs"] = MedianUs(std::move(calls));
}
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

} // namespace
