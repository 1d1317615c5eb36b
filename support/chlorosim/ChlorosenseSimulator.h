#pragma once

#include "SimulatorLine.h"
#include "SimulatorThread.h"
#include "Transcript.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace Brinewright {
namespace ChloroSim {

// A single-channel fluorometer on a pseudo-terminal, for tests and the demo.
// The driver opens the link path as its serial port. The instrument answers a
// lone CR with its prompt "L: ", the requests "V" (version), "S"
// (configuration), "O" (header: serial and coefficient lines), "E" (start
// logging) and the verbose, pause and resume bytes, each ended by CR; "A"
// asks whether to abort logging and stops on "y"; "d" and "t" ask for the
// date (DDMMYY) and time (HHMMSS). While logging it sends one data line per
// period, stamped with the current UTC date and time.
class ChlorosenseSimulator {
public:
  using Millis = std::chrono::milliseconds;

  // Publishes the instrument at the link path (replacing an old link).
  explicit ChlorosenseSimulator(const std::string &linkPath, Millis period = Millis(1000));
  ChlorosenseSimulator(const ChlorosenseSimulator &) = delete;
  ChlorosenseSimulator &operator=(const ChlorosenseSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  // While silent the instrument answers nothing and sends no data.
  void SetSilent(bool silent);
  // Data lines follow the prompt "L: " on the same line.
  void SetPromptedData(bool prompted);
  void SetReadings(int rawTemperature, int reference, int signal);

  // What arrived, and how the instrument stands.
  std::string Received() const;
  std::size_t CountReceived(const std::string &request) const;
  bool IsLogging() const;
  std::size_t DataLinesSent() const;
  // The last date and time digits set; empty before. Once both are set the
  // data lines carry the instrument's clock they set.
  std::string DateSet() const;
  std::string TimeSet() const;

  // A data line for this UTC time, in the instrument's layout.
  static std::string FormatDataLine(std::time_t utc, int rawTemperature, int reference, int signal);

private:
  enum class Mode { Command, AbortQuestion, DateDigits, TimeDigits };
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  void Turn(Lock &lock);
  void Handle(char byte);
  void Request(char request);
  void Reply(const std::string &lines);
  void EmitData();
  void SetClockFromDigits();

  Simulators::SimulatorLine serialLine;
  const Millis period;

  mutable std::mutex mutex;
  bool silent = false;
  bool prompted = false;
  Mode mode = Mode::Command;
  char pending = 0; // the request waiting for its CR
  std::string digits;
  std::string dateSet;
  std::string timeSet;
  long clockOffset = 0; // seconds the instrument's clock runs ahead of the system's
  bool logging = false;
  bool paused = false;
  Clock::time_point nextData;
  std::size_t dataLines = 0;
  int rawTemperature = 1234;
  int reference = 2345;
  int signal = 567;
  Simulators::Transcript transcript{mutex};
  std::string outgoing;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "ChlorosenseSimulator"};
};

} // namespace ChloroSim
} // namespace Brinewright
