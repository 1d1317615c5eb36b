/*
 * Plays a serial instrument out of two halves that meet in one output schedule. The worker's step,
 * Turn, makes a sample when one is due, writes the output that has come due, then reads the line
 * and passes each byte to Handle, which gathers lines for HandleLine and sends breaks to
 * HandleBreak. Those move the state and queue their answers; WriteDue is the one place that writes
 * to the line. Setters, power methods and Send lock the mutex themselves, while the private
 * methods take no lock and rely on their caller, so a private method must not call a locking
 * public one.
 */
#include "LaserdiffSimulator.h"
#include "SimulatorMain.h"

#include <algorithm>
#include <cctype>

namespace Brinewright {
namespace LaserdiffSim {

const char *const LaserdiffSimulator::prompt = "L100x:>";

namespace {

// Unread bytes beyond which the driver is taken to be away: answers are then
// dropped rather than blocking the simulator on a full line.
const int backlogLimit = 4096;
const char breakByte = 0x03;
const std::size_t valuesPerSample = 40;
const std::size_t shortScanValues = 30;
const std::size_t backgroundScans = 20;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char may hold for bytes above 0x7F.
std::string Upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // Text of blanks alone must stop here: substr with npos as its start would throw
  // std::out_of_range.
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The constructor gives each of these names a value, and HandleSetting accepts a name only if the
// map holds it. A name added here also needs a case in Confirmation, or it is confirmed as a start
// condition.
const char *const settingNames[] = {"OM", "ST", "TD", "SP", "PD", "SI", "MA",
                                    "BI", "SB", "SM", "AS", "BB", "XR", "SC"};

// The answers to "SM" and "AS", which also confirm "SM=" and "AS=".
std::string StoreModeLine(const std::string &value) {
  // Only the exact text "1" selects the first answer; "0", "2" and an empty value all give the
  // second.
  return value == "1" ? "Data will be NOT stored after each sample!!!"
                      : "Data will be stored after each sample!!!";
}

std::string AutoStartLine(const std::string &value) {
  return value == "1" ? "AutoStart will occur upon power up!!!"
                      : "AutoStart will NOT occur upon power up!!!";
}

// The line by which the instrument confirms a changed setting.
std::string Confirmation(const std::string &name, const std::string &value) {
  if (name == "SM")
    return StoreModeLine(value);
  if (name == "AS")
    return AutoStartLine(value);
  if (name == "SC")
    return "Current Date/Time: " + value;
  if (name == "XR")
    return "Raw data output: " + value;
  if (name == "OM")
    return "New Operating Mode: " + value;
  if (name == "TD")
    return "New Start Condition data: " + value;
  if (name == "BI" || name == "SB")
    return "New Burst Interval: " + value;
  if (name == "BB")
    return "New RodAdaze Connection: " + value;
  return "New Start Condition Setting: " + value; // ST, SP, PD, SI, MA
}

} // namespace

LaserdiffSimulator::LaserdiffSimulator(const std::string &linkPath, bool poweredOn)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_9600, backlogLimit) {
  // Every name gets a value before anything reads the map, so the lookups with at() in
  // SettingsBlock cannot throw; entries are later changed or added but not erased.
  for (const char *name : settingNames)
    settings[name] = "0";
  settings["SM"] = "1";
  settings["XR"] = "1";
  settings["SC"] = "2024/03/05 14:07:09";
  if (poweredOn)
    PowerOn();
  // Started last, so that Turn finds the settings filled and the banner, if any, already queued.
  worker.Start([this](Lock &lock) { Turn(lock); });
}

// Does not look at the present state: called on a running instrument, it queues the banner again
// and leaves sleep or sampling as a restart would.
void LaserdiffSimulator::PowerOn() {
  Lock lock(mutex);
  Banner(Clock::now());
}

void LaserdiffSimulator::PowerOff() {
  Lock lock(mutex);
  state = State::Off;
  // Delayed answers and a half-received line go with the power, so neither turns up after the next
  // PowerOn.
  outgoing.Clear();
  pendingLine.clear();
}

void LaserdiffSimulator::Sleep() {
  Lock lock(mutex);
  state = State::Sleeping;
  breaksWhileAsleep = 0;
}

LaserdiffSimulator::State LaserdiffSimulator::GetState() const {
  Lock lock(mutex);
  return state;
}

// Stores the value without any confirmation on the line. A name outside the built-in list is added
// to the map, and from then on "XX=value" commands for it are accepted too.
void LaserdiffSimulator::SetSetting(const std::string &name, const std::string &value) {
  Lock lock(mutex);
  settings[Upper(name)] = value;
}

std::string LaserdiffSimulator::GetSetting(const std::string &name) const {
  Lock lock(mutex);
  const auto found = settings.find(Upper(name));
  return found == settings.end() ? "" : found->second;
}

void LaserdiffSimulator::SetSerialNumber(int serial) {
  Lock lock(mutex);
  serialNumber = serial;
}

void LaserdiffSimulator::SetBreaksToWake(unsigned value) {
  // Takes effect at once, even for an instrument that is already asleep, because HandleBreak
  // compares its count with this value at each break.
  Lock lock(mutex);
  breaksToWake = value;
}

void LaserdiffSimulator::SetSamplePeriod(Millis period) {
  Lock lock(mutex);
  samplePeriod = period;
}

void LaserdiffSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void LaserdiffSimulator::SetBadNumbers(bool value) {
  Lock lock(mutex);
  badNumbers = value;
}

void LaserdiffSimulator::SetShortScans(bool value) {
  Lock lock(mutex);
  shortScans = value;
}

void LaserdiffSimulator::SetAnswerDelay(Millis delay) {
  Lock lock(mutex);
  answerDelay = delay;
}

void LaserdiffSimulator::SetKeepFiles(bool keep) {
  Lock lock(mutex);
  keepFiles = keep;
}

// Due at once, so these bytes ignore the answer delay and can overtake an answer still waiting.
// They are dropped if the instrument is silent or off when WriteDue takes them.
void LaserdiffSimulator::Send(const std::string &bytes) {
  Lock lock(mutex);
  Queue(Clock::now(), bytes);
}

std::string LaserdiffSimulator::Received() const {
  return transcript.Received();
}

std::vector<std::string> LaserdiffSimulator::Commands() const {
  return transcript.Commands();
}

std::size_t LaserdiffSimulator::CountCommands(const std::string &command) const {
  return transcript.CountCommand(command);
}

std::size_t LaserdiffSimulator::CountBreaks() const {
  Lock lock(mutex);
  return breaks;
}

std::size_t LaserdiffSimulator::SamplesSent() const {
  Lock lock(mutex);
  return samplesSent;
}

// Yields values + 2 lines. The ring values depend on number modulo 7, so sample 3 starts with 403
// and sample 10 repeats it; the last ring is at least 90, so the subtraction cannot wrap.
std::vector<std::string> LaserdiffSimulator::SampleLines(std::size_t number, std::size_t values,
                                                         bool badNumber) {
  std::vector<std::string> lines = {"{"};
  for (std::size_t i = 0; i < values; ++i) {
    // Rings fall off outwards; value 33 is the laser power, the rest housekeeping.
    const unsigned value =
        i < 32 ? static_cast<unsigned>(400 - 10 * i + number % 7) : static_cast<unsigned>(1000 + i);
    // The bad number is the sixth value: in sample 0 it reads "350abc" (400 - 50), digits first,
    // so a parser that stops at the first letter would still accept it.
    lines.push_back("  " + std::to_string(value) + (badNumber && i == 5 ? "abc" : "") + " ");
  }
  lines.push_back("}");
  return lines;
}

void LaserdiffSimulator::Queue(Clock::time_point due, const std::string &bytes) {
  outgoing.Add(due, bytes);
}

// Joins the lines into one entry, so they go out in a single write. A prompt queued straight after
// has the same due time and relies on the schedule keeping the order of adding.
void LaserdiffSimulator::Answer(const std::vector<std::string> &lines, Clock::time_point now) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\r\n";
  Queue(now + answerDelay, text);
}

