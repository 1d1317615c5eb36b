#pragma once

#include "OutputSchedule.h"
#include "SimulatorLine.h"
#include "SimulatorThread.h"
#include "Transcript.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace Brinewright {
namespace NereonSim {

// A motion wave sensor on a pseudo-terminal, for tests and the demo. It
// announces its configuration ("$PDTWL,CFG,...") when switched on, answers
// the VER, CFG, CFG-set, RST and DBG sentences, and streams 66-character
// "$PDTWL,MOT,HF" lines at 2 Hz of sensor time, with a "$PDTWL,MOT,LF" line
// every second, from a sinusoidal sea of known significant wave height.
//
// The sensor's clock starts at the system's UTC time and advances 0.5 s per
// line; the lines go out one per line period of wall time (500 ms, less to
// run a test through minutes of sea at once).
//
// Faults on demand: silence, a gap in the samples, a line split over two
// writes, and lines with a bad field.
class NereonSimulator {
public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  struct Configuration {
    int lfsp = 1;
    int lflp = 1;
    int hflp = 1;
    int saresist = 0;
  };

  // Publishes the sensor at the link path (replacing an old link), switched
  // off: it sends nothing until PowerOn.
  explicit NereonSimulator(const std::string &linkPath);
  NereonSimulator(const NereonSimulator &) = delete;
  NereonSimulator &operator=(const NereonSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  // Switches on: the configuration report, then the stream.
  void PowerOn();
  void PowerOff();

  // The sea: significant wave height (m), period (s), direction the waves
  // come from (degrees, 0 north, 90 east).
  void SetSea(double significantHeight, double periodSeconds, double fromDegrees);
  void SetLinePeriod(Millis period);
  void SetConfiguration(const Configuration &values);
  Configuration GetConfiguration() const;

  // Faults.
  void SetSilent(bool silent);
  // The next count samples are skipped: sensor time runs on, no lines go out.
  void SkipNextSamples(unsigned count);
  // The next motion line goes out in two writes with a pause between.
  void SplitNextLine();
  // The next answer that begins with the body (such as "PDTWL,VER") goes out in two writes
  // with a pause between, inside its tag.
  void SplitNextAnswer(const std::string &body);
  // The next count motion lines carry month 13.
  void CorruptNextLines(unsigned count);

  // Sends bytes as they are.
  void Send(const std::string &bytes);

  // What arrived, and what went out.
  std::string Received() const;
  std::size_t CountReceived(const std::string &sentence) const;
  std::size_t LinesSent() const;

  // One motion line of the rate ("HF" or "LF") at the sensor time (seconds
  // since 1970, UTC), with its checksum, without CR LF: 66 characters.
  static std::string FormatMotionLine(const std::string &rate, double sensorTime, double vertical,
                                      double north, double west, int month = 0);
  // "$PDTWL,CFG,a,b,c,d*CS" with CR LF.
  static std::string FormatConfiguration(const Configuration &values);

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  void HandleLine(const std::string &line, Clock::time_point now);
  void Answer(const std::string &body, Clock::time_point now);
  void EmitSample(Clock::time_point now);
  void WriteDue(Clock::time_point now);

  Simulators::SimulatorLine serialLine;

  mutable std::mutex mutex;
  bool poweredOn = false;
  bool silent = false;
  double height = 2.0;
  double period = 8.0;
  double fromDegrees = 45.0;
  Millis linePeriod{500};
  Configuration configuration;
  unsigned skipSamples = 0;
  bool splitNext = false;
  std::string splitAnswer; // the body of the answer to split; empty: none
  unsigned corruptLines = 0;
  double startTime = 0.0;      // sensor time of sample 0
  std::size_t sampleIndex = 0; // samples of sensor time so far
  Clock::time_point nextLine;
  std::size_t linesSent = 0;
  Simulators::Transcript transcript{mutex};
  std::string pendingInput;
  Simulators::OutputSchedule<Clock::time_point> outgoing;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "NereonSimulator"};
};

} // namespace NereonSim
} // namespace Brinewright
