// Our programs side by side with a bare omniORB server (bench/bare/BareServer), each
// comparison with its baseline in the same run: the command round trip to the Registrar,
// the idle memory and CPU of the Registrar and of a payload program (Logtap), and events
// relayed through the event manager stand-in. Compare medians of repetitions
// (--benchmark_repetitions): the machine is shared and noisy.
#include "LogtapProgramSettings.h"
#include "RegistrarSettings.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::Testing;

namespace {

std::unique_ptr<ChildProcess> StartServer(const NamingService &naming,
                                          std::vector<std::string> argv, const std::string &log,
                                          const std::string &dir = "") {
  for (const auto &a : naming.OrbArgs())
    argv.push_back(a);
  argv.push_back("-ORBendPoint");
  argv.push_back("giop:tcp:127.0.0.1:");
  return std::make_unique<ChildProcess>(argv, log, dir);
}

// Waits until name is bound in that naming service (not necessarily the one the ORB was
// started with: the ORB is initialised once per process) and narrows it.
template <class T>
typename T::_ptr_type Resolve(CORBA::ORB_ptr orb, const NamingService &naming,
                              const std::string &name) {
  typename T::_var_type object;
  const bool found = WaitUntil(
      [&] {
        try {
          CORBA::Object_var ref = orb->string_to_object((naming.Corbaname() + "#" + name).c_str());
          object = T::_narrow(ref.in());
          return !CORBA::is_nil(object.in());
        } catch (const CORBA::Exception &) {
          return false;
        }
      },
      std::chrono::seconds(30));
  if (!found)
    throw std::runtime_error("bench: " + name + " did not come up");
  return object._retn();
}

// Events of a program to the event manager stand-in.
Tidings::EventTransceiverSettings ToEventManager() {
  Tidings::EventTransceiverSettings events;
  events.eventServiceName = EventManagerProcess::Name();
  events.eventServiceKind = EventManagerProcess::Kind();
  return events;
}

// A home for the program of that name: its folder in dir, holding its settings.
template <class Settings>
std::string ProgramHome(const TempDir &dir, const std::string &name, Settings settings) {
  const std::string home = dir.File(name);
  std::filesystem::create_directories(home);
  settings.SetEventTransceiverSettings(ToEventManager());
  settings.Save(home + "/" + name + "-config.xml");
  return home;
}

// Puts every thread of the process on the one CPU; threads it starts later inherit that. The
// CPUs of a shared virtual machine differ in speed from one moment to the next by several
// times, and a server's thread stays where it last ran: two servers compared on CPUs of their
// own differ by where they happen to run, more than by what they do.
void PinToCpu(pid_t pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  for (int pass = 0; pass < 2; ++pass) // once more for a thread started meanwhile
    for (const auto &task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
      ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof set, &set);
}

// The last CPU this process may use, where the servers under comparison both run; -1 when
// there is only one, which the client would share.
int ComparisonCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
    return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &set))
      return cpu;
  return -1;
}

CORBA::Any DumpCommand() {
  CORBA::Any dump;
  dump <<= "DUMP";
  return dump;
}

template <class Server> void SendDump(Server *server, const CORBA::Any &dump) {
  CORBA::Any_var result;
  server->SendCommand(dump, "bench", "1", result.out());
}

// One naming service with an event manager, the Registrar, a payload program that registers
// there and a bare server; the Registrar and the bare server on one CPU.
struct ServerWorld {
  TempDir dir;
  NamingService naming{dir.File("ns")};
  EventManagerProcess events{naming, dir.File("em")};
  std::unique_ptr<ChildProcess> bare;
  std::unique_ptr<ChildProcess> registrar;
  std::unique_ptr<ChildProcess> logtap;
  std::string registrarLog;
  std::string logtapLog;
  CORBA::ORB_var orb;
  Tarvo::IPingableCommandable_var bareServer;
  Tarvo::IRegistrarProcess_var registrarServer;
  Tarvo::ICommandable_var logtapServer;

