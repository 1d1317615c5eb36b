// The CTD program's listener thread turns every unsolicited line into a
// sample record; a fast instrument sends several lines a second, and an
// upload thousands in one reply.
#include "CtdprobeRecords.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Brinewright::Ctdprobe;

namespace {

std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 64; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%10.4f, %8.4f, %8.5f, %9.3f\r\n", 10.0 + i * 0.25,
                  12.5 + i * 0.0123, 4.1 + i * 0.00321, 3456.7 + i);
    lines.emplace_back(line);
  }
  return lines;
}

void SampleLines(benchmark::State &state) {
  const std::vector<std::string> lines = Lines();
  std::size_t next = 0;
  for (auto _ : state) {
    const CtdprobeSample sample(lines[next]);
    benchmark::DoNotOptimize(sample.condSm);
    next = (next + 1) % lines.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SampleLines);

} // namespace
