#pragma once

#include "SimulatorLine.h"
#include "SimulatorThread.h"
#include "Transcript.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Brinewright {
namespace TagSim {

// An acoustic tag receiver on a pseudo-terminal, for tests and the demo. The
// driver opens the link path as its serial port. Every line the driver sends
// (ended by CR) is kept and answered with one line, "OK" and the line; the
// receiver reports detections as six comma-separated fields, the fourth the
// tag's code, on demand or one per period.
//
// Faults on demand: commands left unanswered.
class TagSimulator {
public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  // Publishes the receiver at the link path (replacing an old link).
  explicit TagSimulator(const std::string &linkPath);
  TagSimulator(const TagSimulator &) = delete;
  TagSimulator &operator=(const TagSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  // The lines received so far, without their CR, in order (the wake-up is an empty line).
  std::vector<std::string> Commands() const;
  // Lines ending with this word get no answer ("STOP" silences "XSTOP" too).
  void SetUnanswered(const std::string &word);

  // One detection of the tag (for example "A69-1601-1234") now.
  void Detect(const std::string &tagCode);
  // One detection per period of the tag code; 0 stops them.
  void SetDetectionPeriod(Millis period, const std::string &tagCode);
  std::size_t DetectionsSent() const;
  // Sends bytes as they are.
  void Send(const std::string &bytes);

  // "<serial>,<sequence>,<UTC date and time>,<tag code>,0,": six fields.
  static std::string FormatDetection(unsigned sequence, const std::string &tagCode);

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  void HandleLine(const std::string &line);
  void EmitDetection(const std::string &tagCode);

  Simulators::SimulatorLine serialLine;

  mutable std::mutex mutex;
  std::string pendingInput;
  Simulators::Transcript transcript{mutex};
  std::set<std::string> unanswered;
  Millis period{0};
  std::string periodicCode;
  Clock::time_point nextDetection;
  unsigned sequence = 0;
  std::size_t detectionsSent = 0;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "TagSimulator"};
};

} // namespace TagSim
} // namespace Brinewright
