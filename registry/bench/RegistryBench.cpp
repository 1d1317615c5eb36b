// Registrations per second against a registry of 50 entries, and how an event
// manager that answers slowly (announcements are sent inside the lock) bounds it.
#include "PayloadRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

using Brinewright::TarvoFramework::PayloadDescription;

namespace {

PayloadDescription Entry(int i) {
  PayloadDescription entry;
  entry.SetBoardID(static_cast<unsigned char>(i % 250));
  entry.SetTaskID(static_cast<unsigned char>(i / 250));
  entry.SetIOR("IOR:" + std::to_string(i));
  entry.SetReadableName("program-" + std::to_string(i));
  return entry;
}

// Re-registers one program with overwrite among 50: one removal and one addition each time.
void BM_ReRegisterAmong50(benchmark::State &state) {
  const auto delay = std::chrono::microseconds(state.range(0));
  PayloadRegistry registry([delay](PayloadRegistry::Change, const PayloadDescription &) {
    if (delay.count() > 0)
      std::this_thread::sleep_for(delay);
  });
  for (int i = 0; i < 50; ++i)
    registry.Register(Entry(i), false);
  const PayloadDescription again = Entry(25);
  for (auto _ : state)
    registry.Register(again, true);
  state.SetItemsProcessed(state.iterations());
}
// 0: an instant event manager; 100 us and 1 ms: slow ones.
BENCHMARK(BM_ReRegisterAmong50)->Arg(0)->Arg(100)->Arg(1000)->UseRealTime();

} // namespace
