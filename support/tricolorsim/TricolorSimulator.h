#pragma once

#include "SimulatorLine.h"
#include "SimulatorThread.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace TricolorSim {

// A three-channel fluorometer on a pseudo-terminal, for tests and the demo.
// The driver opens the link path as its serial port. Frames both ways are a
// command code, a length, the payload and two check bytes that bring the byte
// sum to 0 modulo 256. Switched on, the instrument answers the start request
// (04 01 01) with its first sample frame and then sends one 24-byte sample
// frame per period; the stop request (04 01 00) ends sampling with the reply
// 04 01 00. It answers the configuration request (03 00) with its 22-byte
// configuration block, keeps a block sent to it (03 16 ...) and answers with
// it, answers the clock request (02 00) with its clock, which a time sent with
// 02 04 sets, the identity request (01 00) with its identity record and the
// calibration request (05 01 channel, channels 1 to 6) with the channel's
// record. Switched off it answers nothing.
//
// Faults on demand: silence, wrong check bytes, and frames split over two
// bursts or joined two to a burst.
class TricolorSimulator {
public:
  using Millis = std::chrono::milliseconds;

  enum class FrameDelivery {
    Whole, // one frame per write
    Split, // each sample frame in two writes with a pause between
    Joined // two sample frames per write
  };

  // The sample's raw words: six channels, the pressure and temperature counts.
  struct Readings {
    std::array<std::uint16_t, 6> channels{{0x04D2, 0x44D2, 0x84D2, 0xC000, 0x0000, 0xC123}};
    std::uint16_t pressure = 0x0123;
    std::uint16_t temperature = 0x7F80;
  };

  // Publishes the instrument at the link path (replacing an old link),
  // switched on and idle.
  explicit TricolorSimulator(const std::string &linkPath, Millis period = Millis(1000));
  TricolorSimulator(const TricolorSimulator &) = delete;
  TricolorSimulator &operator=(const TricolorSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  void SetPowered(bool on);
  // Starts or stops sampling as the requests would, without a reply.
  void SetSampling(bool on);
  void SetReadings(const Readings &readings);

  // Faults.
  void SetSilent(bool silent);
  void SetBadCheckBytes(bool bad);
  void SetFrameDelivery(FrameDelivery delivery, Millis splitGap = Millis(300));

  // Sends the bytes as they are.
  void Send(const std::vector<std::uint8_t> &bytes);

  // The whole request frames received so far, check bytes included.
  std::vector<std::vector<std::uint8_t>> Requests() const;
  bool IsSampling() const;
  std::size_t FramesSent() const;

  // The frame of code and payload with its check bytes.
  static std::vector<std::uint8_t> Frame(std::uint8_t code,
                                         const std::vector<std::uint8_t> &payload);
  // A sample frame of the readings stamped with the UTC time.
  static std::vector<std::uint8_t> SampleFrame(const Readings &readings, std::time_t utc);

private:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  void Turn(Lock &lock);
  void TakeBytes(const TarvoFramework::ByteArray &bytes);
  void HandleRequest(const std::vector<std::uint8_t> &request);
  void EmitSample(Clock::time_point now);
  static std::vector<std::uint8_t> IdentityPayload();
  static std::vector<std::uint8_t> CalibrationPayload(std::uint8_t channel);
  void Write(const std::vector<std::uint8_t> &bytes);

  Simulators::SimulatorLine serialLine;

  mutable std::mutex mutex;
  bool powered = true;
  bool sampling = false;
  bool silent = false;
  bool badCheckBytes = false;
  FrameDelivery delivery = FrameDelivery::Whole;
  Millis splitGap{300};
  Millis period;
  Readings readings;
  std::vector<std::uint8_t> configuration;
  std::time_t clockOffset = 0; // the instrument's clock less the machine's
  Clock::time_point nextSample;
  std::vector<std::uint8_t> pending;   // request bytes not yet a whole frame
  std::vector<std::uint8_t> heldFrame; // the first of two joined frames
  std::vector<std::uint8_t> splitTail; // the rest of a split frame
  Clock::time_point splitDue;
  std::vector<std::vector<std::uint8_t>> requests;
  std::size_t framesSent = 0;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "TricolorSimulator"};
};

} // namespace TricolorSim
} // namespace Brinewright
