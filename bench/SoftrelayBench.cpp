// The relay's message manager: one board message queued with its backup file written whole
// (boost's collection form, a decimal item per byte), beside an empty queue, 100 messages and
// a full queue of 500.
#include "SoftrelayMessageManager.h"

#include "ShoreFrames.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace Brinewright;
using namespace Brinewright::Softrelay;
using namespace Brinewright::ShoreSim;
using TarvoFramework::ByteArray;

namespace {

TarvoFramework::DummyLogger logger;

// One message of a telemetry message's size queued beside those already queued; one then
// leaves from the top (untimed: it writes the file too), so the queue keeps its length.
void BM_QueueWithBackupFile(benchmark::State &state) {
  const char *base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/softrelay-bench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary directory");
    return;
  }
  {
    SoftrelayMessageManagerSettings settings;
    settings.SetBackupFilename(dir + "/queue.xml");
    SoftrelayMessageManager manager(settings, logger);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(state.range(0)); ++i)
      manager.HandleOutgoingMessage(Level2Message(6, i, Filled(100, 'x')));
    const ByteArray message = Level2Message(6, 1, Filled(100, 'y'));
    for (auto _ : state) {
      manager.HandleOutgoingMessage(message);
      state.PauseTiming();
      manager.PopMessage();
      state.ResumeTiming();
    }
    state.counters["fileBytes"] =
        static_cast<double>(std::filesystem::file_size(dir + "/queue.xml"));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_QueueWithBackupFile)
    ->Arg(0)
    ->Arg(100)
    ->Arg(499)
    ->ArgName("queued")
    ->Unit(benchmark::kMillisecond);

} // namespace
