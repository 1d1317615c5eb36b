#pragma once

#include "OutputSchedule.h"
#include "SimulatorLine.h"
#include "SimulatorThread.h"
#include "Transcript.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace LaserdiffSim {

// A laser-diffraction particle-size instrument on a pseudo-terminal, for
// tests and the demo. The driver opens the link path as its serial port.
//
// States: OFF (silent until powered), ON (at its prompt "L100x:>"),
// SAMPLING (one 40-value sample between "{" and "}" per sample period),
// SLEEPING (woken by a number of breaks, byte 0x03). A break stops
// sampling. Commands end at CR or LF: "SM", "AS", "DS 1" (the status and
// settings block), "GO", "ZZ", "ZS" (20 background scans), "GX" (one
// sample), "DL <name>" with its y/n question, and "XX=value" for the
// two-letter settings, each confirmed as the instrument does ("New Operating
// Mode: 2"). An empty line at the prompt gives a fresh prompt.
//
// Faults on demand: silence, bad numbers (in the settings block and in
// samples), short scans (30 values), late replies, and files that a "DL"
// never erases (the "y" is answered with the prompt only).
class LaserdiffSimulator {
public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  enum class State { Off, On, Sampling, Sleeping };

  static const char *const prompt; // "L100x:>"

  // Publishes the instrument at the link path (replacing an old link);
  // powered on, it greets with its start-up banner.
  LaserdiffSimulator(const std::string &linkPath, bool poweredOn);
  LaserdiffSimulator(const LaserdiffSimulator &) = delete;
  LaserdiffSimulator &operator=(const LaserdiffSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  // Supply: on prints the banner and starts sampling when AS=1.
  void PowerOn();
  void PowerOff();
  // Straight into sleep, as if "ZZ" had come.
  void Sleep();
  State GetState() const;

  // The instrument's settings by two-letter name ("OM", "SI", "AS" ...).
  void SetSetting(const std::string &name, const std::string &value);
  std::string GetSetting(const std::string &name) const;
  void SetSerialNumber(int serial);
  // Breaks a sleeping instrument needs before it wakes (6: more than the
  // five that the driver sends at start).
  void SetBreaksToWake(unsigned breaks);
  void SetSamplePeriod(Millis period);

  // Faults.
  void SetSilent(bool silent);
  void SetBadNumbers(bool bad);
  void SetShortScans(bool shortScans);
  void SetAnswerDelay(Millis delay);
  void SetKeepFiles(bool keep);

  // Bytes as they are.
  void Send(const std::string &bytes);

  // What arrived: every byte, and the command lines (without line ends).
  std::string Received() const;
  std::vector<std::string> Commands() const;
  std::size_t CountCommands(const std::string &command) const;
  std::size_t CountBreaks() const;
  std::size_t SamplesSent() const;

  // The lines of one sample or scan, "{" and "}" included.
  static std::vector<std::string> SampleLines(std::size_t number, std::size_t values,
                                              bool badNumber);

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  void Handle(char byte, Clock::time_point now);
  void HandleBreak(Clock::time_point now);
  void HandleLine(const std::string &line, Clock::time_point now);
  void HandleSetting(const std::string &name, const std::string &value, Clock::time_point now);
  void Answer(const std::vector<std::string> &lines, Clock::time_point now);
  void Queue(Clock::time_point due, const std::string &bytes);
  void StartSampling(Clock::time_point now);
  void Banner(Clock::time_point now);
  std::vector<std::string> SettingsBlock() const;
  void WriteDue(Clock::time_point now);

  Simulators::SimulatorLine serialLine;

  mutable std::mutex mutex;
  State state = State::Off;
  std::map<std::string, std::string> settings;
  int serialNumber = 1234;
  unsigned breaksToWake = 6;
  unsigned breaksWhileAsleep = 0;
  Millis samplePeriod{1000};
  Clock::time_point nextSample;
  bool silent = false;
  bool badNumbers = false;
  bool shortScans = false;
  Millis answerDelay{0};
  bool keepFiles = false;
  std::string pendingLine;
  std::string deleteQuestion; // the file a "DL" asked about, until the answer
  bool depthQuestion = false; // a "ZD" waits for its confirmation
  Simulators::Transcript transcript{mutex};
  std::size_t breaks = 0;
  std::size_t samplesSent = 0;
  Simulators::OutputSchedule<Clock::time_point> outgoing;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "LaserdiffSimulator"};
};

} // namespace LaserdiffSim
} // namespace Brinewright
