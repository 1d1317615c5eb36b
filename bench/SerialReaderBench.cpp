// The serial instrument programs at rest on the vehicle's board: each real program runs with its
// demo settings against its simulated instrument on a pseudo-terminal, beside omniNames, the
// event manager stand-in and the registry stand-in, and its threads' context switches and CPU
// time are counted from /proc over a window of records at the instrument's rate, then over a
// window with the instrument silent. Every wake-up and every microsecond of CPU is paid in
// battery at sea; these figures show where a reader wakes more often than records arrive.
//
// Counters: wakeupsPerRecord, cpuUsPerRecord (utime + stime, counted in clock ticks),
// runUsPerRecord (the scheduler's run time to the nanosecond, where the kernel keeps it; 0
// elsewhere), wakeupsPerSecond, cpuPercent and runPercent while records flow, and
// quietWakeupsPerSecond, quietCpuPercent and quietRunPercent on the silent line; Laserdiff's
// record is a sample of 42 lines, wakeupsPerLine its wake-ups per line. A wake-up is a
// voluntary or involuntary context switch of any of the program's threads. The label, and the
// standard error at length, name the threads that woke most in each window.
//
// The benchmark only reports: on a loaded machine the windows take longer, the figures per
// record stay. It ends in an error only when the program or its instrument never starts.
#include "InertialSimulator.h"
#include "LaserdiffSimulator.h"

#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/NamingService.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Brinewright::Testing;
using Brinewright::InertialSim::InertialSimulator;
using Brinewright::LaserdiffSim::LaserdiffSimulator;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

