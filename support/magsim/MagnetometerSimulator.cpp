/*
 * Plays a magnetometer that is driven by single characters and sends timed records. The worker's
 * step, Turn, emits a record when one is due, writes what the schedule releases, then reads the
 * line and gives each byte to Handle. Handle uses the mode to decide whether a byte answers an
 * open question, adds a clock digit or goes to HandleCommand. The instrument has no clock of its
 * own, only an offset added to system time, which both records and time answers use. Setters and
 * Send lock the mutex; the private methods take no lock and rely on their caller.
 */
#include "MagnetometerSimulator.h"
#include "SimulatorMain.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Brinewright {
namespace MagSim {

namespace {

// Unread bytes beyond which the driver is taken to be away: records are then
// dropped rather than blocking the simulator on a full line.
const int backlogLimit = 1024;

using Clock = MagnetometerSimulator::Clock;

const char *RateAnswer(char rate) {
  switch (rate) {
  case '1':
    return "Cycle at 4Hz";
  case '2':
    return "Cycle at 2Hz";
  case '3':
    return "Cycle at 1Hz";
  case '4':
    return "Cycle at 0.3Hz";
  case '5':
    return "Cycle at 0.2Hz";
  default:
    return "Cycle at 0.1Hz";
  }
}

// The rate must be '1' to '6', as it indexes the table directly; HandleCommand passes nothing
// else. For example, '4' gives index 3 and 3333 ms, the period of 0.3 Hz.
std::chrono::milliseconds RatePeriod(char rate) {
  const long periods[] = {250, 500, 1000, 3333, 5000, 10000};
  return std::chrono::milliseconds(periods[rate - '1']);
}

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The time of "jjjyyHHMMSS", or false when the digits name no time.
bool ParseClockDigits(const std::string &digits, Clock::time_point &time) {
  // Needs exactly eleven digits, which Handle ensures; stoi would throw on other text.
  // "06524140709" gives day 65 of 2024 at 14:07:09, which is 5 March.
  const int day = std::stoi(digits.substr(0, 3));
  const int year = 2000 + std::stoi(digits.substr(3, 2));
  const int hours = std::stoi(digits.substr(5, 2));
  const int minutes = std::stoi(digits.substr(7, 2));
  const int seconds = std::stoi(digits.substr(9, 2));
  // A second of 60 passes and rolls into the next minute. On failure, time is left untouched.
  if (day < 1 || day > 366 || hours > 23 || minutes > 59 || seconds > 60)
    return false;
  std::tm first{};
  first.tm_year = year - 1900;
  first.tm_mday = 1;
  // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
  const time_t start = timegm(&first);
  // Days count from 1, hence day - 1: day 65 adds 64 whole days to 1 January.
  time = Clock::from_time_t(start + (day - 1) * 86400L + hours * 3600L + minutes * 60L + seconds);
  return true;
}

} // namespace

MagnetometerSimulator::MagnetometerSimulator(const std::string &linkPath)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_9600, backlogLimit) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

void MagnetometerSimulator::SetClockOffset(double seconds) {
  Lock lock(mutex);
  clockOffset = seconds;
}

double MagnetometerSimulator::GetClockOffset() const {
  Lock lock(mutex);
  return clockOffset;
}

void MagnetometerSimulator::SetClockStuck(bool stuck) {
  Lock lock(mutex);
  clockStuck = stuck;
}

void MagnetometerSimulator::SetField(double nanotesla) {
  Lock lock(mutex);
  field = nanotesla;
}

void MagnetometerSimulator::SetFlags(const std::string &letters) {
  Lock lock(mutex);
  flags = "    ";
  const std::string order = "WPMG";
  // Each letter has a fixed column whatever the order of the input: "GW" becomes "W  G". Other
  // letters are ignored, and an empty string clears all four.
  for (std::size_t i = 0; i < order.size(); ++i)
    if (letters.find(order[i]) != std::string::npos)
      flags[i] = order[i];
}

void MagnetometerSimulator::SetZeroPressure(unsigned millivolts) {
  Lock lock(mutex);
  // Keeps the reading within the three digits of the answer: 1234 becomes 234.
  zeroPressure = millivolts % 1000;
}

void MagnetometerSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void MagnetometerSimulator::SetAnswerDelay(Millis delay) {
  Lock lock(mutex);
  answerDelay = delay;
}

