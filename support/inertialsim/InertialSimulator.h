#pragma once

#include "SimulatorLine.h"
#include "SimulatorThread.h"

#include "TarvoFramework/values/ByteArray.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace InertialSim {

// A 3DM-GX inertial and GPS sensor on a pseudo-terminal, for tests and the demo. The driver
// opens the link path as its serial port. The sensor acknowledges every command packet
// (one acknowledgement field per command field, in the command's descriptor set), keeps
// the AHRS and GPS message formats it is given, answers the signal-conditioning read with
// its settings, and streams AHRS and GPS data packets at the configured rates while their
// streams are on; set-idle stops both.
//
// Faults on demand: silence, and noise before the next data packet.
class InertialSimulator {
public:
  using Millis = std::chrono::milliseconds;

  enum class Noise {
    Junk,              // three foreign bytes
    StraySync,         // a lone 0x75
    BadChecksum,       // the packet with its last check byte changed
    PartialThenSilence // the first half of the packet, then nothing for 300 ms
  };

  // Publishes the sensor at the link path (replacing an old link).
  explicit InertialSimulator(const std::string &linkPath);
  InertialSimulator(const InertialSimulator &) = delete;
  InertialSimulator &operator=(const InertialSimulator &) = delete;

  const std::string &LinkPath() const { return line.LinkPath(); }

  // The sensor's UTC clock runs this far from the system's (a test places a period start).
  void SetUTCOffset(std::chrono::seconds offset);
  // A silent sensor answers nothing and streams nothing.
  void SetSilent(bool silent);
  void Inject(Noise noise);
  // Writes bytes as they are.
  void Send(const TarvoFramework::ByteArray &bytes);

  // Every good packet received, in order.
  std::vector<TarvoFramework::ByteArray> Commands() const;
  bool AHRSStreaming() const;
  bool GPSStreaming() const;
  std::size_t DataPacketsSent() const;
  // The orientation decimation last written with the signal-conditioning command.
  unsigned short OrientationDecimation() const;
  // The signal-conditioning settings that follow the decimation in the sensor's answer.
  static TarvoFramework::ByteArray OtherConditioningSettings();

private:
  using Clock = std::chrono::steady_clock;
  using Lock = std::unique_lock<std::mutex>;

  struct Format {
    std::vector<unsigned char> items;
    unsigned short decimation = 0;
    bool streaming = false;
    Clock::time_point next;
  };

  void Turn(Lock &lock);
  void Handle(const TarvoFramework::ByteArray &packet, Lock &lock);
  void Configure(Format &format, const TarvoFramework::ByteArray &data);
  TarvoFramework::ByteArray Acknowledge(const TarvoFramework::ByteArray &packet);
  static bool Streams(const Format &format);
  // How long the next read may wait: until the next packet is due, at most 100 ms.
  Millis ReadWait(Clock::time_point now) const;
  void Stream(Format &format, unsigned char set, Millis period, Clock::time_point now);
  TarvoFramework::ByteArray DataPacket(unsigned char set, const std::vector<unsigned char> &items);
  void Write(const TarvoFramework::ByteArray &bytes);

  Simulators::SimulatorLine line;

  mutable std::mutex mutex;
  bool silent = false;
  std::chrono::seconds utcOffset{0};
  std::vector<Noise> noise;
  Clock::time_point quietUntil;
  TarvoFramework::ByteArray input;
  std::vector<TarvoFramework::ByteArray> commands;
  Format ahrs, gps;
  unsigned short orientationDecimation = 10;
  std::size_t dataPacketsSent = 0;
  const Clock::time_point start = Clock::now();

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "InertialSimulator"};
};

} // namespace InertialSim
} // namespace Brinewright
