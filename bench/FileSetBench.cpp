#include "TarvoFramework/filesets/FileSet.h"

#include "TarvoTesting/TempDir.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

using namespace Brinewright::TarvoFramework;

namespace {

// 100000 queued writes of 100 bytes, from the first Write until Shutdown has written them
// all and rolled the last work file. Default settings otherwise: 10000 bytes may wait in
// the queue, files of 1000000 bytes, ten archives kept.
void BM_QueuedWrites(benchmark::State &state) {
  constexpr int writes = 100000;
  const std::string record(99, 'x');
  Brinewright::Testing::TempDir dir;
  for (auto _ : state) {
    FileSet set(FileSetSettings(dir.Path(), "FILE", ".DAT", 10, 1000000));
    set.Init();
    for (int i = 0; i < writes; ++i)
      set.WriteLine(record);
    set.Shutdown();
  }
  state.SetItemsProcessed(state.iterations() * writes);
  state.SetBytesProcessed(state.iterations() * writes * 100);
}
BENCHMARK(BM_QueuedWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// One roll of a 1000000-byte work file of log-like text, until the archive is listed
// (compressed, for the compressing types). Argument: the compression type.
void BM_RollWithCompression(benchmark::State &state) {
  const auto type = static_cast<IFileSetSettings::ECompressionType>(state.range(0));
  state.SetLabel(IFileSetSettings::CompressionTypeToString(type));
  std::string block;
  for (int i = 0; block.size() < 1000000 - 80; ++i)
    block += "2024/01/31 10:00:00.000000 host magnetometer[42] sample " + std::to_string(i) +
             " x=1.2345 y=-0.5\n";
  block.resize(1000000 - 1);
  block += "\n";

  Brinewright::Testing::TempDir dir;
  FileSetSettings settings(dir.Path(), "FILE", ".DAT", 3, 1000000);
  settings.SetMaxBytesQueued(0);
  settings.SetArchiveCompressionType(type);
  FileSet set(settings);
  Semaphore listed(0, false);
  // The entry is listed after the last rename: once for NONE, twice when compressed.
  std::atomic<int> renames{0};
  const int renamesPerRoll = type == IFileSetSettings::CT_NONE ? 1 : 2;
  const auto connection =
      set.SubscribeFileRenameSignal([&](FileSet &, const std::string &, const std::string &) {
        if (++renames % renamesPerRoll == 0)
          listed.Post();
      });
  set.Init();
  set.Write(block);
  for (auto _ : state) {
    set.Write(block); // rolls the full work file first
    listed.Wait();
  }
  set.Shutdown();
  state.SetBytesProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_RollWithCompression)
    ->Arg(IFileSetSettings::CT_NONE)
    ->Arg(IFileSetSettings::CT_GZIP)
    ->Arg(IFileSetSettings::CT_BZIP2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