  ServerWorld() {
    ArgV args(naming.OrbArgs());
    orb = CORBA::ORB_init(args.argc(), args.argv());
    bare = StartServer(naming, {BARE_SERVER, "Bare"}, dir.File("bare.log"));
    RegistrarSettings settings;
    std::string home = ProgramHome(dir, "Registrar", settings);
    registrarLog = home + "/Registrar.log";
    registrar = StartServer(naming, {REGISTRAR_PROGRAM}, registrarLog, home);
    bareServer = Resolve<Tarvo::IPingableCommandable>(orb.in(), naming, "Bare");
    registrarServer = Resolve<Tarvo::IRegistrarProcess>(orb.in(), naming, settings.GetServerName());
    Logtap::LogtapProgramSettings logtapSettings;
    home = ProgramHome(dir, "Logtap", logtapSettings);
    logtapLog = home + "/Logtap.log";
    logtap = StartServer(naming, {LOGTAP_PROGRAM}, logtapLog, home);
    logtapServer = Resolve<Tarvo::ICommandable>(orb.in(), naming, logtapSettings.GetServerName());
    const int cpu = ComparisonCpu();
    if (cpu >= 0) {
      PinToCpu(bare->Pid(), cpu);
      PinToCpu(registrar->Pid(), cpu);
    }
    WarmUp();
  }

  // Until Logtap has registered, so that the Registrar's reply no longer grows, and then a
  // few thousand calls to each server: the first benchmark to run is measured as warm as the
  // others.
  void WarmUp() {
    if (!WaitUntil([this] { return RegistrarDump().rfind("1 items", 0) == 0; },
                   std::chrono::seconds(60)))
      throw std::runtime_error("bench: Logtap did not register at the Registrar");
    const CORBA::Any dump = DumpCommand();
    for (int i = 0; i < 2000; ++i) {
      SendDump(registrarServer.in(), dump);
      SendDump(bareServer.in(), dump);
    }
  }

  std::string RegistrarDump() {
    CORBA::Any_var result;
    registrarServer->SendCommand(DumpCommand(), "bench", "1", result.out());
    const char *text = nullptr;
    return (result.in() >>= text) ? text : "";
  }

  // What the bare server answers from now on.
  void SetBareReply(const std::string &text) {
    CORBA::Any command;
    command <<= ("REPLY " + text).c_str();
    CORBA::Any_var result;
    bareServer->SendCommand(command, "bench", "1", result.out());
  }
};

ServerWorld &Servers() {
  static ServerWorld world;
  return world;
}

// CPU time (user and system) a process has used so far, in microseconds.
double ProcessCpuUs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')'); // the command name may hold blanks and parentheses
  if (end == std::string::npos)
    throw std::runtime_error("bench: cannot read the CPU time of process " + std::to_string(pid));
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14)
      ticks += std::stoull(field);
  return 1e6 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Wall time suffers on a loaded machine; the server's CPU per call does not.
template <class Server> void CommandRoundTrip(benchmark::State &state, Server *server, pid_t pid) {
  const CORBA::Any dump = DumpCommand();
  const double cpuBefore = ProcessCpuUs(pid);
  for (auto _ : state)
    SendDump(server, dump);
  state.counters["serverCpuUsPerCall"] =
      (ProcessCpuUs(pid) - cpuBefore) / static_cast<double>(state.iterations());
}

void BM_CommandRoundTripRegistrar(benchmark::State &state) {
  auto &w = Servers();
  CommandRoundTrip(state, w.registrarServer.in(), w.registrar->Pid());
}
BENCHMARK(BM_CommandRoundTripRegistrar);

void BM_CommandRoundTripBare(benchmark::State &state) {
  auto &w = Servers();
  CommandRoundTrip(state, w.bareServer.in(), w.bare->Pid());
}
BENCHMARK(BM_CommandRoundTripBare);

// Both halves in one benchmark, in alternating blocks of calls (each iteration one block to
// each, their order swapped every other iteration), so that the order of runs, warm-up and
// the machine's load between the halves fall on both alike. The ratio is the median over the
// iterations of the Registrar's block time over the bare servant's beside it, which a burst
// of load on the shared machine moves least. The bare servant answers "OK" (/0), or the
// Registrar's own reply (/1), which grows with every program registered there.
void BM_CommandRoundTripInterleaved(benchmark::State &state) {
  auto &w = Servers();
  const CORBA::Any dump = DumpCommand();
  const int block = 50;
  w.SetBareReply(state.range(0) ? w.RegistrarDump() : "OK");
  using Clock = std::chrono::steady_clock;
  Clock::duration registrar{}, bare{};
  std::vector<double> ratios;
  const auto timeBlock = [&](auto *server, Clock::duration &total) {
    const auto start = Clock::now();
    for (int i = 0; i < block; ++i)
      SendDump(server, dump);
    const auto took = Clock::now() - start;
    total += took;
    return std::chrono::duration<double>(took).count();
  };
  const double registrarCpu = ProcessCpuUs(w.registrar->Pid());
  const double bareCpu = ProcessCpuUs(w.bare->Pid());
  bool registrarFirst = true;
  for (auto _ : state) {
    double registrarTime = 0;
    if (registrarFirst)
      registrarTime = timeBlock(w.registrarServer.in(), registrar);
    const double bareTime = timeBlock(w.bareServer.in(), bare);
    if (!registrarFirst)
      registrarTime = timeBlock(w.registrarServer.in(), registrar);
    ratios.push_back(registrarTime / bareTime);
    registrarFirst = !registrarFirst;
  }
  const double calls = static_cast<double>(state.iterations()) * block;
  state.counters["registrarUs"] =
      std::chrono::duration<double, std::micro>(registrar).count() / calls;
  state.counters["bareUs"] = std::chrono::duration<double, std::micro>(bare).count() / calls;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["registrarCpuUsPerCall"] =
      (ProcessCpuUs(w.registrar->Pid()) - registrarCpu) / calls;
  state.counters["bareCpuUsPerCall"] = (ProcessCpuUs(w.bare->Pid()) - bareCpu) / calls;
  w.SetBareReply("OK");
}
BENCHMARK(BM_CommandRoundTripInterleaved)->Arg(0)->Arg(1)->UseRealTime();

