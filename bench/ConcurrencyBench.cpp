/*
 * Measures how fast a queue worker gets through items and how late a short timer fires in a busy
 * collection. In both cases the handler posts a semaphore that the benchmark thread waits on, so
 * an iteration ends only once its work has been handled. Both objects are initialized before the
 * timed loop and wound down after it.
 */
#include "TarvoFramework/concurrency/QueueWorker.h"
#include "TarvoFramework/concurrency/TimerCollection.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace Brinewright::TarvoFramework;

namespace {

// Items handed from this thread to a worker's slot; argument: the worker's capacity
// (0: unbounded).
void BM_QueueWorkerItems(benchmark::State &state) {
  constexpr int batch = 10000;
  QueueWorker<int> worker(static_cast<int>(state.range(0)));
  Semaphore batchDone(0, false);
  std::atomic<int> processed{0};
  // The count runs on across iterations: posts come at 10000, 20000 and so on, one for each batch
  // enqueued.
  auto connection = worker.SubscribeWorkItemProcessed([&](QueueWorker<int> &, const int &) {
    if (++processed % batch == 0)
      batchDone.Post();
  });
  worker.Initialize();
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i)
      worker.EnqueueWorkItem(i, true);
    batchDone.Wait();
  }
  worker.Shutdown();
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_QueueWorkerItems)->Arg(0)->Arg(64)->UseRealTime();

// How late a 5 ms one-shot timer fires while 100 retriggering timers keep the collection's
// thread busy. The reported time is the lateness alone.
void BM_TimerLatency(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  boost::shared_ptr<TimerCollection<void *>> collection(new TimerCollection<void *>(0));
  collection->Initialize();
  std::vector<boost::shared_ptr<Timer>> background;
  for (unsigned i = 0; i < 100; ++i)
    background.push_back(collection->InsertTimer(new Timer(10 + i * 10, true, true, collection)));

  constexpr unsigned periodMs = 5;
  Semaphore fired(0, false);
  Clock::time_point firedAt;
  double totalLateness = 0;
  for (auto _ : state) {
    auto timer = collection->InsertTimer(new Timer(periodMs, false, false, collection));
    auto connection = timer->SubscribeTimerExpired([&](Timer &) {
      firedAt = Clock::now();
      fired.Post();
    });
    // Taken before Resume, so the cost of that call counts as lateness.
    const auto due = Clock::now() + std::chrono::milliseconds(periodMs);
    timer->Resume();
    fired.Wait();
    collection->RemoveTimer(timer);
    const double lateness = std::chrono::duration<double>(firedAt - due).count();
    totalLateness += lateness;
    state.SetIterationTime(lateness > 0 ? lateness : 0);
  }
  state.counters["mean_lateness_us"] =
      benchmark::Counter(totalLateness * 1e6 / static_cast<double>(state.iterations()));
  collection->RemoveAll();
}
// The count is fixed because only lateness is reported as time: at 0.1 ms a round, filling half a
// second would take 5000 rounds of about 5 ms each, some 25 seconds of waiting.
BENCHMARK(BM_TimerLatency)->UseManualTime()->Iterations(200);

} // namespace
