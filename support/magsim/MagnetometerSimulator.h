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
namespace MagSim {

// A towed magnetometer on a pseudo-terminal, for tests and the demo. The
// driver opens the link path as its serial port. The simulator answers the
// single-character commands ("0" cycle off, "1" to "6" cycle at a rate, "p"
// zero pressure with its y/n question, "t" read the clock, "T" set it from
// eleven digits jjjyyHHMMSS) and, while cycling, sends one 69-character data
// record per period stamped with its own clock.
//
// Faults on demand: silence, late answers, NUL characters in records, and
// records split over two bursts or joined two to a burst.
class MagnetometerSimulator {
public:
  using Clock = std::chrono::system_clock;
  using Millis = std::chrono::milliseconds;

  enum class RecordDelivery {
    Whole, // one record per write, ended by CR LF
    Split, // each record in two writes with a pause between
    Joined // two records per write
  };

  // Where and when the digits of the last clock setting arrived.
  struct ClockSetting {
    std::string digits;
    Clock::time_point firstDigit;
    Clock::time_point lastDigit;
  };

  // Publishes the instrument at the link path (replacing an old link).
  explicit MagnetometerSimulator(const std::string &linkPath);
  MagnetometerSimulator(const MagnetometerSimulator &) = delete;
  MagnetometerSimulator &operator=(const MagnetometerSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  // The instrument: its clock runs this many seconds ahead of the system's
  // (a setting through "T" changes it), its field, warning letters (any of
  // "WPMG") and zero-pressure reading.
  void SetClockOffset(double seconds);
  double GetClockOffset() const;
  // A clock that answers a setting but does not take it: it keeps its offset.
  void SetClockStuck(bool stuck);
  void SetField(double nanotesla);
  void SetFlags(const std::string &letters);
  void SetZeroPressure(unsigned millivolts);

  // Faults.
  void SetSilent(bool silent);
  void SetAnswerDelay(Millis delay);
  void SetRecordDelivery(RecordDelivery delivery, Millis splitGap = Millis(300));
  // The next count records carry a NUL character.
  void CorruptNextRecords(unsigned count);

  // Sends bytes as they are, or the start-up banner of a restarted instrument.
  void Send(const std::string &bytes);
  void SendBanner();

  // What arrived, and how the instrument stands.
  std::string Received() const;
  std::size_t CountReceived(char command) const;
  bool IsCycling() const;
  std::size_t RecordsSent() const;
  // False when the clock has not been set yet.
  bool LastClockSetting(ClockSetting &setting) const;

  // A data record stamped with the instrument time, in the instrument's layout.
  static std::string FormatRecord(Clock::time_point instrumentTime, double field,
                                  const std::string &flags);
  // "YY.JJJ/HH:MM:SS.s".
  static std::string FormatTime(Clock::time_point instrumentTime);

private:
  enum class Mode { Command, ZeroQuestion, ClockDigits };
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  void Handle(char byte, Clock::time_point now);
  void HandleCommand(char byte, Clock::time_point now);
  void Answer(const std::string &line, Clock::time_point now);
  void Queue(Clock::time_point due, const std::string &bytes);
  void EmitRecord(Clock::time_point now);
  void WriteDue(Clock::time_point now);
  Clock::time_point InstrumentTime(Clock::time_point now) const;

  Simulators::SimulatorLine serialLine;

  mutable std::mutex mutex;
  Mode mode = Mode::Command;
  double clockOffset = 0.0;
  bool clockStuck = false;
  double field = 52123.4567;
  std::string flags = "    ";
  unsigned zeroPressure = 12;
  bool silent = false;
  Millis answerDelay{0};
  RecordDelivery delivery = RecordDelivery::Whole;
  Millis splitGap{300};
  unsigned corruptRecords = 0;
  bool cycling = false;
  Millis period{1000};
  Clock::time_point nextRecord;
  std::string heldRecord;       // the first of two joined records
  Clock::time_point recordEnds; // when the last part of a split record goes out
  std::size_t recordsSent = 0;
  std::string digits;
  ClockSetting clockSetting;
  bool clockWasSet = false;
  Simulators::Transcript transcript{mutex};
  Simulators::OutputSchedule<Clock::time_point> outgoing;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "MagnetometerSimulator"};
};

} // namespace MagSim
} // namespace Brinewright
