// The bench modes of Program, built on its bench harness: the single-modem modes getparam,
// setparam and squeak, and the endless two-modem cycle modes, loop after loop of
// mini-packets, pings, downlinks from modem 1 to modem 2 and uplinks that modem 1 asks of
// modem 2.
#include "Program.h"
#include "ProgramBench.h"

#include "UmodemLib/UmodemSettings.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>

using namespace Brinewright;
using namespace BenchTools;
using UmodemLib::Umodem;

namespace {

// What a cycle mode keeps for its whole run.
class CycleBench {
public:
  // Modem 2 left closed, opened as modem 1 is, or opened to send its own data when asked.
  enum SecondModem { Closed, Plain, AlwaysSending };

  explicit CycleBench(SecondModem second);

  // Initialises the open modems, learns the two unit IDs and prints them, and takes the
  // odometers that the loop banners count from.
  void Start();
  // Both modems, before the mode ends.
  void Shutdown();

  Umodem &One() { return modem1.driver; }
  Umodem &Two();
  Logger &Log1() { return modem1.logger; }
  Logger &Log2();

  const SecondModem second;
  const Program::Settings settings;
  BenchModem modem1;
  std::unique_ptr<BenchModem> modem2;
  unsigned local = 0;
  unsigned dest = 0; // not asked of modem 2: the bench's two units are 0 and 1, or 1 and another
  Umodem::Odometers start;
};

CycleBench::CycleBench(SecondModem second)
    : second(second), settings(true, 0), modem1(Program::configName1, settings.Get(0)) {
  if (second == Plain)
    modem2 = std::make_unique<BenchModem>(Program::configName2, settings.Get(1));
  else if (second == AlwaysSending)
    modem2 = std::make_unique<BenchModem>(Program::configName2, *settings.umodemSettings[1]);
}

void CycleBench::Start() {
  Program::DoInitialize(One(), false, false);
  if (modem2)
    Program::DoInitialize(Two(), second == AlwaysSending, false);
  local = One().GetSourceID(true);
  dest = local == 1 ? 0 : 1;
  std::cout << "SRC=" << local << std::endl;
  std::cout << "DEST=" << dest << std::endl;
  start = One().GetOdometers(false);
}

void CycleBench::Shutdown() {
  One().Shutdown();
  if (modem2)
    Two().Shutdown();
}

Umodem &CycleBench::Two() {
  if (!modem2)
    throw std::logic_error("CycleBench: modem 2 is not open");
  return modem2->driver;
}

Logger &CycleBench::Log2() {
  if (!modem2)
    throw std::logic_error("CycleBench: modem 2 is not open");
  return modem2->logger;
}

// Runs the loop body for loop numbers 1, 2, ... until an exception that no test handler
// takes ends the mode.
int RunCycles(CycleBench::SecondModem second,
              const std::function<void(CycleBench &, unsigned)> &loop) {
  CycleBench bench(second);
  try {
    bench.Start();
    for (unsigned n = 1;; ++n)
      loop(bench, n);
  } catch (const std::exception &e) {
    bench.Shutdown();
    Program::PrintCaught(std::cout, e);
  }
  return 1;
}

// Runs one test; its failure goes to the error log, or to standard output without one, and
// the cycle pauses before it goes on.
void TryTest(Logger *errorLog, unsigned pauseSeconds, const std::function<void()> &test) {
  try {
    test();
  } catch (const std::exception &e) {
    if (errorLog)
      LogLines(*errorLog, Logger::LT_ERROR, {Program::CaughtText(e)});
    else
      Program::PrintCaught(std::cout, e);
    PauseSeconds(pauseSeconds);
  }
}

void Info(Logger &logger, std::initializer_list<std::string> lines) {
  LogLines(logger, Logger::LT_INFO, lines);
}

std::string LoopLine(const char *stars, unsigned n) {
  return std::string(stars) + " Loop #" + std::to_string(n);
}

unsigned MaxLength(unsigned rateID) {
  return Umodem::GetMaxLengthForRateID(rateID, true);
}

void Downlink(CycleBench &b, unsigned rateID, unsigned size) {
  if (!Program::DownlinkTwoPortsTest(b.Log1(), b.Log2(), b.One(), b.Two(), b.local, b.dest, rateID,
                                     size, 1)
           .result)
    Info(b.Log1(), {"Packet receive timeout"});
}

void Uplink(CycleBench &b, unsigned rateID, unsigned size, unsigned pauseSeconds) {
  if (!Program::UplinkTwoPortsTest(b.Log1(), b.One(), b.Two(), b.local, b.dest, rateID, size,
                                   pauseSeconds, true)
           .result)
    Info(b.Log1(), {"Packet query failed"});
}

// An uplink that modem 2 answers by itself; whether a packet came.
bool UplinkUnsupplied(CycleBench &b, unsigned rateID, unsigned pauseSeconds, bool pingFirst) {
  const bool received = Program::UplinkTwoPortsTest2(b.Log1(), b.One(), b.local, b.dest, rateID,
                                                     MaxLength(rateID), pauseSeconds, pingFirst)
                            .result;
  if (!received)
    Info(b.Log1(), {"Packet query failed"});
  return received;
}

void RateBanner(CycleBench &b, const char *what, unsigned rateID, const std::string &suffix = "") {
  Info(b.Log1(),
       {"**",
        "** " + std::string(what) + " max packet at rate ID " + std::to_string(rateID) + suffix,
        "**"});
}

// Four user mini-packets to modem 2; a failure ends the mode.
void SendMiniPackets(CycleBench &b) {
  const unsigned data[] = {31, 26, 299, 5069};
  for (unsigned i = 0; i < 4; ++i) {
    Info(b.Log1(), {"**", "** Sending user packet #" + std::to_string(i + 1), "**"});
    b.One().SendUserMiniPacket(b.local, b.dest, data[i]);
    PauseSeconds(1);
  }
}

// A ping and a full frame down to modem 2 at every rate.
void PingAndDownlinkMaxPackets(CycleBench &b) {
  for (unsigned rateID : Umodem::GetRateIDs())
    TryTest(nullptr, 10, [&] {
      Program::DoPing(b.One(), b.local, b.dest, b.Log1());
      PauseSeconds(1);
      RateBanner(b, "Downlinking", rateID);
      Downlink(b, rateID, MaxLength(rateID));
    });
}

} // namespace

