// The GPS listener's receive path: NMEA sentences per second through the parser, and through
// the event source up to the formed sample (one burst of five sentences a sample).
#include "FixwatchLib/GPSEventSource.h"
#include "FixwatchLib/NMEAChecksum.h"
#include "FixwatchLib/NMEAParser.h"

#include "TarvoTesting/TestBroker.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/DummyLogger.h"
#include "TarvoFramework/serial/PseudoTerminalMaster.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unistd.h>

using namespace Brinewright;

namespace {

// Bodies only; NMEASentence makes a sentence of each. The literal 5 in both item counts must
// follow the length of this list. Positions run degrees and minutes together: 4807.038 is 48
// degrees 7.038 minutes, about 48.1173 degrees.
const char *const Bodies[] = {
    "GPZDA,201530.25,04,07,2014,00,00", "GPGST,201530.00,1.0,0.5,0.5,45.0,1.0,2.0,2.0",
    "GPGGA,201530.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
    "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A",
    "GPRMC,201530.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,1.5,W,A"};

TarvoFramework::ByteArray Burst() {
  std::string text;
  for (const char *body : Bodies)
    text += FixwatchLib::NMEASentence(body);
  return TarvoFramework::ByteArray(text.data(), text.size());
}

void Parser(benchmark::State &state) {
  const TarvoFramework::ByteArray burst = Burst();
  for (auto _ : state) {
    const FixwatchLib::NMEAParser::BulkParsed parsed(burst, 1000);
    benchmark::DoNotOptimize(parsed.sentences.size());
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(Parser);

// The whole path of one burst: parsing, intake, the sample's conversions and its signal.
void EventSource(benchmark::State &state) {
  // The benchmark library may call this function several times while it settles the iteration
  // count; the static outlives those calls.
  static Tidings::Testing::BrokerWithNaming shared; // one ORB for the whole run
  TarvoFramework::IObjectBroker &broker = shared.Broker();
  TarvoFramework::DummyLogger logger;
  // mkdtemp overwrites the six X's in place, so this must be a writable array, not a pointer to a
  // literal.
  char directory[] = "/tmp/fixwatch-bench-XXXXXX";
  if (!mkdtemp(directory)) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const std::string link = std::string(directory) + "/ttyGPS";
  TarvoFramework::PseudoTerminalMaster port(link, true);
  port.Open(TarvoFramework::ISerialPort::BR_9600, TarvoFramework::ISerialPort::CS_8,
            TarvoFramework::ISerialPort::PAR_NONE, TarvoFramework::ISerialPort::SB_1,
            TarvoFramework::ISerialPort::FC_NONE);
  FixwatchLib::GPSEventSource source(broker, port, 1000, boost::posix_time::milliseconds(25), {},
                                     logger, logger);
  std::size_t samples = 0;
  auto connection = source.sampleSubscriber.Subscribe(
      [&](FixwatchLib::GPSEventSource &, const Tidings::GPSSampleEvent &) { ++samples; });
  // The burst is handed straight to the source and does not pass through the pseudo terminal, so
  // the figure leaves out the cost of the tty.
  const TarvoFramework::ByteArray burst = Burst();
  for (auto _ : state)
    source.ReceivedSerialData(burst);
  port.Close(false);
  // rmdir removes only an empty directory, so the link has to go first. If it is already gone,
  // unlink fails and the result is ignored.
  unlink(link.c_str());
  rmdir(directory);
  state.SetItemsProcessed(state.iterations() * 5);
  // A total over the run, not a rate: at one sample a burst it equals the iteration count.
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(EventSource);

} // namespace
