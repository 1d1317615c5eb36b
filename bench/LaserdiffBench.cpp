// The particle-size driver's listener thread handles a 40-line sample in one
// burst: each line is classified, the sample is turned into numbers and its
// record written to the sample and raw data files.
#include "LaserdiffCodec.h"
#include "LaserdiffDataFiles.h"
#include "LaserdiffStatus.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Brinewright::Laserdiff;

namespace {

std::vector<std::string> SampleLines() {
  std::vector<std::string> lines = {"{"};
  for (int i = 0; i < 40; ++i)
    lines.push_back("  " + std::to_string(i < 32 ? 400 - 10 * i : 1000 + i) + " ");
  lines.push_back("}");
  return lines;
}

std::vector<std::string> SampleValues() {
  std::vector<std::string> values;
  for (int i = 0; i < 40; ++i)
    values.push_back(std::to_string(i < 32 ? 400 - 10 * i : 1000 + i));
  return values;
}

void SampleThroughTheDialogue(benchmark::State &state) {
  const std::vector<std::string> lines = SampleLines();
  LaserdiffLineDialogue dialogue;
  std::time_t now = 0;
  for (auto _ : state) {
    for (const std::string &line : lines)
      benchmark::DoNotOptimize(dialogue.Handle(line, LASERDIFF_SAMPLING, now += 60));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SampleThroughTheDialogue);

void ProcessOneSample(benchmark::State &state) {
  const std::vector<std::string> values = SampleValues();
  for (auto _ : state)
    benchmark::DoNotOptimize(ProcessSampleForLog(values));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ProcessOneSample);

// Appends to both files; the limit keeps them from rolling.
void WriteOneSample(benchmark::State &state) {
  char pattern[] = "/tmp/laserdiff-bench-XXXXXX";
  const std::string directory = std::string(::mkdtemp(pattern)) + "/";
  Brinewright::TarvoFramework::DummyLogger logger;
  LaserdiffDataFiles files(logger, directory, 0xFFFFFFFFu);
  files.SetSampleFileName("sample.txt");
  files.SetRawFileName("raw.log");
  const std::string record = ProcessSampleForLog(SampleValues());
  LaserdiffRawStamp stamp;
  stamp.serialNumber = "1234";
  for (auto _ : state)
    files.WriteSample(record, stamp);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(directory);
}
BENCHMARK(WriteOneSample);

} // namespace
