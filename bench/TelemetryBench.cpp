// The telemetry buffer's ProcessEvent, which every event of every program passes through:
// an event that is not telemetry, telemetry of a program without publisher, and a sample
// packed into the default report (published every eighth sample).

#include "HostlinkLib/controllers/TelemetryBuffer.h"

#include "Tidings/events/TelemetryEventBase.h"
#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiver.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include "TarvoTesting/TestBroker.h"

#include <benchmark/benchmark.h>

using namespace Brinewright;
using Hostlink::TelemetryBuffer;
using Tidings::TelemetryEventBase;

namespace {

// One broker (and omniNames), registry client and buffer for the whole run.
struct World {
  // The order of the members matters: C++ initialises them as declared, and each later one takes
  // references to earlier ones, from the broker up to the buffer. Destruction runs the other way,
  // so the subscription goes before the buffer it hangs on.
  Tidings::Testing::BrokerWithNaming naming;
  TarvoFramework::IObjectBroker &broker = naming.Broker();
  TarvoFramework::DummyLogger logger;
  Tidings::EventTransceiverSettings transceiverSettings;
  Tidings::EventTransceiver transceiver{transceiverSettings, broker, logger};
  Tidings::RegistrarClientSettings clientSettings;
  Tidings::RegistrarClient client{clientSettings, broker, transceiver};
  TelemetryBuffer buffer{broker, client};
  // The handler gives each finished report a consumer, and DoNotOptimize keeps the compiler from
  // dropping the access to its bytes.
  TarvoFramework::SignalConnection published = buffer.ReportComplete().Subscribe(
      [](TelemetryBuffer &, const Hostlink::TelemetryReportKey &, unsigned short,
         const TarvoFramework::ByteArray &bytes) { benchmark::DoNotOptimize(bytes.data()); });

  // The name and the two string properties stay the same for both telemetry benchmarks, so their
  // events differ in the board alone.
  TelemetryEventBase Event(const std::string &name, unsigned char board) {
    TelemetryEventBase event(name, Tidings::EventType("Telemetry"), broker);
    event.SetGeneratorAddress(board, 0x99);
    for (const char *property : {"Data1", "Data2"}) {
      Tidings::EventPropertyValue value(broker);
      value.SetString("sample text");
      event.SetProperty(property, value);
    }
    return event;
  }
};

// The world is built on the first call. Each benchmark makes that call before its loop, so the
// start of the broker stays out of the measured time.
World &Shared() {
  static World world;
  return world;
}

void BM_ProcessEventNotTelemetry(benchmark::State &state) {
  Tidings::EventBase event("Status", Tidings::EventType("Status"), Shared().broker);
  for (auto _ : state)
    Shared().buffer.ProcessEvent(event);
}

void BM_ProcessEventNoPublisher(benchmark::State &state) {
  const TelemetryEventBase event = Shared().Event("MySampleEvent", 0x21);
  for (auto _ : state)
    Shared().buffer.ProcessEvent(event);
}

void BM_ProcessEventSample(benchmark::State &state) {
  // One event is fed again and again, and the buffer keeps its state between iterations. The
  // reported time is therefore an average that spreads the cost of publishing over the samples of
  // a report.
  const TelemetryEventBase event = Shared().Event("MySampleEvent", 0x20);
  for (auto _ : state)
    Shared().buffer.ProcessEvent(event);
}

} // namespace

BENCHMARK(BM_ProcessEventNotTelemetry);
BENCHMARK(BM_ProcessEventNoPublisher);
BENCHMARK(BM_ProcessEventSample)->Unit(benchmark::kMicrosecond);
