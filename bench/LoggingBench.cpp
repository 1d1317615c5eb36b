#include "TarvoFramework/logging/StdOutLogger.h"

#include <benchmark/benchmark.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;

namespace {

// Received lines as a flooding instrument sends them, 10,000 a second, into a log held in
// memory. Argument 0 is the line's length; argument 1 is 0 for the lines written one by one
// as a logger without a bound writes them (every call site before the bound lived in the
// logger), 1 for the logger's budget, on a clock that moves 100 us a line so that the figure
// is the same on any machine. The counter logBytesPerLine is what the disk pays for each
// line received: the whole line without the bound (about 260 or 1060 bytes), a fraction of a
// byte with it (4096 bytes a second of one source over 10,000 lines a second, once its
// burst is spent).
void BM_ReceivedLineFlood(benchmark::State &state) {
  const std::size_t length = static_cast<std::size_t>(state.range(0));
  const bool bounded = state.range(1) == 1;
  const int fd = ::memfd_create("flood-log", 0);
  if (fd == -1) {
    state.SkipWithError("no memfd");
    return;
  }
  const std::string line = "TRX4rx," + std::string(length - 7, 'x');
  long long fed = 0;
  {
    StdOutLogger logger("bench", fd, Logger::LT_DEBUG);
    LogBudget::Clock::time_point now = LogBudget::Clock::now();
    logger.SetBudgetClock([&now] { return now; });
    for (auto _ : state) {
      if (bounded) {
        now += std::chrono::microseconds(100);
        logger.Write(Logger::LT_DEBUG, line.c_str());
      } else {
        // The raw step: what Write did before the budget, header and all.
        logger.Write((logger.GetLineHeader() + " " + line + "\n").c_str());
      }
      ++fed;
    }
  }
  struct stat written {};
  ::fstat(fd, &written);
  ::close(fd);
  state.SetItemsProcessed(fed);
  state.counters["logBytesPerLine"] = fed > 0 ? static_cast<double>(written.st_size) / fed : 0.0;
}
BENCHMARK(BM_ReceivedLineFlood)->Args({200, 0})->Args({200, 1})->Args({1000, 0})->Args({1000, 1});

} // namespace