void MagnetometerSimulator::SetRecordDelivery(RecordDelivery value, Millis gap) {
  Lock lock(mutex);
  delivery = value;
  splitGap = gap;
}

void MagnetometerSimulator::CorruptNextRecords(unsigned count) {
  Lock lock(mutex);
  // Replaces the count of records still to be corrupted, it does not add to it; 0 ends the fault.
  corruptRecords = count;
}

// Due at once: neither the answer delay nor the silent fault holds these bytes back, and they do
// not wait for the rest of a split record.
void MagnetometerSimulator::Send(const std::string &bytes) {
  Lock lock(mutex);
  Queue(Clock::now(), bytes);
}

void MagnetometerSimulator::SendBanner() {
  Send("\r\nSerial Number 4711 Magnetometer ready\r\n");
}

std::string MagnetometerSimulator::Received() const {
  return transcript.Received();
}

std::size_t MagnetometerSimulator::CountReceived(char command) const {
  return transcript.CountReceived(std::string(1, command));
}

bool MagnetometerSimulator::IsCycling() const {
  Lock lock(mutex);
  return cycling;
}

std::size_t MagnetometerSimulator::RecordsSent() const {
  Lock lock(mutex);
  return recordsSent;
}

bool MagnetometerSimulator::LastClockSetting(ClockSetting &setting) const {
  Lock lock(mutex);
  // The caller's setting is left alone when there is nothing to report.
  if (clockWasSet)
    setting = clockSetting;
  return clockWasSet;
}

std::string MagnetometerSimulator::FormatTime(Clock::time_point instrumentTime) {
  const auto sinceEpoch = instrumentTime.time_since_epoch();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  // Cut off, not rounded: 987 ms gives 9, so the time never shows a tenth that has not been
  // reached.
  const long tenths =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - whole).count() / 100;
  const time_t seconds = static_cast<time_t>(whole.count());
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  // tm_yday counts from 0 and the instrument from 1. On 5 March 2024 at 14:07:09.9 the text is
  // "24.065/14:07:09.9".
  std::snprintf(text, sizeof text, "%02d.%03d/%02d:%02d:%02d.%ld", utc.tm_year % 100,
                utc.tm_yday + 1, utc.tm_hour, utc.tm_min, utc.tm_sec, tenths);
  return text;
}

std::string MagnetometerSimulator::FormatRecord(Clock::time_point instrumentTime, double field,
                                                const std::string &flags) {
  char text[128];
  // Field, signal strength, depth, leak, measurement time, signal quality.
  std::snprintf(text, sizeof text, "*%s   %010.4f   %03u   %06.2f    %1u %04u     %2s %-4.4s ",
                FormatTime(instrumentTime).c_str(), field, 123u, 12.34, 0u, 250u, "99",
                flags.c_str());
  return text;
}

Clock::time_point MagnetometerSimulator::InstrumentTime(Clock::time_point now) const {
  return now + Seconds(clockOffset);
}

void MagnetometerSimulator::Queue(Clock::time_point due, const std::string &bytes) {
  outgoing.Add(due, bytes);
}

// recordEnds starts at the clock's epoch, so it holds nothing back until a record is split. With a
// 300 ms gap, an answer to a command that comes 100 ms after the first part waits for the
// remaining 200 ms.
void MagnetometerSimulator::Answer(const std::string &line, Clock::time_point now) {
  // Never in the middle of a record that is still going out.
  Queue(std::max(now + answerDelay, recordEnds), line + "\r\n");
}

