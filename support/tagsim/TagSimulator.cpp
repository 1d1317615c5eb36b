#include "TagSimulator.h"
#include "SimulatorMain.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cstdio>
#include <ctime>

namespace Brinewright {
namespace TagSim {

namespace {

// Unread bytes beyond which the driver is taken to be away.
const int backlogLimit = 4096;
const char *const receiverSerial = "450012";

} // namespace

TagSimulator::TagSimulator(const std::string &linkPath)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_9600, backlogLimit) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

std::vector<std::string> TagSimulator::Commands() const {
  return transcript.Commands();
}

void TagSimulator::SetUnanswered(const std::string &word) {
  Lock lock(mutex);
  unanswered.insert(word);
}

void TagSimulator::Detect(const std::string &tagCode) {
  Lock lock(mutex);
  EmitDetection(tagCode);
}

void TagSimulator::SetDetectionPeriod(Millis value, const std::string &tagCode) {
  Lock lock(mutex);
  period = value;
  periodicCode = tagCode;
  nextDetection = Clock::now() + period;
}

std::size_t TagSimulator::DetectionsSent() const {
  Lock lock(mutex);
  return detectionsSent;
}

void TagSimulator::Send(const std::string &bytes) {
  Lock lock(mutex);
  serialLine.Write(bytes);
}

std::string TagSimulator::FormatDetection(unsigned sequence, const std::string &tagCode) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  char number[16];
  std::snprintf(number, sizeof number, "%04u", sequence % 10000);
  return std::string(receiverSerial) + "," + number + "," + stamp + "," + tagCode + ",0,";
}

void TagSimulator::EmitDetection(const std::string &tagCode) {
  serialLine.Write(FormatDetection(++sequence, tagCode) + "\r\n");
  ++detectionsSent;
  Simulators::RecordSent();
}

void TagSimulator::Turn(Lock &lock) {
  const Clock::time_point now = Clock::now();
  if (period.count() > 0 && now >= nextDetection) {
    EmitDetection(periodicCode);
    nextDetection = now + period;
  }
  Clock::time_point wake = now + Millis(50);
  if (period.count() > 0)
    wake = std::min(wake, nextDetection);
  pendingInput += serialLine.Read(lock, wake - now).ToASCIIString();
  for (std::size_t end = pendingInput.find('\r'); end != std::string::npos;
       end = pendingInput.find('\r')) {
    const std::string line = pendingInput.substr(0, end);
    pendingInput.erase(0, end + 1);
    HandleLine(line);
  }
}

void TagSimulator::HandleLine(const std::string &line) {
  transcript.Command(line);
  for (const std::string &word : unanswered)
    if (!line.empty() && boost::algorithm::ends_with(line, word))
      return;
  serialLine.Write("OK " + line + "\r\n");
}

} // namespace TagSim
} // namespace Brinewright