void LaserdiffSimulator::Banner(Clock::time_point now) {
  state = State::On;
  Answer({"Laserdiff-100X Firmware Version 2.1", "Firmware Filename: L100X_21.HEX"}, now);
  // With AS at "1" no prompt follows the banner, since the instrument goes straight to sampling
  // and takes no commands until a break.
  if (settings["AS"] == "1")
    StartSampling(now);
  else
    Queue(now + answerDelay, prompt);
}

void LaserdiffSimulator::StartSampling(Clock::time_point now) {
  state = State::Sampling;
  nextSample = now + answerDelay + samplePeriod;
  Answer({"Checking Start Conditions..."}, now);
}

// The bad-number fault touches the SI line alone, which then reads "SI = ten"; the stored setting
// stays as it was.
std::vector<std::string> LaserdiffSimulator::SettingsBlock() const {
  const auto value = [this](const char *name) { return settings.at(name); };
  return {"Laserdiff-100X Current Status and Settings",
          "SN = " + std::to_string(serialNumber),
          "OM = " + value("OM"),
          "ST = " + value("ST"),
          "TD = " + value("TD"),
          "SP = " + value("SP"),
          "PD = " + value("PD"),
          "MA = " + value("MA"),
          "SI = " + (badNumbers ? std::string("ten") : value("SI")),
          "BI = " + value("BI"),
          "SB = " + value("SB"),
          "BB = " + value("BB"),
          "Current Time = " + value("SC"),
          "Battery= 12",
          "Switch= 0",
          "Memory= 120"};
}

