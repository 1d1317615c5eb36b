#include "TarvoFramework/logging/StdOutLogger.h"

#include <benchmark/benchmark.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;

namespace {

// Received lines of 200 characters, as a flooding instrument sends them, into a log held in
// memory; argument 1 goes through the bound (WriteRepeated), 0 writes each line. The counter
// logBytesPerLine is what the disk pays for each line received: about 260 bytes without the
// bound, a few bytes with it at the flood's rate (at most 100 lines a second of a source).
void BM_ReceivedLineFlood(benchmark::State &state) {
  const bool bounded = state.range(0) == 1;
  const int fd = ::memfd_create("flood-log", 0);
  if (fd == -1) {
    state.SkipWithError("no memfd");
    return;
  }
  const std::string line = "TRX4rx," + std::string(193, 'x');
  long long fed = 0;
  {
    StdOutLogger logger("bench", fd, Logger::LT_DEBUG);
    for (auto _ : state) {
      if (bounded)
        logger.WriteRepeated("TRX4rx status", Logger::LT_DEBUG, line);
      else
        logger.Write(Logger::LT_DEBUG, line.c_str());
      ++fed;
    }
  }
  struct stat written {};
  ::fstat(fd, &written);
  ::close(fd);
  state.SetItemsProcessed(fed);
  state.counters["logBytesPerLine"] = fed > 0 ? static_cast<double>(written.st_size) / fed : 0.0;
}
BENCHMARK(BM_ReceivedLineFlood)->Arg(0)->Arg(1);

} // namespace