namespace {

// ---- What /proc tells of a process ----

struct ThreadSample {
  std::string name;
  std::uint64_t switches = 0; // voluntary and involuntary
  std::uint64_t runNs = 0;    // 0 where the kernel keeps no scheduler statistics
};

struct ProcessSample {
  std::map<long, ThreadSample> threads; // by thread ID
  double cpuUs = 0;                     // utime + stime of the whole process
  Clock::time_point at;
};

std::string ReadText(const std::string &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// utime + stime of the process, in microseconds; 0 when it is gone.
double ProcessCpuUs(pid_t pid) {
  const std::string text = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const auto end = text.rfind(')'); // the command name may hold blanks and parentheses
  if (end == std::string::npos)
    return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14)
      ticks += std::stoull(field);
  return 1e6 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

ThreadSample ReadThread(const std::filesystem::path &task) {
  ThreadSample thread;
  std::string name = ReadText(task / "comm");
  thread.name = name.substr(0, name.find('\n'));
  std::istringstream status(ReadText(task / "status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      thread.switches += std::stoull(line.substr(line.find(':') + 1));
  std::istringstream schedstat(ReadText(task / "schedstat"));
  schedstat >> thread.runNs;
  return thread;
}

ProcessSample Sample(pid_t pid) {
  ProcessSample sample;
  sample.at = Clock::now();
  std::error_code error;
  for (const auto &task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    try {
      sample.threads[std::stol(task.path().filename())] = ReadThread(task.path());
    } catch (const std::exception &) {
      // the thread ended while it was read
    }
  }
  sample.cpuUs = ProcessCpuUs(pid);
  return sample;
}

// What happened between two samples. A thread that started in between counts from zero; one
// that ended in between is lost with what it did.
struct Window {
  double seconds = 0;
  double wakeups = 0;
  double cpuUs = 0;
  double runUs = 0;
  double threadsEnded = 0; // their wake-ups and run time in the window are not counted
  std::vector<std::pair<double, std::string>> busiest; // wake-ups by thread, most first
};

Window Between(const ProcessSample &before, const ProcessSample &after) {
  Window window;
  window.seconds = Seconds(after.at - before.at).count();
  window.cpuUs = after.cpuUs - before.cpuUs;
  for (const auto &[tid, thread] : after.threads) {
    const auto was = before.threads.find(tid);
    const ThreadSample start = was == before.threads.end() ? ThreadSample{} : was->second;
    const double wakeups = static_cast<double>(thread.switches - start.switches);
    window.wakeups += wakeups;
    window.runUs += static_cast<double>(thread.runNs - start.runNs) / 1000.0;
    window.busiest.emplace_back(wakeups, thread.name + "[" + std::to_string(tid) + "]");
  }
  for (const auto &entry : before.threads)
    window.threadsEnded += after.threads.count(entry.first) == 0;
  std::sort(window.busiest.rbegin(), window.busiest.rend());
  return window;
}

// The threads that woke most, with their wake-ups a second.
std::string Busiest(const Window &window, std::size_t count) {
  std::ostringstream text;
  for (std::size_t i = 0; i < std::min(count, window.busiest.size()); ++i)
    text << (i ? " " : "") << window.busiest[i].second << ":"
         << static_cast<long>(window.busiest[i].first / window.seconds + 0.5) << "/s";
  return text.str();
}

// ---- The running system ----

// omniNames, the event manager stand-in and the registry stand-in, with a working directory
// for the program, all in a temporary directory.
struct System {
  TempDir tmp;
  NamingService naming{tmp.File("omniNames")};
  EventManagerProcess eventManager{naming, tmp.File("eventmanager")};
  RegistryProcess registry{naming, tmp.File("registry")};
  std::string dir = tmp.File("program");
  std::unique_ptr<ChildProcess> program;

  System() { std::filesystem::create_directories(dir); }

  // Where the demo's settings of the program expect its instrument's link (HOME is the
  // temporary directory), its folder made.
  std::string Link(const std::string &demoPath) {
    const std::string link = tmp.File(demoPath);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    return link;
  }

  // The program's settings as the demo writes them: the program's defaults, written by a
  // first run that ends for want of its naming service, with the demo's settings merged in.
  void WriteSettings(const std::string &program) {
    const std::string settings = dir + "/" + program + "-config.xml";
    WriteFile(settings, "");
    {
      ChildProcess first({BuiltProgram(program)}, dir + "/first-run.log", dir);
      WaitUntil(
          [&] {
            return ReadText(settings).find("</boost_serialization>") != std::string::npos ||
                   !first.Running();
          },
          std::chrono::seconds(30), std::chrono::milliseconds(20));
      first.WaitExitCode(5000);
    }
    if (ReadText(settings).empty())
      throw std::runtime_error("bench: " + program +
                               " wrote no defaults: " + ReadText(dir + "/first-run.log"));
    ChildProcess merge({DEMO_SETUP, "--merge", settings,
                        std::string(DEMO_DIR) + "/" + program + ".xml", "HOME=" + tmp.Path()},
                       dir + "/merge.log", dir);
    if (merge.WaitExitCode(30000) != 0)
      throw std::runtime_error("bench: the demo's settings of " + program +
                               " do not merge: " + ReadText(dir + "/merge.log"));
  }

  void Start(const std::string &path, const std::string &logName) {
    program =
        std::make_unique<ChildProcess>(ServerCommand({path}, naming), dir + "/" + logName, dir);
  }

  // A run-time state file as the demo fills it, with its side file of md5sum's digest.
  void WriteState(const std::string &program) {
    const std::string state = dir + "/" + program + "-persist-config.xml";
    std::filesystem::copy_file(std::string(DEMO_DIR) + "/" + program + ".state", state);
    ChildProcess md5({"/bin/sh", "-c", "md5sum -- \"$1\" >\"$1.md5\"", "sh", state},
                     dir + "/md5sum.log", dir);
    if (md5.WaitExitCode(30000) != 0)
      throw std::runtime_error("bench: md5sum failed: " + ReadText(dir + "/md5sum.log"));
  }
};

struct Measured {
  Window streaming;
  double records = 0;
  Window quiet;
};

// Waits for the instrument's first records, lets the program settle, then counts over a
// window of `records` records (or as many as came within a generous deadline), and over
// quietSeconds with the instrument silent.
bool Measure(pid_t pid, const std::function<std::size_t()> &sent,
             const std::function<void()> &silence, std::size_t records, double expectedRate,
             double quietSeconds, Measured &measured, std::string &why) {
  if (!WaitUntil([&] { return sent() >= 3 || ProcessGone(pid); }, std::chrono::seconds(60),
                 std::chrono::milliseconds(50)) ||
      ProcessGone(pid)) {
    why = ProcessGone(pid) ? "the program ended" : "no records within a minute";
    return false;
  }
  // Start-up behind it: a second's records more.
  const std::size_t settled = sent() + static_cast<std::size_t>(expectedRate) + 1;
  WaitUntil([&] { return sent() >= settled; }, std::chrono::seconds(30),
            std::chrono::milliseconds(20));

  const std::size_t first = sent();
  const ProcessSample before = Sample(pid);
  const auto deadline =
      std::chrono::milliseconds(static_cast<long>(5000.0 * records / expectedRate) + 30000);
  WaitUntil([&] { return sent() >= first + records; }, deadline, std::chrono::milliseconds(2));
  const ProcessSample after = Sample(pid);
  measured.records = static_cast<double>(sent() - first);
  measured.streaming = Between(before, after);
  if (ProcessGone(pid)) {
    why = "the program ended while records came";
    return false;
  }

  silence();
  // What the line still held is read within moments.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const ProcessSample quietStart = Sample(pid);
  std::this_thread::sleep_for(Seconds(quietSeconds));
  measured.quiet = Between(quietStart, Sample(pid));
  if (ProcessGone(pid)) {
    why = "the program ended on the quiet line";
    return false;
  }
  return true;
}

void Report(benchmark::State &state, const Measured &m, double linesPerRecord = 0) {
  const double records = std::max(m.records, 1.0);
  const Window &s = m.streaming;
  state.counters["records"] = m.records;
  state.counters["recordsPerSecond"] = m.records / s.seconds;
  state.counters["wakeupsPerRecord"] = s.wakeups / records;
  state.counters["wakeupsPerSecond"] = s.wakeups / s.seconds;
  state.counters["cpuUsPerRecord"] = s.cpuUs / records;
  state.counters["runUsPerRecord"] = s.runUs / records;
  state.counters["cpuPercent"] = 100.0 * s.cpuUs / 1e6 / s.seconds;
  state.counters["runPercent"] = 100.0 * s.runUs / 1e6 / s.seconds;
  if (linesPerRecord > 0)
    state.counters["wakeupsPerLine"] = s.wakeups / (records * linesPerRecord);
  state.counters["quietWakeupsPerSecond"] = m.quiet.wakeups / m.quiet.seconds;
  state.counters["quietCpuPercent"] = 100.0 * m.quiet.cpuUs / 1e6 / m.quiet.seconds;
  state.counters["quietRunPercent"] = 100.0 * m.quiet.runUs / 1e6 / m.quiet.seconds;
  state.counters["threadsEnded"] = s.threadsEnded + m.quiet.threadsEnded;
  state.SetLabel(Busiest(s, 3) + " | quiet " + Busiest(m.quiet, 2));
  std::cerr << "  streaming: " << Busiest(s, 20) << "\n  quiet: " << Busiest(m.quiet, 20)
            << std::endl;
}

// One iteration: the system, the program, and its two windows, timed as a whole.
template <class Run> void OneRun(benchmark::State &state, const Run &run) {
  for (auto _ : state) {
    const auto start = Clock::now();
    try {
      std::string why;
      if (!run(why)) {
        state.SkipWithError(why.c_str());
        break;
      }
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      break;
    }
    state.SetIterationTime(Seconds(Clock::now() - start).count());
  }
}

// The inertial sensor at the demo's rates: the program's default message specification.
void InertialProgram(benchmark::State &state, const std::string &program, const char *link,
                     double rate) {
  OneRun(state, [&](std::string &why) {
    System system;
    InertialSimulator simulator(system.Link(link));
    system.WriteSettings(program);
    system.WriteState(program);
    system.Start(BuiltProgram(program), program + ".log");
    Measured measured;
    if (!Measure(
            system.program->Pid(), [&] { return simulator.DataPacketsSent(); },
            [&] { simulator.SetSilent(true); }, static_cast<std::size_t>(state.range(0)), rate, 10,
            measured, why)) {
      why += ": " + ReadText(system.dir + "/" + program + ".log");
      return false;
    }
    Report(state, measured);
    return true;
  });
}

void BM_InertialOverPty(benchmark::State &state) {
  InertialProgram(state, "Inertial", "roots/050_inertialsim/ttyAHRS", 14);
}
BENCHMARK(BM_InertialOverPty)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SwellfixOverPty(benchmark::State &state) {
  InertialProgram(state, "Swellfix", "roots/050_swellfixsim/ttySWELLFIX", 4);
}
BENCHMARK(BM_SwellfixOverPty)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The particle-size instrument as the demo runs it: powered, a sample a second once the
// program starts it; a sample is 42 lines.
void BM_LaserdiffOverPty(benchmark::State &state) {
  OneRun(state, [&](std::string &why) {
    System system;
    LaserdiffSimulator simulator(system.Link("roots/050_laserdiffsim/ttyLISST"), false);
    simulator.SetSetting("AS", "0");
    simulator.SetSamplePeriod(std::chrono::milliseconds(1000));
    simulator.PowerOn();
    for (const auto &file :
         std::filesystem::directory_iterator(std::string(DEMO_DIR) + "/Laserdiff"))
      std::filesystem::copy_file(file.path(), system.dir + "/" + file.path().filename().string());
    system.WriteSettings("Laserdiff");
    system.Start(BuiltProgram("Laserdiff"), "Laserdiff.log");
    Measured measured;
    if (!Measure(
            system.program->Pid(), [&] { return simulator.SamplesSent(); },
            [&] { simulator.SetSilent(true); }, static_cast<std::size_t>(state.range(0)), 1, 10,
            measured, why)) {
      why += ": " + ReadText(system.dir + "/Laserdiff.log");
      return false;
    }
    Report(state, measured, LaserdiffSimulator::SampleLines(0, 40, false).size());
    return true;
  });
}
BENCHMARK(BM_LaserdiffOverPty)->Arg(15)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
