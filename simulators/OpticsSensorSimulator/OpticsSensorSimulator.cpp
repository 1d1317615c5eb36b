#include "OpticsSensorSimulator.h"

#include "TarvoFramework/concurrency/SystemClocks.h"

#include <cmath>

namespace Brinewright {
namespace Simulators {

using TarvoFramework::ByteArray;
using TarvoFramework::GetSystemUpTimeSecondsDouble;

const char *const OpticsSensorSimulator::SampleLine =
    "99/99/99\t99:99:99\t532\t4130\t650\t4130\t460\t4130\t549\r\n";

OpticsSensorSimulator::OpticsSensorSimulator(const std::string &linkPath)
    : linkPath(linkPath),
      port(std::make_unique<SimulatorPort>(linkPath, 100, boost::posix_time::milliseconds(100),
                                           [this](TarvoFramework::SerialListener &,
                                                  const ByteArray &block) { OnReceive(block); })) {}

void OpticsSensorSimulator::Run() {
  for (;;) {
    const double now = GetSystemUpTimeSecondsDouble();
    bool isRunning;
    double left;
    {
      std::lock_guard<std::mutex> hold(stateLock);
      if (stopping)
        return;
      isRunning = running;
      left = lastSampleTime + sampleInterval - now;
    }
    if (!isRunning) {
      wake.Wait();
      WriteQueuedReplies();
    } else if (left <= 0 || !wake.TimedWait(static_cast<unsigned>(std::ceil(left * 1000)), false))
      WriteSample();
    else
      WriteQueuedReplies();
  }
}

void OpticsSensorSimulator::Stop() {
  {
    std::lock_guard<std::mutex> hold(stateLock);
    stopping = true;
  }
  wake.Post();
}

void OpticsSensorSimulator::WriteSample() {
  {
    std::lock_guard<std::mutex> hold(stateLock);
    if (!running) // stopped while we waited
      return;
    lastSampleTime = GetSystemUpTimeSecondsDouble();
  }
  port->Write(SampleLine);
}

void OpticsSensorSimulator::WriteQueuedReplies() {
  std::string joined;
  for (std::string reply; replies.ReadTest(reply);)
    joined += reply;
  if (!joined.empty())
    port->Write(joined);
}

void OpticsSensorSimulator::QueueMenu() {
  for (const char *line :
       {"Ser BB2FLQTX-802\r\n", "Ver Triplet 4.07\r\n", "Ave 50\r\n", "Pkt 0\r\n"})
    replies.Write(line, false);
}

void OpticsSensorSimulator::OnReceive(const ByteArray &block) {
  const std::string command(block.data(), block.data() + block.size());
  std::lock_guard<std::mutex> hold(stateLock);
  if (command == "$run\r" && !running) {
    lastSampleTime = GetSystemUpTimeSecondsDouble();
    running = true;
    sampleInterval = 1.0;
  } else if (command == "!!!!!" && running) {
    running = false;
    QueueMenu();
  } else if (command == "$mnu\r" && !running) {
    QueueMenu();
  } else if (command == "$sto\r" && !running) {
    replies.Write("done\r\n", false);
  } else {
    return;
  }
  wake.Post();
}

} // namespace Simulators
} // namespace Brinewright
