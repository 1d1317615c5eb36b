// The file store as the board drives it: a block write into a stored file, which rewrites
// the whole state file at the end of its lock, measured with 10 and with 1000 files in the
// store; and the check of a large file, CRC-16 and MD5 over its content.
#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/store/MD5.h"
#include "HostlinkLib/store/StorageController.h"
#include "HostlinkLib/store/StorageControllerFileState.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include "TarvoTesting/TempDir.h"

#include <benchmark/benchmark.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

using namespace Brinewright::Hostlink;
using Brinewright::TarvoFramework::ByteArray;
using FileState = StorageController::FileState;

namespace {

void BlockWrite(benchmark::State &state) {
  Brinewright::Testing::TempDir tmp;
  std::filesystem::create_directory(tmp.File("files"));
  StorageController::Config config;
  config.SetStateFileName(tmp.File("state.xml"));
  config.SetStorageDirectoryName(tmp.File("files"));
  Brinewright::TarvoFramework::DummyLogger logger;
  StorageController store(config, logger);
  const boost::posix_time::ptime time(boost::gregorian::date(2014, 3, 5));
  const std::string content(4096, 'b');
  const CRC16 crc(content.data(), static_cast<uint32_t>(content.size()));
  MD5 md5;
  md5.Append(content.data(), static_cast<int>(content.size()));
  const MD5::Entity digest = md5.Final(true);
  const auto files = static_cast<uint32_t>(state.range(0));
  for (uint32_t id = 1; id <= files; ++id) {
    const std::string name = "F" + std::to_string(id);
    std::unique_lock<StorageController> lock(store);
    store.CreateFile(FileState(store, name + std::string(11 - name.size(), ' '), id, 4096, time,
                               time, false, crc, digest, false),
                     false);
    store.WriteFile(id, "", 0, ByteArray(content.data(), content.size()));
    store.CheckFile(id, "", false);
  }
  const ByteArray block(content.data(), 256);
  uint32_t offset = 0;
  for (auto _ : state) {
    // A block into a checked file changes its state: the state file is rewritten.
    state.PauseTiming();
    store.CheckFile(1, "", false);
    state.ResumeTiming();
    store.WriteFile(1, "", offset, block);
    offset = (offset + 256) % 4096;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BlockWrite)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

void CheckValuesOfA100MBFile(benchmark::State &state) {
  Brinewright::Testing::TempDir tmp;
  const std::string path = tmp.File("large.bin");
  {
    std::ofstream file(path, std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 100; ++i)
      file << chunk;
  }
  for (auto _ : state) {
    CRC16 crc;
    crc.AddFileContent(path);
    MD5 md5;
    md5.AppendFileContent(path);
    benchmark::DoNotOptimize(md5.Final(true));
    benchmark::DoNotOptimize(crc.GetValue());
  }
  state.SetBytesProcessed(state.iterations() * 100LL * (1 << 20));
}
BENCHMARK(CheckValuesOfA100MBFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
