// The particle-size program computes the volume concentration and size of
// every reported sample on the instrument's listener thread, with the values
// of its four processing files kept while they do not change; beside it the
// same with the files read anew for each sample.
#include "LaserdiffBackgroundScan.h"
#include "LaserdiffVolumeAndSize.h"
#include "tests/LaserdiffProcessingFixture.h"

#include "TarvoTesting/TempDir.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Brinewright::Laserdiff;
using namespace LaserdiffTesting;

namespace {

// The four files in tmp, last modified an hour ago: settled, as on the instrument.
void WriteSettledFiles(const Brinewright::Testing::TempDir &tmp, const ProcessingFileNames &names) {
  WriteProcessingFiles([&](const std::string &n, const std::string &t) { tmp.Write(n, t); }, names);
  const timespec hourAgo{std::time(nullptr) - 3600, 0};
  const timespec times[2] = {hourAgo, hourAgo};
  for (const std::string &name :
       {names.background, names.factory, names.instrumentData, names.ringArea})
    ::utimensat(AT_FDCWD, tmp.File(name).c_str(), times, 0);
}

void VolumeAndSizeOfOneSample(benchmark::State &state) {
  Brinewright::Testing::TempDir tmp;
  const ProcessingFileNames names;
  WriteSettledFiles(tmp, names);
  const std::vector<std::string> sample = UnitSample();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ProcessSampleVolumeAndSize(sample, tmp.File(names.background), tmp.File(names.factory),
                                   tmp.File(names.instrumentData), tmp.File(names.ringArea)));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(VolumeAndSizeOfOneSample);

void VolumeAndSizeReadingTheFiles(benchmark::State &state) {
  Brinewright::Testing::TempDir tmp;
  const ProcessingFileNames names;
  WriteSettledFiles(tmp, names);
  const std::vector<std::string> sample = UnitSample();
  for (auto _ : state) {
    ProcessingFileCache fresh;
    benchmark::DoNotOptimize(ProcessSampleVolumeAndSize(
        sample, fresh.Get(tmp.File(names.background), tmp.File(names.factory),
                          tmp.File(names.instrumentData), tmp.File(names.ringArea))));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(VolumeAndSizeReadingTheFiles);

// Twenty scans into the text of a background file.
void AverageTwentyScans(benchmark::State &state) {
  std::vector<std::vector<std::string>> scans(20);
  for (std::size_t scan = 0; scan < scans.size(); ++scan)
    for (int i = 0; i < 40; ++i)
      scans[scan].push_back(std::to_string(i < 32 ? 400 - 10 * i + scan % 7 : 1000 + i));
  for (auto _ : state)
    benchmark::DoNotOptimize(ProcessBackgroundSamples(scans));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AverageTwentyScans);

} // namespace
