// One fluorometer data line as the listener thread handles it: recognition,
// parsing, conversion and the append to the raw data file.
#include "ChlorosenseCodec.h"
#include "ChlorosenseController.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/DummyLogger.h"

#include "TarvoTesting/TempDir.h"

#include <benchmark/benchmark.h>

#include <ctime>

using namespace Brinewright;
using namespace Brinewright::Chlorosense;

static void BM_DataLineToRawFile(benchmark::State &state) {
  Testing::TempDir tmp;
  ChlorosenseControllerSettings settings;
  TarvoFramework::ObjectBroker broker(false);
  TarvoFramework::DummyLogger logger;
  ChlorosenseController controller(settings, broker, logger, nullptr, nullptr);
  const std::string file = tmp.File("raw.csv");
  const std::time_t now = std::time(nullptr);
  const std::string monthYear = DataLine::MonthYearText(now);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char line[64];
  std::snprintf(line, sizeof line, "%02d-%s,12:34:56.00,01234,02345,00567,123", utc.tm_mday,
                monthYear.c_str());
  const std::vector<double> temperatureParams = {1e-6, 2.5e-3, -5.0};
  const std::vector<double> signalParams = {0.0, 12.0, -0.1};
  for (auto _ : state) {
    const std::string received = line;
    if (received.find(DataLine::MonthYearText(std::time(nullptr))) == std::string::npos ||
        !DataLine::HasSampleLayout(received))
      state.SkipWithError("the data line was not recognised");
    controller.WriteFile(DataLine::WithoutPrompt(received), file);
    const DataLine::Readings readings = DataLine::Parse(received);
    benchmark::DoNotOptimize(DataLine::Concentration(readings, signalParams));
    benchmark::DoNotOptimize(DataLine::Temperature(readings, temperatureParams));
  }
}
BENCHMARK(BM_DataLineToRawFile);