// Resident memory in MB and the number of shared libraries mapped.
struct Footprint {
  double rssMB = 0;
  std::size_t libraries = 0;
};

Footprint Measure(pid_t pid) {
  Footprint f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      f.rssMB = std::stod(line.substr(6)) / 1024.0;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libraries;
  for (std::string line; std::getline(maps, line);)
    if (line.find(".so") != std::string::npos)
      libraries.insert(line.substr(line.find('/')));
  f.libraries = libraries.size();
  return f;
}

// An idle program of ours (after one command) against the idle bare server, which links the
// same ORB and COS libraries.
template <class Server>
void BM_IdleMemory(benchmark::State &state, std::unique_ptr<ChildProcess> ServerWorld::*program,
                   Server ServerWorld::*server) {
  auto &w = Servers();
  const CORBA::Any dump = DumpCommand();
  SendDump((w.*server).in(), dump);
  SendDump(w.bareServer.in(), dump);
  Footprint ours, bare;
  for (auto _ : state) {
    ours = Measure((w.*program)->Pid());
    bare = Measure(w.bare->Pid());
  }
  state.counters["rssMB"] = ours.rssMB;
  state.counters["bareRssMB"] = bare.rssMB;
  state.counters["ratio"] = ours.rssMB / bare.rssMB;
  state.counters["libraries"] = static_cast<double>(ours.libraries);
  state.counters["bareLibraries"] = static_cast<double>(bare.libraries);
}
BENCHMARK_CAPTURE(BM_IdleMemory, Registrar, &ServerWorld::registrar, &ServerWorld::registrarServer)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_IdleMemory, Logtap, &ServerWorld::logtap, &ServerWorld::logtapServer)
    ->Iterations(1);

// The CPU an idle program uses, in % of one core over a window of wall time, beside the idle
// bare server, and what it logs meanwhile: a program at rest costs nothing, whatever timers
// it keeps.
void BM_IdleCpu(benchmark::State &state, std::unique_ptr<ChildProcess> ServerWorld::*program,
                std::string ServerWorld::*log) {
  auto &w = Servers();
  const pid_t ours = (w.*program)->Pid();
  const pid_t bare = w.bare->Pid();
  const auto window = std::chrono::seconds(5);
  double oursUs = 0, bareUs = 0, wallUs = 0, logBytes = 0;
  for (auto _ : state) {
    const double oursBefore = ProcessCpuUs(ours), bareBefore = ProcessCpuUs(bare);
    const auto logBefore = std::filesystem::file_size(w.*log);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window); // the measurement window itself
    wallUs +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    oursUs += ProcessCpuUs(ours) - oursBefore;
    bareUs += ProcessCpuUs(bare) - bareBefore;
    logBytes += static_cast<double>(std::filesystem::file_size(w.*log) - logBefore);
  }
  state.counters["cpuPercent"] = 100.0 * oursUs / wallUs;
  state.counters["bareCpuPercent"] = 100.0 * bareUs / wallUs;
  state.counters["logBytesPerMinute"] = logBytes / (wallUs / 60e6);
}
BENCHMARK_CAPTURE(BM_IdleCpu, Registrar, &ServerWorld::registrar, &ServerWorld::registrarLog)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IdleCpu, Logtap, &ServerWorld::logtap, &ServerWorld::logtapLog)
    ->Iterations(1)
    ->UseRealTime();

