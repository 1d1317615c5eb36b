#include "TarvoFramework/serial/SerialListener.h"
#include "TarvoFramework/serial/SerialPort.h"
#include "TarvoFramework/values/LineMachine.h"

#include "TarvoTesting/PtyInstrument.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::PtyInstrument;

namespace {

// A listener on the device side of a pseudo-terminal, counting what it delivers.
class ListenedLine {
public:
  explicit ListenedLine(unsigned maxReadSize) : port(instrument.DevicePath()) {
    port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
              ISerialPort::FC_NONE);
    listener.reset(new SerialListener(port, maxReadSize, boost::posix_time::millisec(10)));
    connection = listener->Subscribe([this](SerialListener &, const ByteArray &block) {
      if (!threadKnown.exchange(true))
        listenerThread = ::pthread_self();
      std::lock_guard<std::mutex> guard(mutex);
      received += block.size();
      arrived.notify_all();
    });
    listener->Initialize();
  }
  ~ListenedLine() { listener->Shutdown(); }

  void WaitFor(std::size_t total) {
    std::unique_lock<std::mutex> guard(mutex);
    arrived.wait(guard, [&] { return received >= total; });
  }

  // CPU time the listener thread has used so far, in seconds.
  double ListenerCpuSeconds() const {
    clockid_t clock;
    timespec used{};
    if (!threadKnown || ::pthread_getcpuclockid(listenerThread, &clock) != 0 ||
        ::clock_gettime(clock, &used) != 0)
      return 0;
    return static_cast<double>(used.tv_sec) + used.tv_nsec / 1e9;
  }

  PtyInstrument instrument;
  SerialPort port;
  std::unique_ptr<SerialListener> listener;
  boost::shared_ptr<boost::signals2::scoped_connection> connection;

private:
  std::mutex mutex;
  std::condition_variable arrived;
  std::size_t received = 0;
  std::atomic<bool> threadKnown{false};
  pthread_t listenerThread{};
};

// As fast as the line takes them; argument: maxReadSize. Each write is a
// whole number of blocks, so that no block waits out the interval timer: this
// measures a continuous stream, not the end of a burst.
void BM_ListenerThroughput(benchmark::State &state) {
  ListenedLine line(static_cast<unsigned>(state.range(0)));
  const std::string chunk(static_cast<std::size_t>(state.range(0)) * 16, 'x');
  std::size_t sent = 0;
  for (auto _ : state) {
    line.instrument.Send(chunk);
    sent += chunk.size();
    line.WaitFor(sent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_ListenerThroughput)->Arg(100)->Arg(255)->UseRealTime();

// One second of input paced like a 115200 baud line (11520 bytes per second,
// in 10 ms slices); reports the listener thread's CPU time per second of input.
void BM_ListenerCpuAt115200(benchmark::State &state) {
  ListenedLine line(100);
  const std::string slice(115, 'n');
  std::size_t sent = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double before = line.ListenerCpuSeconds();
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
      line.instrument.Send(slice);
      sent += slice.size();
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    line.WaitFor(sent);
    cpu += line.ListenerCpuSeconds() - before;
  }
  state.counters["listener_cpu_ms_per_s"] =
      benchmark::Counter(cpu * 1000 / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_ListenerCpuAt115200)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// NMEA-sized lines fed in listener-sized blocks.
void BM_LineMachineFeed(benchmark::State &state) {
  std::string text;
  while (text.size() < 100 * 1024)
    text += "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  std::vector<ByteArray> blocks;
  for (std::size_t at = 0; at < text.size(); at += 100)
    blocks.emplace_back(text.data() + at, std::min<std::size_t>(100, text.size() - at));
  LineMachine machine;
  std::size_t lines = 0;
  std::vector<std::string> finished;
  for (auto _ : state)
    for (const ByteArray &block : blocks) {
      machine.Feed(block, finished);
      lines += finished.size();
      finished.clear();
    }
  benchmark::DoNotOptimize(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineMachineFeed);

} // namespace