int Program::DoublePortCycle() {
  static const unsigned sizes[] = {700, 100, 2047, 2048};
  return RunCycles(CycleBench::Plain, [](CycleBench &b, unsigned n) {
    Info(b.Log1(), {"**", "**", LoopLine("*****", n)});
    for (unsigned size : sizes)
      TryTest(&b.Log1(), 1, [&] { Downlink(b, 5, size); });
    for (unsigned size : sizes)
      TryTest(&b.Log1(), 1, [&] { Uplink(b, 5, size, 1); });
  });
}

int Program::DoublePortCycle2() {
  return RunCycles(CycleBench::Plain, [](CycleBench &b, unsigned n) {
    Info(b.Log1(), {"**", "**", LoopLine("*****", n)});
    SendMiniPackets(b);
    PingAndDownlinkMaxPackets(b);
    for (unsigned rateID : Umodem::GetRateIDs())
      TryTest(nullptr, 10, [&] {
        RateBanner(b, "Uplinking", rateID);
        Uplink(b, rateID, MaxLength(rateID), 10);
      });
  });
}

int Program::DoublePortCycle3() {
  return RunCycles(CycleBench::Plain, [](CycleBench &b, unsigned n) {
    Info(b.Log1(), {"**", "**", LoopLine("*****", n), "**"});
    b.Two().ConfigureNVRAMParameter("ASD", "0");
    SendMiniPackets(b);
    PingAndDownlinkMaxPackets(b);
    // From here modem 2 answers uplink requests with data of its own.
    b.Two().ConfigureNVRAMParameter("ASD", "1");
    for (unsigned rateID : Umodem::GetRateIDs())
      TryTest(nullptr, 10, [&] {
        RateBanner(b, "Uplinking", rateID);
        UplinkUnsupplied(b, rateID, 10, true);
      });
  });
}

int Program::DoublePortCycle4() {
  return RunCycles(CycleBench::Plain, [](CycleBench &b, unsigned n) {
    Info(b.Log1(), {"**", "**", LoopLine("*****", n), "**"});
    b.Two().ConfigureNVRAMParameter("ASD", "1");
    TryTest(nullptr, 10, [&] {
      RateBanner(b, "Uplinking", 5);
      UplinkUnsupplied(b, 5, 10, false);
    });
  });
}

int Program::DoublePortCycle5(bool openBoth) {
  unsigned attempts = 0;
  unsigned successes = 0;
  return RunCycles(
      openBoth ? CycleBench::AlwaysSending : CycleBench::Closed, [&](CycleBench &b, unsigned n) {
        const Umodem::Odometers since = b.One().GetOdometers(false) - b.start;
        Info(b.Log1(),
             {"**", "**", LoopLine("**", n), "**", "** loop odometers=" + since.ToString(false)});
        for (unsigned rateID : Umodem::GetRateIDs()) {
          const std::string suffix =
              attempts > 0 ? " (" + std::to_string(successes) + "/" + std::to_string(attempts) + ")"
                           : "";
          RateBanner(b, "Uplinking", rateID, suffix);
          ++attempts;
          TryTest(nullptr, 1, [&] {
            if (UplinkUnsupplied(b, rateID, 1, true))
              ++successes;
          });
        }
      });
}

namespace {

// An instance number of the parameter modes as the bench's index.
unsigned InstanceIndex(int instance) {
  if (instance != 1 && instance != 2)
    throw std::invalid_argument("instance number is out of range");
  return static_cast<unsigned>(instance - 1);
}

// Runs the work on the instance's freshly initialised modem, which is shut down after it.
template <class Work> int WithOneModem(unsigned index, Work work) {
  const Program::Settings settings(false, index);
  BenchModem modem(index == 0 ? Program::configName1 : Program::configName2, settings.Get(index));
  int result = 0;
  try {
    Program::DoInitialize(modem.driver, false, false);
    work(modem);
  } catch (const std::exception &e) {
    Program::PrintCaught(std::cout, e);
    result = 1;
  }
  modem.driver.Shutdown();
  return result;
}

} // namespace

int Program::GetParam(int instance, const std::string &name) {
  return WithOneModem(InstanceIndex(instance), [&](BenchModem &modem) {
    const std::string value = modem.driver.GetNVMRAMParameter(name);
    std::cout << name << "=" << value << std::endl;
  });
}

int Program::SetParam(int instance, const std::string &name, const std::string &value) {
  return WithOneModem(InstanceIndex(instance), [&](BenchModem &modem) {
    modem.driver.ConfigureNVRAMParameter(name, value);
  });
}

int Program::Squeak(unsigned count) {
  return WithOneModem(0, [&](BenchModem &modem) {
    const unsigned local = modem.driver.GetSourceID(true);
    std::cout << "SRC=" << local << std::endl;
    for (unsigned i = 1; i <= std::max(count, 1u); ++i) {
      LogLines(modem.logger, Logger::LT_INFO,
               {"** ", "** Squeak loop #" + std::to_string(i), "** "});
      modem.driver.SendUserMiniPacket(local, local + 1, 31);
      PauseSeconds(1);
    }
  });
}
