// Registrations per second against a registry of 50 entries, and the effect of
// an event manager that answers slowly; and the Registrar's own work for one command, without
// the ORB, beside the one write of its log line that it cannot do without. Every registration here
// overwrites an entry, so it sends two announcements (removal, addition), and both leave while the
// registry's lock is held: a slow event manager therefore bounds the rate for all callers together,
// however many there are.
#include "Registrar.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoTesting/TempDir.h"
#include "Tidings/registry/PayloadRegistry.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using Brinewright::TarvoFramework::Logger;
using Brinewright::TarvoFramework::PayloadDescription;
using Brinewright::Tidings::PayloadRegistry;

namespace {

PayloadDescription Entry(int i) {
  PayloadDescription entry;
  entry.SetBoardID(static_cast<unsigned char>(i % 250));
  entry.SetTaskID(static_cast<unsigned char>(i / 250));
  entry.SetIOR("IOR:" + std::to_string(i));
  entry.SetReadableName("program-" + std::to_string(i));
  return entry;
}

// Stands in for the event manager: each push takes the given time to answer.
struct SlowEventManager {
  std::chrono::microseconds answerTime{0};
  std::atomic<long> pushes{0};

  void Push() {
    if (answerTime.count() > 0)
      std::this_thread::sleep_for(answerTime);
    ++pushes;
  }
};

// A registry of 50 entries; pushes are counted from then on.
struct Fixture {
  SlowEventManager eventManager;
  PayloadRegistry registry{
      [this](PayloadRegistry::Change, const PayloadDescription &) { eventManager.Push(); }};

  explicit Fixture(const benchmark::State &state) {
    eventManager.answerTime = std::chrono::microseconds(state.range(0));
    for (int i = 0; i < 50; ++i)
      registry.Register(Entry(i), false);
    eventManager.pushes = 0;
  }

  void Report(benchmark::State &state, long registrations) {
    state.SetItemsProcessed(registrations);
    state.counters["entries"] = static_cast<double>(registry.Entries().size());
    state.counters["pushesPerRegistration"] =
        static_cast<double>(eventManager.pushes) / static_cast<double>(registrations);
    state.SetLabel(state.range(0)
                       ? "event manager answers in " + std::to_string(state.range(0)) + " us"
                       : "instant event manager");
  }
};

// One caller re-registers one program among the 50 with overwrite: one
// removal and one addition each time.
void BM_ReRegisterAmong50(benchmark::State &state) {
  Fixture fixture(state);
  const PayloadDescription again = Entry(25);
  for (auto _ : state)
    fixture.registry.Register(again, true);
  fixture.Report(state, static_cast<long>(state.iterations()));
}
// 0: an instant event manager; 2000: one that takes 2 ms per push.
BENCHMARK(BM_ReRegisterAmong50)->Arg(0)->Arg(2000)->UseRealTime();

// Four callers at once, each re-registering its own program ten times per
// iteration. With a slow event manager four callers get no more done than
// one: the announcements hold the lock.
void BM_FourCallersReRegisterAmong50(benchmark::State &state) {
  constexpr int callers = 4;
  constexpr int perCaller = 10;
  Fixture fixture(state);
  for (auto _ : state) {
    // The threads' start stays out of the time: they wait for the word.
    state.PauseTiming();
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller)
      threads.emplace_back([&fixture, &go, caller] {
        const PayloadDescription again = Entry(10 + caller);
        while (!go)
          std::this_thread::yield();
        for (int i = 0; i < perCaller; ++i)
          fixture.registry.Register(again, true);
      });
    state.ResumeTiming();
    go = true;
    for (std::thread &thread : threads)
      thread.join();
  }
  fixture.Report(state, static_cast<long>(state.iterations()) * callers * perCaller);
}
BENCHMARK(BM_FourCallersReRegisterAmong50)->Arg(0)->Arg(2000)->UseRealTime();

// Where the log goes: /dev/null (0) or a file that grows, as the Registrar's log does (1).
class LogTarget {
public:
  explicit LogTarget(const benchmark::State &state)
      : fd(::open(state.range(0) ? dir.File("Registrar.log").c_str() : "/dev/null",
                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (fd < 0)
      throw std::runtime_error("bench: cannot open the log");
  }
  ~LogTarget() { ::close(fd); }
  LogTarget(const LogTarget &) = delete;
  LogTarget &operator=(const LogTarget &) = delete;

  Testing::TempDir dir;
  const int fd;
};

// A requester name that gives the command's log line the length it has with one program
// registered (about 470 characters); the registry here stays empty, since a registration
// would be announced through an event manager.
const std::string requester(320, 'r');

// Registrar::SendCommand for DUMP as the ORB calls it, with its log line.
void BM_SendCommandInProcess(benchmark::State &state) {
  LogTarget log(state);
  TarvoFramework::StdOutLogger logger("Registrar", log.fd, Logger::LT_DEBUG);
  TarvoFramework::ObjectBroker broker(true);
  RegistrarSettings settings;
  Registrar registrar(broker, settings, logger);
  CORBA::Any dump;
  dump <<= "DUMP";
  for (auto _ : state) {
    CORBA::Any_var result;
    registrar.SendCommand(dump, requester.c_str(), "1", result.out());
  }
}
BENCHMARK(BM_SendCommandInProcess)->Arg(0)->Arg(1);

// The log line alone: its header, the text and the write.
void BM_LogLine(benchmark::State &state) {
  LogTarget log(state);
  TarvoFramework::StdOutLogger logger("Registrar", log.fd, Logger::LT_DEBUG);
  const std::string text = "Registrar::SendCommand command='DUMP' requester='" + requester +
                           "' transactionID='1' returning result='0 items { }'";
  for (auto _ : state)
    logger.Write(Logger::LT_INFO, text.c_str());
}
BENCHMARK(BM_LogLine)->Arg(0)->Arg(1);

// The one write(2) of a finished line of that length.
void BM_WriteOfTheLine(benchmark::State &state) {
  LogTarget log(state);
  const std::string line(480, 'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(::write(log.fd, line.data(), line.size()));
}
BENCHMARK(BM_WriteOfTheLine)->Arg(0)->Arg(1);

} // namespace