// Ten bare consumers beside an event manager, in a naming service of their own so that no
// program of ours subscribes there as well.
struct EventWorld {
  static constexpr int consumers = 10;
  TempDir dir;
  NamingService naming{dir.File("ns")};
  EventManagerProcess events{naming, dir.File("em")};
  std::vector<std::unique_ptr<ChildProcess>> processes;
  CORBA::ORB_var orb;
  std::vector<Tarvo::IPingableCommandableWithEvents_var> bare;
  Tarvo::IEventManager_var manager;
  CosNotifyComm::StructuredPushConsumer_var managerConsumer;

  EventWorld() {
    ArgV args(naming.OrbArgs());
    orb = CORBA::ORB_init(args.argc(), args.argv());
    for (int i = 0; i < consumers; ++i) {
      const std::string name = "Bare" + std::to_string(i);
      processes.push_back(StartServer(naming, {BARE_SERVER, name}, dir.File(name + ".log")));
    }
    for (int i = 0; i < consumers; ++i)
      bare.push_back(Resolve<Tarvo::IPingableCommandableWithEvents>(orb.in(), naming,
                                                                    "Bare" + std::to_string(i)));
    manager = Resolve<Tarvo::IEventManager>(orb.in(), naming, EventManagerProcess::Name());
    managerConsumer = Resolve<CosNotifyComm::StructuredPushConsumer>(orb.in(), naming,
                                                                     EventManagerProcess::Name());
  }

  // Subscribes the first n consumers, and no other.
  void Subscribe(int n) {
    for (int i = 0; i < consumers; ++i) {
      CORBA::String_var ior = orb->object_to_string(bare[static_cast<std::size_t>(i)].in());
      try {
        manager->DeleteSubscriber(ior.in());
      } catch (const Tarvo::UnknownSubscriber &) {
      }
      if (i < n)
        manager->AddSubscriber2(ior.in(), ("bench" + std::to_string(i)).c_str());
    }
  }

  // Waits until each of the first n consumers has received its total.
  bool WaitForTotals(int n, const std::vector<double> &totals) {
    return WaitUntil(
        [&] {
          for (int i = 0; i < n; ++i)
            if (bare[static_cast<std::size_t>(i)]->Ping() < totals[static_cast<std::size_t>(i)])
              return false;
          return true;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
  }
};

EventWorld &Events() {
  static EventWorld world;
  return world;
}

constexpr int eventBatch = 1000; // well below the stand-in's queue limit per subscriber

// Runs batches of events into `target` and waits for them at the first n consumers; relay
// is the process in between, whose CPU per event is reported (0: none). The publisher's own
// time per event shows what the fan-out costs it, apart from what delivery costs the relay.
void PushBatches(benchmark::State &state, CosNotifyComm::StructuredPushConsumer_ptr target, int n,
                 pid_t relay) {
  auto &w = Events();
  const auto event = MakeEvent("Bench", "BenchEvent");
  std::vector<double> totals;
  for (int i = 0; i < n; ++i)
    totals.push_back(w.bare[static_cast<std::size_t>(i)]->Ping());
  const double cpuBefore = relay > 0 ? ProcessCpuUs(relay) : 0;
  std::chrono::steady_clock::duration publishing{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < eventBatch; ++i)
      target->push_structured_event(event);
    publishing += std::chrono::steady_clock::now() - start;
    for (auto &t : totals)
      t += eventBatch;
    if (!w.WaitForTotals(n, totals)) {
      state.SkipWithError("events were lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * eventBatch);
  state.counters["publishUsPerEvent"] =
      std::chrono::duration<double, std::micro>(publishing).count() /
      static_cast<double>(state.iterations() * eventBatch);
  if (relay > 0)
    state.counters["relayCpuUsPerEvent"] =
        (ProcessCpuUs(relay) - cpuBefore) / static_cast<double>(state.iterations() * eventBatch);
  state.SetLabel("items/s = events/s to each subscriber");
}

void BM_EventsBare(benchmark::State &state) {
  auto &w = Events();
  w.Subscribe(0);
  CosNotifyComm::StructuredPushConsumer_var consumer =
      CosNotifyComm::StructuredPushConsumer::_duplicate(w.bare[0].in());
  PushBatches(state, consumer.in(), 1, 0);
}
BENCHMARK(BM_EventsBare)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EventsThroughEventManager(benchmark::State &state) {
  auto &w = Events();
  const int n = static_cast<int>(state.range(0));
  w.Subscribe(n);
  PushBatches(state, w.managerConsumer.in(), n, w.events.Process().Pid());
}
BENCHMARK(BM_EventsThroughEventManager)
    ->Arg(1)
    ->Arg(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
