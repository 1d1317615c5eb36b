#include "NereonSimulator.h"

#include "SimulatorMain.h"
#include <algorithm>

#include "TarvoFramework/values/TextUtilities.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace Brinewright {
namespace NereonSim {

namespace {

// Unread bytes beyond which the driver is taken to be away.
const int backlogLimit = 4096;
const double pi = 3.141592653589793;
const double sampleSeconds = 0.5;
const NereonSimulator::Millis splitPause(30);

double SystemTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

std::string Sentence(const std::string &body) {
  return TarvoFramework::NMEASentence(body);
}

} // namespace

NereonSimulator::NereonSimulator(const std::string &linkPath)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_9600, backlogLimit) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

void NereonSimulator::PowerOn() {
  Lock lock(mutex);
  if (poweredOn)
    return;
  poweredOn = true;
  startTime = std::floor(SystemTime());
  sampleIndex = 0;
  const Clock::time_point now = Clock::now();
  nextLine = now + linePeriod;
  if (!silent)
    outgoing.Add(now, FormatConfiguration(configuration));
}

void NereonSimulator::PowerOff() {
  Lock lock(mutex);
  poweredOn = false;
}

void NereonSimulator::SetSea(double significantHeight, double periodSeconds, double degrees) {
  Lock lock(mutex);
  height = significantHeight;
  period = periodSeconds;
  fromDegrees = degrees;
}

void NereonSimulator::SetLinePeriod(Millis value) {
  Lock lock(mutex);
  linePeriod = value;
}

void NereonSimulator::SetConfiguration(const Configuration &values) {
  Lock lock(mutex);
  configuration = values;
}

NereonSimulator::Configuration NereonSimulator::GetConfiguration() const {
  Lock lock(mutex);
  return configuration;
}

void NereonSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void NereonSimulator::SkipNextSamples(unsigned count) {
  Lock lock(mutex);
  skipSamples = count;
}

void NereonSimulator::SplitNextLine() {
  Lock lock(mutex);
  splitNext = true;
}

void NereonSimulator::SplitNextAnswer(const std::string &body) {
  Lock lock(mutex);
  splitAnswer = body;
}

void NereonSimulator::CorruptNextLines(unsigned count) {
  Lock lock(mutex);
  corruptLines = count;
}

void NereonSimulator::Send(const std::string &bytes) {
  Lock lock(mutex);
  outgoing.Add(Clock::now(), bytes);
}

std::string NereonSimulator::Received() const {
  return transcript.Received();
}

std::size_t NereonSimulator::CountReceived(const std::string &sentence) const {
  return transcript.CountReceived(sentence);
}

std::size_t NereonSimulator::LinesSent() const {
  Lock lock(mutex);
  return linesSent;
}

std::string NereonSimulator::FormatMotionLine(const std::string &rate, double sensorTime,
                                              double vertical, double north, double west,
                                              int month) {
  const time_t whole = static_cast<time_t>(std::floor(sensorTime));
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char body[80];
  std::snprintf(body, sizeof body,
                "PDTWL,MOT,%s,%02d,%02d,%02d,%02d,%02d,%05.2f, %+07.2f, %+07.2f, %+07.2f,0",
                rate.c_str(), utc.tm_year % 100, month != 0 ? month : utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec + (sensorTime - std::floor(sensorTime)),
                vertical, north, west);
  const std::string line = Sentence(body);
  return line.substr(0, line.size() - 2);
}

std::string NereonSimulator::FormatConfiguration(const Configuration &values) {
  return Sentence("PDTWL,CFG," + std::to_string(values.lfsp) + "," + std::to_string(values.lflp) +
                  "," + std::to_string(values.hflp) + "," + std::to_string(values.saresist));
}

