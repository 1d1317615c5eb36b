// The shore channel's message manager: one packet built from a queue of 500
// messages, in clear and in secure mode, a 64 KiB answer fed in 31-byte
// chunks as a slow link delivers it, and the cost of queuing one message with
// its backup file written whole (the queue empty, at 100 and full at 500).
#include "SLMessageManager.h"
#include "ShoreFrames.h"

#include "HostlinkLib/shore/SLMessage.h"
#include "TarvoFramework/logging/DummyLogger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace Brinewright;
using namespace Brinewright::Shorecomm;
using namespace Brinewright::ShoreSim;
using TarvoFramework::ByteArray;

namespace {

TarvoFramework::DummyLogger logger;

void Fill(SLMessageManager &manager) {
  for (std::uint32_t i = 0; i < 500; ++i)
    manager.QueueOutgoingLevel2Message(
        Level2Message(static_cast<unsigned char>(i % 3 ? 6 : 19), i, Filled(40, 'x')));
}

// Runs the secure exchange so that the manager is in secure mode.
void GoSecure(SLMessageManager &manager) {
  const SecureKeys keys;
  manager.HandleOutgoingMessage(SecureOnAck2(keys));
  ByteArray packet;
  manager.GetOutgoingPacket("shore", 4096, packet);
  ByteArray answer = ChannelStatus(manager.GetLastRelayStatusCRC());
  const ByteArray command = Level3(Authenticate(keys, keys.passPhrase, keys.channelID));
  answer.insert(answer.end(), command.begin(), command.end());
  manager.ProcessIncomingPacket(answer);
  packet.clear();
  manager.GetOutgoingPacket("shore", 4096, packet);
}

void BM_GetOutgoingPacket(benchmark::State &state) {
  SLMessageManagerSettings settings;
  SLMessageManager manager(settings, logger);
  if (state.range(0))
    GoSecure(manager);
  if (manager.GetCryptoProcessor().IsEncrypted() != bool(state.range(0)))
    state.SkipWithError("the secure exchange failed");
  for (auto _ : state) {
    state.PauseTiming();
    while (manager.GetOutgoingQueueSize() > 0)
      manager.PopMessage();
    Fill(manager);
    ByteArray packet;
    state.ResumeTiming();
    benchmark::DoNotOptimize(manager.GetOutgoingPacket("shore", 4096, packet));
  }
}
BENCHMARK(BM_GetOutgoingPacket)->Arg(0)->Arg(1)->ArgName("secure");

// One board message queued (and the file rewritten) beside the messages already queued, each
// of a telemetry message's size; one then leaves from the top, so the queue keeps its length.
void BM_QueueWithBackupFile(benchmark::State &state) {
  const char *base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/shorecomm-bench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    state.SkipWithError("no temporary directory");
    return;
  }
  {
    SLMessageManagerSettings settings;
    settings.SetBackupFilename(dir + "/queue.xml");
    SLMessageManager manager(settings, logger);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(state.range(0)); ++i)
      manager.QueueOutgoingLevel2Message(Level2Message(6, i, Filled(100, 'x')));
    const ByteArray message = Level2Message(0, 1, Filled(100, 'y'));
    for (auto _ : state) {
      manager.QueueOutgoingLevel2Message(message);
      manager.PopMessage();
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

void BM_Reassemble64KiBIn31ByteChunks(benchmark::State &state) {
  SLMessageManagerSettings settings;
  SLMessageManager manager(settings, logger);
  std::size_t messages = 0;
  auto connection = manager.SubscribeToIncomingMessages(
      [&](const SLMessageManager &, const ByteArray &) { ++messages; });
  ByteArray answer;
  ByteArray packet;
  for (auto _ : state) {
    state.PauseTiming();
    packet.clear();
    manager.GetOutgoingPacket("shore", 4096, packet);
    answer = ChannelStatus(manager.GetLastRelayStatusCRC());
    for (std::uint32_t i = 0; answer.size() < 65536; ++i) {
      const ByteArray m = Level3(Level2Command(10, i, 0x0100, Filled(500, 'y')));
      answer.insert(answer.end(), m.begin(), m.end());
    }
    state.ResumeTiming();
    for (std::size_t at = 0; at < answer.size(); at += 31)
      manager.ProcessIncomingPacket(
          ByteArray(answer.begin() + at, answer.begin() + std::min(answer.size(), at + 31)));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
  benchmark::DoNotOptimize(messages);
}
BENCHMARK(BM_Reassemble64KiBIn31ByteChunks)->Unit(benchmark::kMillisecond);

} // namespace
