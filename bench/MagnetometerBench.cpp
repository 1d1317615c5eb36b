// The magnetometer program's listener thread must keep up with one data line a
// second: each line is parsed and joins the window, and once a minute the
// filter runs over the 91 records of the last minute and a half.
#include "MagnetometerData.h"
#include "MagnetometerDataFilter.h"
#include "MagnetometerDataFilterSettings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <list>
#include <streambuf>
#include <string>

using namespace Brinewright::Magnetometer;

namespace {

// A record stamped at the given second of 2014, day 123, after 01:00:00.
std::string Record(int second) {
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.0", 1 + second / 3600, second / 60 % 60,
                second % 60);
  std::string record(69, ' ');
  record.replace(0, 8, "*14.123/");
  record.replace(8, 10, time);
  record.replace(21, 10, "52123.4567");
  record.replace(34, 3, "123");
  record.replace(40, 6, "012.34");
  record.replace(50, 1, "0");
  record.replace(52, 4, "0250");
  record.replace(61, 2, "99");
  return record;
}

// Swallows the filter's per-minute diagnostics, which it still formats.
class NullBuffer : public std::streambuf {
protected:
  int overflow(int c) override { return c; }
};

void ParseLine(benchmark::State &state) {
  const std::string line = Record(10);
  for (auto _ : state) {
    MagnetometerData record(line);
    benchmark::DoNotOptimize(record.getMagField());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ParseLine);

void FilterMinute(benchmark::State &state) {
  std::list<MagnetometerData> window;
  for (int second = 0; second < MagnetometerDataFilter::numberOfCoefficients; ++second)
    window.emplace_back(Record(second));
  const long now = window.back().getTime();
  MagnetometerDataFilter filter;
  filter.setStartTime(window.front().getTime());
  const auto type = static_cast<int>(state.range(0));
  NullBuffer discard;
  std::streambuf *const console = std::cout.rdbuf(&discard);
  for (auto _ : state) {
    MagnetometerData result;
    benchmark::DoNotOptimize(filter.filterMagneticFieldData(
        MagnetometerDataFilter::numberOfCoefficients, window, type, now, result));
  }
  std::cout.rdbuf(console);
}
BENCHMARK(FilterMinute)
    ->Arg(MagnetometerDataFilterSettings::AVERAGE_FILTER)
    ->Arg(MagnetometerDataFilterSettings::GAUSSIAN_FILTER);

} // namespace
