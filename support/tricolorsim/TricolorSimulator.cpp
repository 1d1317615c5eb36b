#include "TricolorSimulator.h"
#include "SimulatorMain.h"

#include "OutputSchedule.h"

#include <algorithm>

namespace Brinewright {
namespace TricolorSim {

namespace {

// Unread bytes beyond which the driver is taken to be away: frames are then
// dropped rather than blocking the simulator on a full line.
const int backlogLimit = 1024;

// Half-days since 2000-01-01 00:00:00 UTC start here.
const std::time_t epoch2000 = 946684800;

void PutWord(std::vector<std::uint8_t> &bytes, unsigned word) {
  bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

} // namespace

TricolorSimulator::TricolorSimulator(const std::string &linkPath, Millis period)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_9600, backlogLimit), period(period) {
  // nsamples 0, period 1, power-on delay 3500 ms, channel mask 0x1C7, gains 3,
  // one reading averaged, idle power on, no wiper; two spare bytes.
  configuration = {0, 0, 0, 1, 0x0D, 0xAC, 0x01, 0xC7, 3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 1, 0, 0, 0};
  worker.Start([this](Lock &lock) { Turn(lock); });
}

std::vector<std::uint8_t> TricolorSimulator::Frame(std::uint8_t code,
                                                   const std::vector<std::uint8_t> &payload) {
  std::vector<std::uint8_t> frame{code, static_cast<std::uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  unsigned sum = 0;
  for (std::uint8_t byte : frame)
    sum = (sum + byte) & 0xFFFF;
  frame.push_back(static_cast<std::uint8_t>(sum >> 8));
  frame.push_back(static_cast<std::uint8_t>(0u - (sum + (sum >> 8))));
  return frame;
}

std::vector<std::uint8_t> TricolorSimulator::SampleFrame(const Readings &readings,
                                                         std::time_t utc) {
  std::vector<std::uint8_t> payload;
  for (std::uint16_t channel : readings.channels)
    PutWord(payload, channel);
  PutWord(payload, readings.pressure);
  PutWord(payload, readings.temperature);
  const std::time_t since = std::max<std::time_t>(utc - epoch2000, 0);
  PutWord(payload, static_cast<unsigned>(since / 43200));
  PutWord(payload, static_cast<unsigned>(since % 43200));
  return Frame(4, payload);
}

void TricolorSimulator::SetPowered(bool on) {
  Lock lock(mutex);
  powered = on;
  if (!on)
    sampling = false;
}

void TricolorSimulator::SetSampling(bool on) {
  Lock lock(mutex);
  sampling = on && powered;
  nextSample = Clock::now();
}

void TricolorSimulator::SetReadings(const Readings &value) {
  Lock lock(mutex);
  readings = value;
}

void TricolorSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void TricolorSimulator::SetBadCheckBytes(bool value) {
  Lock lock(mutex);
  badCheckBytes = value;
}

void TricolorSimulator::SetFrameDelivery(FrameDelivery value, Millis gap) {
  Lock lock(mutex);
  delivery = value;
  splitGap = gap;
}

void TricolorSimulator::Send(const std::vector<std::uint8_t> &bytes) {
  Lock lock(mutex);
  Write(bytes);
}

std::vector<std::vector<std::uint8_t>> TricolorSimulator::Requests() const {
  Lock lock(mutex);
  return requests;
}

bool TricolorSimulator::IsSampling() const {
  Lock lock(mutex);
  return sampling;
}

std::size_t TricolorSimulator::FramesSent() const {
  Lock lock(mutex);
  return framesSent;
}

void TricolorSimulator::Write(const std::vector<std::uint8_t> &bytes) {
  serialLine.Write(std::string(bytes.begin(), bytes.end()));
}

void TricolorSimulator::TakeBytes(const TarvoFramework::ByteArray &bytes) {
  pending.insert(pending.end(), bytes.begin(), bytes.end());
  // Whole frames only; a partial one waits for its rest.
  while (pending.size() >= 2 && pending.size() >= 4u + pending[1]) {
    const std::vector<std::uint8_t> request(pending.begin(), pending.begin() + 4 + pending[1]);
    pending.erase(pending.begin(), pending.begin() + 4 + pending[1]);
    requests.push_back(request);
    HandleRequest(request);
  }
}

void TricolorSimulator::HandleRequest(const std::vector<std::uint8_t> &request) {
  if (!powered || silent)
    return;
  if (request[0] == 3 && (request[1] == 0 || request[1] == 22)) {
    // A configuration to set is kept; either way the instrument answers with its block.
    if (request[1] == 22)
      configuration.assign(request.begin() + 2, request.begin() + 24);
    Write(Frame(3, configuration));
    return;
  }
  if (request[0] == 2 && (request[1] == 0 || request[1] == 4)) {
    // A time to set moves the instrument's clock; either way it answers with it.
    if (request[1] == 4)
      clockOffset = (request[2] << 8 | request[3]) * 43200L + (request[4] << 8 | request[5]) +
                    epoch2000 - std::time(nullptr);
    const std::time_t since =
        std::max<std::time_t>(std::time(nullptr) + clockOffset - epoch2000, 0);
    std::vector<std::uint8_t> clock;
    PutWord(clock, static_cast<unsigned>(since / 43200));
    PutWord(clock, static_cast<unsigned>(since % 43200));
    Write(Frame(2, clock));
    return;
  }
  if (request[0] == 1 && request[1] == 0) {
    Write(Frame(1, IdentityPayload()));
    return;
  }
  if (request[0] == 5 && request[1] == 1 && request[2] >= 1 && request[2] <= 6) {
    Write(Frame(5, CalibrationPayload(request[2])));
    return;
  }
  if (request[0] != 4 || request[1] != 1)
    return;
  if (request[2] == 1) {
    // The first sample frame is the start request's reply.
    sampling = true;
    EmitSample(Clock::now());
    nextSample = Clock::now() + period;
  } else if (request[2] == 0) {
    sampling = false;
    heldFrame.clear();
    Write(Frame(4, {0}));
  }
}

std::vector<std::uint8_t> TricolorSimulator::IdentityPayload() {
  // Serial number "TRI0001", firmware 2.1, sensors 0x0007, data log 1 of
  // size 64 with 32 free, comm 1.0.
  const std::string serial = "TRI0001";
  std::vector<std::uint8_t> payload(serial.begin(), serial.end());
  payload.insert(payload.end(), {0, 2, 1, 0x00, 0x07, 1, 0x00, 0x40, 0x00, 0x20, 1, 0});
  return payload;
}

std::vector<std::uint8_t> TricolorSimulator::CalibrationPayload(std::uint8_t channel) {
  std::vector<std::uint8_t> payload{channel, 0, 0, 0, 1};
  for (unsigned blank : {100u, 1000u, 10000u})
    PutWord(payload, blank);
  payload.insert(payload.end(), {0, 0, 0, 0}); // never calibrated
  PutWord(payload, 500);                       // standard value
  PutWord(payload, 4321);                      // standard reading
  const std::string name = "CHL";
  const std::string serial = "2100123";
  payload.insert(payload.end(), name.begin(), name.end());
  payload.resize(payload.size() + 14 - name.size() + 1, 0);
  payload.insert(payload.end(), serial.begin(), serial.end());
  payload.resize(payload.size() + 17 - serial.size() + 1, 0);
  payload.push_back(3); // temperature coefficient
  PutWord(payload, 2150);
  payload.resize(59, 0); // spare bytes to the record's end
  return payload;
}

void TricolorSimulator::EmitSample(Clock::time_point now) {
  std::vector<std::uint8_t> frame = SampleFrame(readings, std::time(nullptr));
  if (badCheckBytes)
    frame.back() ^= 0x5A;
  ++framesSent;
  Simulators::RecordSent();
  switch (delivery) {
  case FrameDelivery::Whole:
    Write(frame);
    break;
  case FrameDelivery::Split:
    Write(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 10));
    splitTail.assign(frame.begin() + 10, frame.end());
    splitDue = now + splitGap;
    break;
  case FrameDelivery::Joined:
    if (heldFrame.empty()) {
      heldFrame = frame;
    } else {
      heldFrame.insert(heldFrame.end(), frame.begin(), frame.end());
      Write(heldFrame);
      heldFrame.clear();
    }
    break;
  }
}

void TricolorSimulator::Turn(Lock &lock) {
  const Clock::time_point now = Clock::now();
  if (!splitTail.empty() && now >= splitDue) {
    Write(splitTail);
    splitTail.clear();
  }
  if (sampling && powered && !silent && now >= nextSample) {
    EmitSample(now);
    nextSample = Simulators::NextDue(nextSample, period, now);
  }
  Clock::time_point wake = now + Millis(50);
  if (sampling)
    wake = std::min(wake, nextSample);
  if (!splitTail.empty())
    wake = std::min(wake, splitDue);
  TakeBytes(serialLine.Read(lock, wake - now));
}

} // namespace TricolorSim
} // namespace Brinewright