void LaserdiffSimulator::HandleBreak(Clock::time_point now) {
  // Counted in every state, even when off, but Handle returns before this point while the
  // instrument is silent, so breaks heard then are missing from the count.
  ++breaks;
  // A break drops a half-typed line and any open question, so that the next line is read as a
  // fresh command.
  pendingLine.clear();
  deleteQuestion.clear();
  depthQuestion = false;
  switch (state) {
  case State::Off:
    return;
  case State::Sleeping:
    // With breaksToWake at 6, the first five breaks get the "zzz" line and the sixth brings the
    // prompt. Values 0 and 1 both wake at the first break.
    if (++breaksWhileAsleep < breaksToWake) {
      Answer({"zzz...Press Stop Button or CTRL-C to wake up."}, now);
      return;
    }
    state = State::On;
    Queue(now + answerDelay, std::string("\r\n") + prompt);
    return;
  case State::Sampling:
    state = State::On;
    Answer({"", "Sampling Complete!"}, now);
    Queue(now + answerDelay, prompt);
    return;
  case State::On:
    Queue(now + answerDelay, std::string("\r\n") + prompt);
    return;
  }
}

void LaserdiffSimulator::HandleSetting(const std::string &name, const std::string &value,
                                       Clock::time_point now) {
  // The name arrives in upper case but not trimmed, so "SI =5" looks up "SI " and is refused. The
  // value is kept as typed, with no check of its range.
  if (settings.count(name) == 0) {
    Answer({"Command not recognized: " + name + "=" + value}, now);
  } else {
    settings[name] = value;
    // The empty line stands for the end of the echoed command.
    Answer({"", Confirmation(name, value)}, now);
  }
  Queue(now + answerDelay, prompt);
}

