/*
 * Interprets the instrument's text output one line at a time. Handle first derives the new status
 * from fixed texts in the line, then lets at most one parser read it, chosen by that status and by
 * the modes earlier lines left behind. Samples and background scans collect in one shared buffer,
 * which an opening brace empties and a closing brace hands over. Settings lines are matched
 * against a table of keys. What the caller must act on comes back in an Effects value, where a
 * value that does not convert becomes a fault text instead of an exception.
 */
#include "LaserdiffCodec.h"

#include "LaserdiffStatus.h"

#include "TarvoFramework/values/LexicalCast.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <functional>
#include <locale>

namespace Brinewright {
namespace Laserdiff {

const char *const LaserdiffLineDialogue::prompt = "L100x:>";
const char *const LaserdiffLineDialogue::sleepingText =
    "zzz...Press Stop Button or CTRL-C to wake up.";
const char *const LaserdiffLineDialogue::samplingText = "Checking Start Conditions...";
const char *const LaserdiffLineDialogue::settingsHeader =
    "Laserdiff-100X Current Status and Settings";
const char *const LaserdiffLineDialogue::settingsEnd = "Memory=";
const char *const LaserdiffLineDialogue::backgroundStart = "Acquire Background function started";
const char *const LaserdiffLineDialogue::backgroundEnd = "Power is now Off";

namespace {

// StatusAfter takes either of these texts as a sign that the instrument is on, just as it does the
// prompt.
const char *const bannerTexts[] = {"Laserdiff-100X Firmware Version", "Firmware Filename:"};
const char *const samplingComplete = "Sampling Complete!";
const char *const notRecognized = "Command not recognized: ";
// The closing blank belongs to the text: ParseSample takes everything behind it as the number.
const char *const freeMemoryText = "Bytes available in memory: ";

bool Contains(const std::string &line, const char *text) {
  return line.find(text) != std::string::npos;
}

std::int32_t Signed(const std::string &text) {
  return TarvoFramework::LexicalCast<std::int32_t>(text);
}

std::uint32_t Unsigned(const std::string &text) {
  return TarvoFramework::LexicalCast<std::uint32_t>(text);
}

// The instrument writes its flags as one digit.
bool Digit(const std::string &text) {
  // Throws the same exception type that ParseSettings catches for numbers, so a "2" or an empty
  // value becomes a fault and the setting keeps its old value.
  if (text != "0" && text != "1")
    throw boost::bad_lexical_cast(typeid(std::string), typeid(bool));
  return text == "1";
}

// A key of the settings reply and what its value (the rest of the line) sets.
struct SettingsKey {
  const char *key;
  std::function<void(LaserdiffSettings &, std::string &serial, const std::string &value)> store;
};

// Built on the first call and shared by later ones. Keys such as "SN = " include their closing
// blank, because the value starts right behind the key.
const std::vector<SettingsKey> &SettingsKeys() {
  typedef LaserdiffSettings S;
  typedef const std::string V;
  static const std::vector<SettingsKey> keys = {
      {"AutoStart will NOT occur upon power up!!!",
       [](S &s, std::string &, V &) { s.SetAutoStart(false); }},
      {"AutoStart will occur upon power up!!!",
       [](S &s, std::string &, V &) { s.SetAutoStart(true); }},
      // The instrument words store mode the other way round.
      {"Data will be NOT stored after each sample!!!",
       [](S &s, std::string &, V &) { s.SetStoreMode(true); }},
      {"Data will be stored after each sample!!!",
       [](S &s, std::string &, V &) { s.SetStoreMode(false); }},
      {"SN = ",
       [](S &s, std::string &serial, V &v) {
         // The conversion comes first, so a number that does not convert leaves the serial text
         // untouched. The text is made from the stored number, not copied from the line.
         s.SetSerialNumber(Signed(v));
         serial = std::to_string(s.GetSerialNumber());
       }},
      {"OM = ", [](S &s, std::string &, V &v) { s.SetOperatingMode(Unsigned(v)); }},
      {"ST = ", [](S &s, std::string &, V &v) { s.SetStartCondition(Unsigned(v)); }},
      {"TD = ", [](S &s, std::string &, V &v) { s.SetStartConditionData(v); }},
      {"SP = ", [](S &s, std::string &, V &v) { s.SetStopCondition(Unsigned(v)); }},
      {"PD = ", [](S &s, std::string &, V &v) { s.SetStopConditionData(v); }},
      {"MA = ", [](S &s, std::string &, V &v) { s.SetMeasurementsPerAverage(Signed(v)); }},
      {"SI = ", [](S &s, std::string &, V &v) { s.SetSampleInterval(Signed(v)); }},
      {"BI = ", [](S &s, std::string &, V &v) { s.SetBurstInterval(Signed(v)); }},
      {"SB = ", [](S &s, std::string &, V &v) { s.SetSamplesPerBurst(Signed(v)); }},
      {"BB = ", [](S &s, std::string &, V &v) { s.SetRodAdazeState(Digit(v)); }},
      {"Current Time = ", [](S &s, std::string &, V &v) { s.SetDateTime(v); }},
      {"Battery= ", [](S &s, std::string &, V &v) { s.SetBatteryVoltage(Signed(v)); }},
      {"Switch= ", [](S &s, std::string &, V &v) { s.SetSwitchState(Digit(v)); }},
      {"Memory= ", [](S &s, std::string &, V &v) { s.SetFreeMemory(Signed(v)); }}};
  return keys;
}

} // namespace

LaserdiffLineDialogue::LaserdiffLineDialogue() {
  currentValues.reserve(valuesPerScan);
}

// Reading clears the flag, so one settings block answers one poll.
bool LaserdiffLineDialogue::TakeSettingsReceived() {
  const bool received = settingsReceived;
  settingsReceived = false;
  return received;
}

// The tests run in order and a later match wins: a line with both the prompt and the sampling text
// gives sampling. A line with none of the texts keeps the status passed in.
std::uint32_t LaserdiffLineDialogue::StatusAfter(const std::string &line, std::uint32_t status) {
  if (Contains(line, prompt) || Contains(line, bannerTexts[0]) || Contains(line, bannerTexts[1]))
    status = LASERDIFF_ON;
  if (Contains(line, samplingText))
    status = LASERDIFF_SAMPLING;
  if (Contains(line, sleepingText))
    status = LASERDIFF_SLEEPING;
  if (Contains(line, samplingComplete))
    status = LASERDIFF_ON;
  return status;
}

LaserdiffLineDialogue::Effects
LaserdiffLineDialogue::Handle(const std::string &line, std::uint32_t status, std::time_t now) {
  Effects effects;
  effects.status = StatusAfter(line, status);
  // Numbering restarts here, so the first sample of the next run is number 1 again.
  if (Contains(line, samplingComplete))
    sampleNumber = 1;
  if (Contains(line, backgroundStart))
    StartBackground();
  // Cleared before the branches below, so the line that ends the background run is not parsed as
  // part of it.
  if (Contains(line, backgroundEnd))
    backgroundMode = false;

  // Sampling takes precedence over an awaited settings block, and that over background mode, so a
  // line goes to one parser only. The status tested is the one after this line, so the line that
  // starts sampling already goes to ParseSample.
  if (effects.status == LASERDIFF_SAMPLING) {
    ParseSample(line, now, effects);
  } else if (awaitingSettings || Contains(line, settingsHeader)) {
    awaitingSettings = true;
    ParseSettings(line, effects);
    // Tested after the parse, so the memory value on the closing line is stored before the block
    // is reported as ended.
    if (Contains(line, settingsEnd)) {
      awaitingSettings = false;
      settingsReceived = true;
      effects.settingsBlockEnded = true;
    }
  } else if (backgroundMode) {
    ParseBackground(line, effects);
  } else if (Contains(line, notRecognized)) {
    effects.commandNotRecognized = true;
  }
  return effects;
}

void LaserdiffLineDialogue::StartBackground() {
  backgroundMode = true;
  backgroundIndex = 0;
  currentValues.clear();
  // Fills the table with 20 scans of 40 empty strings, so a scan that does not arrive reads as
  // empty values and a slot can be indexed from the start.
  backgroundScans.assign(backgroundScanCount, Values(valuesPerScan));
}

void LaserdiffLineDialogue::BeginScan() {
  // The values are those collected since this "{": a scan whose "}" never came is dropped,
  // never joined to this one.
  currentValues.clear();
  inSample = true;
}

void LaserdiffLineDialogue::LineCut() {
  currentValues.clear();
  inSample = false;
}

void LaserdiffLineDialogue::AddValue(const std::string &line, Effects &effects) {
  const std::string value = boost::algorithm::trim_copy(line, std::locale::classic());
  if (value.empty())
    return;
  // At the limit, further values are dropped with one fault apiece, but the scan stays open and
  // its "}" still delivers the first 1000.
  if (currentValues.size() >= maxSampleValues) {
    effects.faults.push_back("value '" + value + "' dropped: the scan already holds " +
                             std::to_string(maxSampleValues) + " values");
    return;
  }
  currentValues.push_back(value);
}

void LaserdiffLineDialogue::ParseSample(const std::string &line, std::time_t now,
                                        Effects &effects) {
  if (Contains(line, "{")) {
    BeginScan();
    return;
  }
  if (Contains(line, "}")) {
    // A "}" with no "{" before it ends the tail of a sample that was cut: no sample at all.
    if (!inSample)
      return;
    // The swap hands over the values without copying and leaves the old sample's storage in the
    // buffer. The reserve matters the first time, when lastSample had no storage to give back.
    lastSample.swap(currentValues);
    currentValues.clear();
    currentValues.reserve(valuesPerScan);
    effects.sampleEnded = true;
    effects.sampleNumber = sampleNumber;
    if (telemetryState) {
      // With an interval of 120, five samples are reported, then none until one arrives at least
      // 120 seconds after the fifth. That sample resets the count but is not reported itself; the
      // next one is. With an interval of 0 the count resets every time, so every sample is
      // reported.
      if (reportCount < reportBurst) {
        effects.report = true;
        lastReportTime = now;
        ++reportCount;
      }
      if (now - lastReportTime >= static_cast<std::time_t>(reportInterval))
        reportCount = 0;
    }
    ++sampleNumber;
    inSample = false;
    return;
  }
  if (inSample && !line.empty()) {
    AddValue(line, effects);
    return;
  }
  const std::size_t memory = line.find(freeMemoryText);
  // Read only outside braces and while the settings say that data is stored after each sample,
  // which is store mode false.
  if (memory != std::string::npos && !instrumentSettings.GetStoreMode()) {
    const std::string value = line.substr(memory + std::string(freeMemoryText).size());
    try {
      instrumentSettings.SetFreeMemory(Signed(value));
    } catch (const boost::bad_lexical_cast &) {
      effects.faults.push_back(std::string(freeMemoryText) + "value '" + value +
                               "' is not a number");
    }
  }
}

void LaserdiffLineDialogue::ParseSettings(const std::string &line, Effects &effects) {
  // The search does not end at the first match, and one value that fails does not keep the other
  // keys from being tried.
  for (const SettingsKey &key : SettingsKeys()) {
    const std::size_t at = line.find(key.key);
    if (at == std::string::npos)
      continue;
    const std::string value = line.substr(at + std::string(key.key).size());
    try {
      key.store(instrumentSettings, serialNumber, value);
    } catch (const boost::bad_lexical_cast &) {
      effects.faults.push_back(std::string("settings value '") + key.key + value +
                               "' does not convert");
    }
  }
}

void LaserdiffLineDialogue::ParseBackground(const std::string &line, Effects &effects) {
  if (Contains(line, "{")) {
    BeginScan();
  } else if (Contains(line, "}")) {
    if (!inSample)
      return; // the tail of a cut scan: its slot stays as it was
    // Scans are counted from 0 and faults from 1: with the table full at index 20, the text names
    // scan 21. The index advances for a dropped scan too, so later faults carry their own numbers.
    if (backgroundIndex < backgroundScans.size())
      backgroundScans[backgroundIndex].swap(currentValues);
    else
      effects.faults.push_back("background scan " + std::to_string(backgroundIndex + 1) +
                               " dropped: the table holds " + std::to_string(backgroundScanCount) +
                               " scans");
    currentValues.clear();
    inSample = false;
    ++backgroundIndex;
  } else if (inSample && !line.empty()) {
    AddValue(line, effects);
  }
}

} // namespace Laserdiff
} // namespace Brinewright