void NereonSimulator::Turn(Lock &lock) {
  const Clock::time_point now = Clock::now();
  if (poweredOn && now >= nextLine) {
    EmitSample(now);
    nextLine = Simulators::NextDue(nextLine, linePeriod, now);
  }
  WriteDue(now);

  Clock::time_point wake = outgoing.Earliest(now + Millis(50));
  if (poweredOn)
    wake = std::min(wake, nextLine);
  const std::string text = serialLine.Read(lock, wake - now).ToASCIIString();
  transcript.Heard(text);
  pendingInput += text;
  for (std::size_t end = pendingInput.find('\n'); end != std::string::npos;
       end = pendingInput.find('\n')) {
    std::string line = pendingInput.substr(0, end);
    pendingInput.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    HandleLine(line, Clock::now());
  }
}

void NereonSimulator::HandleLine(const std::string &line, Clock::time_point now) {
  // The sentence without "$" and the checksum.
  const std::size_t star = line.rfind('*');
  if (line.empty() || line[0] != '$' || star == std::string::npos || silent)
    return;
  const std::string body = line.substr(1, star - 1);
  if (body == "PDTWL,VER") {
    Answer("PDTWL,VER,NEREON-SIM,1.0", now);
  } else if (body == "PDTWL,CFG") {
    outgoing.Add(now, FormatConfiguration(configuration));
  } else if (body.compare(0, 10, "PDTWL,CFG,") == 0) {
    Configuration values;
    if (std::sscanf(body.c_str() + 10, "%d,%d,%d,%d", &values.lfsp, &values.lflp, &values.hflp,
                    &values.saresist) == 4)
      configuration = values;
    outgoing.Add(now, FormatConfiguration(configuration));
  } else if (body == "PDTWL,RST") {
    Answer("PDTWL,WAR,RESET", now);
    outgoing.Add(now + Millis(10), FormatConfiguration(configuration));
  } else if (body.compare(0, 10, "PDTWL,DBG,") == 0) {
    Answer(body, now);
  }
}

void NereonSimulator::Answer(const std::string &body, Clock::time_point now) {
  const std::string sentence = Sentence(body);
  if (splitAnswer.empty() || body.compare(0, splitAnswer.size(), splitAnswer) != 0) {
    outgoing.Add(now, sentence);
    return;
  }
  splitAnswer.clear();
  const std::size_t cut = std::min<std::size_t>(8, sentence.size() / 2); // "$PDTWL,V"
  outgoing.Add(now, sentence.substr(0, cut));
  // Longer than a listener's read gap, which the port may count in tenths of a second.
  outgoing.Add(now + Millis(250), sentence.substr(cut));
}

void NereonSimulator::EmitSample(Clock::time_point now) {
  const double time = startTime + sampleSeconds * static_cast<double>(sampleIndex++);
  if (silent)
    return;
  if (skipSamples > 0) {
    --skipSamples;
    return;
  }
  // A long-crested sinusoidal sea: the surface moves in circles in the plane
  // of the wave's travel; 4 standard deviations of a sine are 2 sqrt(2) amplitudes.
  const double amplitude = height / (2.0 * std::sqrt(2.0));
  const double phase = 2.0 * pi * time / period;
  const double towards = (fromDegrees + 180.0) * pi / 180.0;
  const double vertical = amplitude * std::sin(phase);
  const double along = amplitude * std::cos(phase);
  const double north = along * std::cos(towards);
  const double west = -along * std::sin(towards);
  const int month = corruptLines > 0 ? 13 : 0;
  if (corruptLines > 0)
    --corruptLines;
  std::string lines = FormatMotionLine("HF", time, vertical, north, west, month) + "\r\n";
  Simulators::RecordSent();
  if (sampleIndex % 2 == 0) {
    lines += FormatMotionLine("LF", time, vertical, north, west) + "\r\n";
    Simulators::RecordSent();
  }
  if (splitNext) {
    splitNext = false;
    const std::size_t half = lines.size() / 3;
    outgoing.Add(now, lines.substr(0, half));
    outgoing.Add(now + splitPause, lines.substr(half));
    nextLine = now + splitPause; // the lines after it wait for its second part
  } else {
    outgoing.Add(now, lines);
  }
  ++linesSent;
}

void NereonSimulator::WriteDue(Clock::time_point now) {
  for (std::string bytes; outgoing.TakeDue(now, bytes);)
    serialLine.Write(bytes);
}

} // namespace NereonSim
} // namespace Brinewright
