#pragma once

#include "LaserdiffSettings.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

// What the particle-size instrument's lines mean, without the serial line:
// status texts, the status-and-settings block, samples and background scans
// between "{" and "}", and which samples are reported. Pure: the controller
// feeds it one line at a time under its line lock and carries out the
// effects (status, signals, data files, log lines).
class LaserdiffLineDialogue {
public:
  typedef std::vector<std::string> Values;

  static constexpr std::size_t backgroundScanCount = 20;
  static constexpr std::size_t valuesPerScan = 40;
  // A sample whose "}" never comes must not grow without end.
  static constexpr std::size_t maxSampleValues = 1000;
  // At most this many samples are reported in a row.
  static constexpr unsigned reportBurst = 5;

  // What one line did.
  struct Effects {
    std::uint32_t status = 0;  // after the line's status texts
    bool sampleEnded = false;  // GetLastSample holds a new sample
    bool report = false;       // ... which is to be reported
    unsigned sampleNumber = 0; // ... under this number
    bool settingsBlockEnded = false;
    bool commandNotRecognized = false;
    // One text per value that did not convert or could not be kept; the
    // rest of the line and the next lines are handled all the same.
    std::vector<std::string> faults;
  };

  LaserdiffLineDialogue();

  // Handles one line (without its line end) given the controller's status
  // and the time now.
  Effects Handle(const std::string &line, std::uint32_t status, std::time_t now);

  // A settings poll begins: the lines that follow belong to a settings
  // block, and only a block that ends from now on counts as its answer.
  void BeginSettingsPoll() {
    awaitingSettings = true;
    settingsReceived = false;
  }
  // The line was cut (it hung up, or was opened inside a scan): the scan in flight is dropped,
  // and its tail up to its "}" ends nothing.
  void LineCut();

  // True once after a settings block ended.
  bool TakeSettingsReceived();
  bool AwaitingSettings() const { return awaitingSettings; }

  const LaserdiffSettings &GetInstrumentSettings() const { return instrumentSettings; }
  // Decimal, as the instrument last reported it; empty before.
  const std::string &GetSerialNumber() const { return serialNumber; }
  const Values &GetLastSample() const { return lastSample; }
  const std::vector<Values> &GetBackgroundSamples() const { return backgroundScans; }
  unsigned GetSampleNumber() const { return sampleNumber; }

  void SetTelemetryState(bool on) { telemetryState = on; }
  bool GetTelemetryState() const { return telemetryState; }
  // Pause, in seconds, before a new burst of reported samples.
  void SetReportInterval(std::uint32_t seconds) { reportInterval = seconds; }
  std::uint32_t GetReportInterval() const { return reportInterval; }
  void SetLastReportTime(std::time_t time) { lastReportTime = time; }

  // The texts of the instrument that the dialogue looks for.
  static const char *const prompt;          // "L100x:>"
  static const char *const sleepingText;    // "zzz...Press Stop Button or CTRL-C to wake up."
  static const char *const samplingText;    // "Checking Start Conditions..."
  static const char *const settingsHeader;  // "Laserdiff-100X Current Status and Settings"
  static const char *const settingsEnd;     // "Memory="
  static const char *const backgroundStart; // "Acquire Background function started"
  static const char *const backgroundEnd;   // "Power is now Off"

private:
  static std::uint32_t StatusAfter(const std::string &line, std::uint32_t status);
  void ParseSample(const std::string &line, std::time_t now, Effects &effects);
  void ParseSettings(const std::string &line, Effects &effects);
  void ParseBackground(const std::string &line, Effects &effects);
  void AddValue(const std::string &line, Effects &effects);
  void BeginScan();
  void StartBackground();

  LaserdiffSettings instrumentSettings;
  std::string serialNumber;
  bool awaitingSettings = false;
  bool settingsReceived = false;
  bool inSample = false;
  bool backgroundMode = false;
  std::size_t backgroundIndex = 0;
  Values currentValues;
  Values lastSample;
  std::vector<Values> backgroundScans;
  unsigned sampleNumber = 1;
  unsigned reportCount = 0;
  std::time_t lastReportTime = 0;
  bool telemetryState = true;
  std::uint32_t reportInterval = 0;
};

} // namespace Laserdiff
} // namespace Brinewright
