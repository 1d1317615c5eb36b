// The SBD queue with 1000 queued messages of mixed priorities and placements:
// how long placing them takes, and answering the session engine's requests
// for data with and without packing until the queue is empty.
#include "BRZController.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/DummyLogger.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Brinewright;
using Burstqueue::BRZController;
using Burstqueue::BRZControllerBase0;

constexpr int queued = 1000;

struct Queue {
  explicit Queue(bool pack) {
    settings.SetConcatenateSentPackets(pack);
    controller = std::make_unique<BRZController>(settings, broker, logger, nullptr, nullptr);
    controller->Initialize();
  }
  ~Queue() { controller->Shutdown(); }

  void Fill() {
    for (int i = 0; i < queued; ++i) {
      const auto position = static_cast<BRZControllerBase0::QueuePosition>(i % 3);
      const TarvoFramework::ByteArray message(std::string(20 + i % 80, 'm').data(), 20 + i % 80);
      controller->EnqueueMessage(static_cast<std::uint16_t>(i % 5), message, 0x0A05, i, position,
                                 0);
    }
  }

  // Requests and sent reports until nothing is left; the number of buffers.
  int Drain() {
    int buffers = 0;
    for (;;) {
      TarvoFramework::ByteArray data;
      unsigned long cookie = 0;
      unsigned interval = 0;
      controller->OnRequestData(engine, 340, data, cookie, interval);
      if (cookie == 0)
        return buffers;
      controller->OnSentPacket(engine, cookie, ++buffers);
    }
  }

  // Silent: the per-message lines would measure the log, not the queue.
  TarvoFramework::DummyLogger logger;
  TarvoFramework::ObjectBroker broker{false};
  Burstqueue::BRZControllerSettings settings;
  Burstqueue::BRZCommunicator engine{settings.GetCommunicatorSettings(), logger};
  std::unique_ptr<BRZController> controller;
};

void BM_Place1000(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    Queue queue(false);
    state.ResumeTiming();
    queue.Fill();
  }
  state.SetItemsProcessed(state.iterations() * queued);
}
BENCHMARK(BM_Place1000)->Unit(benchmark::kMillisecond);

void BM_Drain1000(benchmark::State &state) {
  const bool pack = state.range(0) != 0;
  int buffers = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Queue queue(pack);
    queue.Fill();
    state.ResumeTiming();
    buffers = queue.Drain();
  }
  state.counters["buffers"] = buffers;
  state.SetItemsProcessed(state.iterations() * queued);
}
BENCHMARK(BM_Drain1000)->Arg(0)->Arg(1)->ArgNames({"packed"})->Unit(benchmark::kMillisecond);

} // namespace