void LaserdiffSimulator::HandleLine(const std::string &raw, Clock::time_point now) {
  const std::string line = Trimmed(raw);
  if (!raw.empty())
    transcript.Command(raw);
  // Lines that come while sampling, asleep or off are already in the transcript but get no answer.
  // From the line, only a break leads out of sampling or sleep.
  if (state != State::On)
    return;
  if (line.empty()) {
    // An empty line leaves an open question open. A driver that ends lines with CR LF sends one
    // after each command, and the LF must not count as the reply to "DL" or "ZD".
    if (deleteQuestion.empty() && !depthQuestion)
      Queue(now + answerDelay, std::string("\r\n") + prompt);
    return;
  }
  if (!deleteQuestion.empty()) {
    // One line settles the question whatever it says: anything but "y" or "Y" means no, and a
    // command typed here is used up as the answer, not run.
    deleteQuestion.clear();
    if (Upper(line) == "Y" && !keepFiles)
      Answer({"1 file(s) erased"}, now);
    Queue(now + answerDelay, prompt);
    return;
  }
  if (depthQuestion) {
    depthQuestion = false;
    if (line == "1")
      Answer({"Previous Depth Offset = 0.12", "New Depth using corrected offset is 0.00 m"}, now);
    Queue(now + answerDelay, prompt);
    return;
  }
  const std::string command = Upper(line);
  const std::size_t equals = command.find('=');
  // Must come before the comparisons below, which match whole commands: "SM" asks for the setting,
  // "SM=0" changes it.
  if (equals != std::string::npos) {
    HandleSetting(command.substr(0, equals), line.substr(equals + 1), now);
    return;
  }
  if (command == "SM") {
    Answer({StoreModeLine(settings["SM"])}, now);
  } else if (command == "AS") {
    Answer({AutoStartLine(settings["AS"])}, now);
  } else if (command == "ZD") {
    depthQuestion = true;
    Answer({"Zero depth sensor",
            "Instrument must be at zero depth and similar temperature to field conditions.",
            "Enter 1 to continue, 0 to cancel"},
           now);
    return;
  } else if (command == "DS 1" || command == "DS") {
    Answer(SettingsBlock(), now);
  } else if (command == "GO") {
    // No prompt here or after "ZZ": the instrument is no longer taking commands, and HandleBreak
    // sends the prompt when it comes back.
    StartSampling(now);
    return;
  } else if (command == "ZZ") {
    state = State::Sleeping;
    breaksWhileAsleep = 0;
    Answer({"zzz...Press Stop Button or CTRL-C to wake up."}, now);
    return;
  } else if (command == "ZS") {
    std::vector<std::string> lines = {"Acquire Background function started"};
    // Each scan is 42 lines (40 values and two braces), so the whole answer has 842 lines; with
    // short scans it is 20 * 32 + 2 = 642.
    for (std::size_t scan = 0; scan < backgroundScans; ++scan) {
      const std::vector<std::string> one =
          SampleLines(scan, shortScans ? shortScanValues : valuesPerSample, false);
      lines.insert(lines.end(), one.begin(), one.end());
    }
    lines.push_back("Power is now Off");
    Answer(lines, now);
  } else if (command == "GX") {
    Simulators::RecordSent();
    Answer(SampleLines(samplesSent, shortScans ? shortScanValues : valuesPerSample, badNumbers),
           now);
  } else if (command.compare(0, 3, "DL ") == 0) {
    // The name cannot be empty: the line was trimmed, so "DL" with only blanks after it fails the
    // test for "DL " and is not recognized. That matters because an empty deleteQuestion means
    // that no question is open.
    deleteQuestion = Trimmed(line.substr(3));
    Queue(now + answerDelay, "Do you want to delete files named " + deleteQuestion + "? (y/n) ");
    return;
  } else {
    Answer({"Command not recognized: " + line}, now);
  }
  Queue(now + answerDelay, prompt);
}

void LaserdiffSimulator::Handle(char byte, Clock::time_point now) {
  transcript.Heard(byte);
  // A silent instrument still records what it hears but acts on none of it, so its state and open
  // questions stay as they were.
  if (silent)
    return;
  if (byte == breakByte) {
    HandleBreak(now);
    return;
  }
  if (byte != '\r' && byte != '\n') {
    pendingLine += byte;
    return;
  }
  const std::string line = pendingLine;
  pendingLine.clear();
  HandleLine(line, now);
}

// Entries that come due while silent or off are taken out and thrown away, so they do not burst
// out once the instrument speaks again.
void LaserdiffSimulator::WriteDue(Clock::time_point now) {
  for (std::string bytes; outgoing.TakeDue(now, bytes);)
    if (!silent && state != State::Off)
      serialLine.Write(bytes);
}

void LaserdiffSimulator::Turn(Lock &lock) {
  Clock::time_point now = Clock::now();
  if (state == State::Sampling && !silent && now >= nextSample) {
    Answer(SampleLines(samplesSent, shortScans ? shortScanValues : valuesPerSample, badNumbers),
           now);
    ++samplesSent;
    Simulators::RecordSent();
    // Counted from now rather than from the old due time, so a late turn shifts the later samples
    // and does not cause a burst to catch up.
    nextSample = now + samplePeriod;
  }
  WriteDue(now);

  Clock::time_point wake = outgoing.Earliest(now + Millis(20));
  if (state == State::Sampling)
    wake = std::min(wake, nextSample);
  const TarvoFramework::ByteArray bytes = serialLine.Read(lock, wake - now);

  // The read may have waited, so the time is taken again; answer delays then count from the
  // arrival of the bytes.
  now = Clock::now();
  for (const unsigned char byte : bytes)
    Handle(static_cast<char>(byte), now);
}

} // namespace LaserdiffSim
} // namespace Brinewright
