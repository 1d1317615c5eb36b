// Publish-to-handler latency through the event manager stand-in, with a publisher and a
// subscriber that use the bare ORB, beside a bare two-way call (Ping on the stand-in) made
// in the same iterations. Compare the ratio of the medians over repetitions: the machine is
// shared and noisy.
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;

namespace {

using Clock = std::chrono::steady_clock;

// One naming service, one stand-in and one subscriber in this process for the whole run.
struct World {
  TempDir dir;
  NamingService naming{dir.File("ns")};
  EventManagerProcess events{naming, dir.File("em")};
  ArgV args{naming.OrbArgs()};
  CORBA::ORB_var orb = CORBA::ORB_init(args.argc(), args.argv());
  CORBA::Object_var manager = ResolveName(orb.in(), EventManagerProcess::Name(), "");
  CosNotifyComm::StructuredPushConsumer_var consumer =
      CosNotifyComm::StructuredPushConsumer::_narrow(manager.in());
  Tarvo::IPingable_var pingable = Tarvo::IPingable::_narrow(manager.in());
  EventRecorder subscriber{orb.in(), "latency"};

  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t count = 0;
  Clock::time_point lastArrival;

  World() {
    subscriber.OnPush([this](const CosNotification::StructuredEvent &) {
      const auto now = Clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      lastArrival = now;
      ++count;
      arrived.notify_all();
    });
  }

  // Waits for the arrival after `before` events and gives its time.
  Clock::time_point WaitPast(std::size_t before) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::seconds(30), [&] { return count > before; }))
      throw std::runtime_error("bench: the event did not arrive");
    return lastArrival;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
};

World &TheWorld() {
  static World world;
  return world;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Each iteration makes one bare two-way call and publishes one event, so that both meet the
// same load of the machine; the ratio of their medians is the figure.
void BM_PublishToHandlerBesideTwoWayCall(benchmark::State &state) {
  auto &w = TheWorld();
  const auto event = MakeEvent("Bench", "BenchEvent");
  std::vector<double> call, relayed;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(w.pingable->Ping());
    call.push_back(Seconds(Clock::now() - start));

    const std::size_t before = w.Count();
    start = Clock::now();
    w.consumer->push_structured_event(event);
    relayed.push_back(Seconds(w.WaitPast(before) - start));
    state.SetIterationTime(relayed.back());
  }
  const double callMedian = Median(call);
  const double relayedMedian = Median(relayed);
  state.counters["medianUs"] = relayedMedian * 1e6;
  state.counters["bareCallMedianUs"] = callMedian * 1e6;
  state.counters["ratio"] = callMedian > 0 ? relayedMedian / callMedian : 0;
  state.SetLabel("time = publish to handler; ratio = its median over the bare call's");
}
BENCHMARK(BM_PublishToHandlerBesideTwoWayCall)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
