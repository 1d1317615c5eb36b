// Set and get of a byte-array property value at 256 B, 64 KiB and 1 MiB: every
// vector goes through the ORB's dynamic-any array form.

#include "Tidings/events/EventPropertyValue.h"

#include "TarvoTesting/TestBroker.h"

#include <benchmark/benchmark.h>

using Brinewright::TarvoFramework::ByteArray;
using Brinewright::Tidings::EventPropertyValue;
using Brinewright::Tidings::Testing::BrokerWithNaming;

namespace {

// One broker (and omniNames) for the whole run.
BrokerWithNaming &Shared() {
  static BrokerWithNaming broker;
  return broker;
}

ByteArray Bytes(std::size_t count) {
  ByteArray bytes;
  bytes.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(i * 31);
  return bytes;
}

void BM_SetByteArray(benchmark::State &state) {
  const ByteArray bytes = Bytes(static_cast<std::size_t>(state.range(0)));
  EventPropertyValue value(Shared().Broker());
  for (auto _ : state)
    value.SetByteArray(bytes);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_GetByteArray(benchmark::State &state) {
  EventPropertyValue value(Shared().Broker());
  value.SetByteArray(Bytes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state)
    benchmark::DoNotOptimize(value.GetByteArray());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SetByteArray)->Arg(256)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetByteArray)->Arg(256)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