void MagnetometerSimulator::Handle(char byte, Clock::time_point now) {
  transcript.Heard(byte);
  if (silent)
    return;
  switch (mode) {
  case Mode::ZeroQuestion:
    // The question lasts for one byte only. An 'n' goes on to HandleCommand and is ignored there,
    // but a '3' starts cycling.
    mode = Mode::Command;
    if (byte == 'y') {
      char line[32];
      std::snprintf(line, sizeof line, "Zero pressure is %03umV", zeroPressure);
      Answer(line, now);
      return;
    }
    break; // anything else cancels the question and counts as a command
  case Mode::ClockDigits:
    // Digits are taken here before they can act as commands, so a '0' in the date does not stop
    // cycling. Any other byte abandons the entry and is run as a command.
    if (byte >= '0' && byte <= '9') {
      if (digits.empty())
        clockSetting.firstDigit = now;
      digits += byte;
      if (digits.size() < 11)
        return;
      mode = Mode::Command;
      Clock::time_point time;
      // Digits that name no time change nothing, yet the answer below still follows, showing the
      // clock as it stands.
      if (ParseClockDigits(digits, time)) {
        // The new time takes effect as the last digit arrives.
        if (!clockStuck)
          clockOffset = std::chrono::duration<double>(time - now).count();
        clockSetting.digits = digits;
        clockSetting.lastDigit = now;
        // Also set when the clock is stuck: it tells that a valid setting arrived, not that it was
        // taken.
        clockWasSet = true;
      }
      Answer("Time: " + FormatTime(InstrumentTime(now)), now);
      return;
    }
    mode = Mode::Command;
    break;
  case Mode::Command:
    break;
  }
  HandleCommand(byte, now);
}

void MagnetometerSimulator::HandleCommand(char byte, Clock::time_point now) {
  switch (byte) {
  case '0':
    cycling = false;
    // Without this, a record held for joining would go out later, paired with the first record of
    // the next cycling run.
    heldRecord.clear();
    Answer("Cycling off", now);
    break;
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
    cycling = true;
    period = RatePeriod(byte);
    // The first record comes a full period after the command; repeating a rate command starts the
    // wait again.
    nextRecord = now + period;
    Answer(RateAnswer(byte), now);
    break;
  case 'p':
    mode = Mode::ZeroQuestion;
    Answer("Set zero pressure now? (y/n)", now);
    break;
  case 't':
    Answer("Time: " + FormatTime(InstrumentTime(now)), now);
    break;
  case 'T':
    mode = Mode::ClockDigits;
    // An abandoned entry leaves its digits behind, and they would count towards the eleven.
    digits.clear();
    Answer("Enter Julian date and time (jjjyyHHMMSS)", now);
    break;
  default:
    break; // the instrument ignores what it does not know
  }
}

void MagnetometerSimulator::EmitRecord(Clock::time_point now) {
  std::string record = FormatRecord(InstrumentTime(now), field, flags);
  if (corruptRecords > 0) {
    --corruptRecords;
    // For a field of the usual ten characters, position 30 is its last digit, so 52123.4567 loses
    // its 7. The string keeps its length, and the NUL is sent like any other character.
    record[30] = '\0';
  }
  record += "\r\n";
  // Counts records as they are made, so one held for joining is already included before it is
  // written.
  ++recordsSent;
  Simulators::RecordSent();
  switch (delivery) {
  case RecordDelivery::Whole:
    Queue(now, record);
    break;
  case RecordDelivery::Split:
    // The cut falls just before the last digit of a ten-character field: the first part ends in
    // "52123.456" and the second begins with "7".
    Queue(now, record.substr(0, 30));
    recordEnds = now + splitGap;
    Queue(recordEnds, record.substr(30));
    break;
  case RecordDelivery::Joined:
    // The first record of a pair waits here for a whole period and keeps its own time stamp; the
    // second sends both in one write.
    if (heldRecord.empty()) {
      heldRecord = record;
    } else {
      Queue(now, heldRecord + record);
      heldRecord.clear();
    }
    break;
  }
}

// Does not look at silent: output queued before the silence began still goes out.
void MagnetometerSimulator::WriteDue(Clock::time_point now) {
  for (std::string bytes; outgoing.TakeDue(now, bytes);)
    serialLine.Write(bytes);
}

void MagnetometerSimulator::Turn(Lock &lock) {
  Clock::time_point now = Clock::now();
  if (cycling && !silent && now >= nextRecord) {
    EmitRecord(now);
    nextRecord = Simulators::NextDue(nextRecord, period, now);
  }
  WriteDue(now);

  Clock::time_point wake = outgoing.Earliest(now + Millis(50));
  // A silent instrument's next record never comes due: waking for it would spin.
  if (cycling && !silent)
    wake = std::min(wake, nextRecord);
  const TarvoFramework::ByteArray bytes = serialLine.Read(lock, wake - now);

  // Taken again after the wait, since it becomes the arrival time of the clock digits and the base
  // for the new offset.
  now = Clock::now();
  for (const unsigned char byte : bytes)
    Handle(static_cast<char>(byte), now);
}

} // namespace MagSim
} // namespace Brinewright
