/*
 * Plays a fluorometer at the far end of a serial line. A worker thread calls Turn, which queues a
 * data line when one is due, writes the collected output and then passes the bytes it reads to
 * Handle. Handle follows the question-and-answer modes and leaves requests ended by CR to Request.
 * Replies are only appended to outgoing, so they leave on the next Turn. The public setters and
 * getters lock the mutex or leave it to the transcript, while the private methods take no lock and
 * rely on the one Turn is given.
 */
#include "ChlorosenseSimulator.h"
#include "SimulatorMain.h"

#include "OutputSchedule.h"

#include <cstdio>
#include <ctime>

namespace Brinewright {
namespace ChloroSim {

namespace {

const char *const prompt = "L: \r\n";

const char *const configuration[] = {"Aquatracka configuration",
                                     "Channel 1: chlorophyll",
                                     "Range: auto",
                                     "Gain: x10",
                                     "Averaging: 8",
                                     "Interval: 1 s",
                                     "Output: ASCII",
                                     "Baud: 9600",
                                     "Memory: internal",
                                     "Clock: UTC",
                                     "Checksum: on"};

// The serial line, then five coefficient lines; the driver keeps the second,
// fourth and fifth.
const char *const header = "155-0042 Aquatracka\r\n"
                           "0.000000E+00,0.000000E+00,0.000000E+00\r\n"
                           "1.000000E-06,2.500000E-03,-5.000000E+00\r\n"
                           "0.000000E+00,0.000000E+00,0.000000E+00\r\n"
                           "1.000000E+00,0.000000E+00,0.000000E+00\r\n"
                           "0.000000E+00,1.200000E+01,-1.000000E-01\r\n";

} // namespace

// The thread starts in the constructor body, once the members it uses are initialised. Since
// period is const, the data rate is fixed here.
ChlorosenseSimulator::ChlorosenseSimulator(const std::string &linkPath, Millis period)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_9600,
                 Simulators::SimulatorLine::Unlimited),
      period(period) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

void ChlorosenseSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void ChlorosenseSimulator::SetPromptedData(bool value) {
  Lock lock(mutex);
  prompted = value;
}

void ChlorosenseSimulator::SetReadings(int t, int r, int s) {
  Lock lock(mutex);
  rawTemperature = t;
  reference = r;
  signal = s;
}

std::string ChlorosenseSimulator::Received() const {
  return transcript.Received();
}

std::size_t ChlorosenseSimulator::CountReceived(const std::string &request) const {
  return transcript.CountReceived(request);
}

bool ChlorosenseSimulator::IsLogging() const {
  Lock lock(mutex);
  return logging;
}

std::size_t ChlorosenseSimulator::DataLinesSent() const {
  Lock lock(mutex);
  return dataLines;
}

std::string ChlorosenseSimulator::DateSet() const {
  Lock lock(mutex);
  return dateSet;
}

std::string ChlorosenseSimulator::TimeSet() const {
  Lock lock(mutex);
  return timeSet;
}

// Each reading is cut to five digits, but the last field is the sum of the uncut readings modulo
// 1000: 1234, 2345 and 567 add up to 4146 and give "01234,02345,00567,146". gmtime_r fills a
// local, so threads share no time buffer.
std::string ChlorosenseSimulator::FormatDataLine(std::time_t utc, int t, int r, int s) {
  std::tm time{};
  gmtime_r(&utc, &time);
  char text[96];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d,%02d:%02d:%02d.00,%05d,%05d,%05d,%03d",
                time.tm_mday, time.tm_mon + 1, time.tm_year % 100, time.tm_hour, time.tm_min,
                time.tm_sec, t % 100000, r % 100000, s % 100000, (t + r + s) % 1000);
  return text;
}

void ChlorosenseSimulator::Reply(const std::string &lines) {
  outgoing += lines;
}

void ChlorosenseSimulator::EmitData() {
  ++dataLines;
  Simulators::RecordSent();
  Reply((prompted ? "L: " : "") +
        FormatDataLine(std::time(nullptr) + clockOffset, rawTemperature, reference, signal) +
        "\r\n");
}

// Runs when time digits are entered and uses the last date stored; unless both have six digits the
// offset stays as it was. "170326" and "101500" mean 17 March 2026 10:15:00 UTC; with the system
// at 10:00:00 that day the offset becomes 900 seconds. Handle collects digits only, so stoi cannot
// throw.
void ChlorosenseSimulator::SetClockFromDigits() {
  if (dateSet.size() != 6 || timeSet.size() != 6)
    return;
  auto number = [](const std::string &digits, std::size_t at) {
    return std::stoi(digits.substr(at, 2));
  };
  std::tm set{};
  set.tm_mday = number(dateSet, 0);
  set.tm_mon = number(dateSet, 2) - 1;
  set.tm_year = 100 + number(dateSet, 4);
  set.tm_hour = number(timeSet, 0);
  set.tm_min = number(timeSet, 2);
  set.tm_sec = number(timeSet, 4);
  clockOffset = static_cast<long>(timegm(&set) - std::time(nullptr));
}

void ChlorosenseSimulator::Request(char request) {
  switch (request) {
  case 0:
    Reply(prompt);
    break;
  case 'V':
    Reply(std::string("Chelsea Technologies Aquatracka Mk III v2.1\r\n") + prompt);
    break;
  case 'S':
    for (const char *line : configuration)
      Reply(std::string(line) + "\r\n");
    Reply(prompt);
    break;
  case 'O':
    Reply(std::string(header) + prompt);
    break;
  case 'E':
    logging = true;
    paused = false;
    EmitData();
    nextData = Clock::now() + period;
    break;
  case '\x13':
    // Pausing leaves logging set, which is how the resume byte knows whether to send data again.
    // Resuming while not logging gets no answer at all.
    paused = true;
    Reply(prompt);
    break;
  case '\x11':
    paused = false;
    if (logging)
      EmitData();
    break;
  case '\x16':
    Reply(std::string("Verbose on\r\n") + prompt);
    break;
  case '\x1A':
    Reply(std::string("Verbose off\r\n") + prompt);
    break;
  default:
    break; // the instrument ignores what it does not know
  }
}

void ChlorosenseSimulator::Handle(char byte) {
  // Recorded before the silence test, so the transcript also shows what a silent instrument was
  // sent.
  transcript.Heard(byte);
  if (silent)
    return;
  switch (mode) {
  case Mode::AbortQuestion:
    // Any byte but "y" drops the question and is then treated as a normal command byte: after "A",
    // "n" becomes the pending request, and its CR gets no reply because Request does not know it.
    mode = Mode::Command;
    if (byte == 'y') {
      logging = false;
      Reply(std::string("Data acquisition aborted\r\n") + prompt);
      return;
    }
    break;
  case Mode::DateDigits:
  case Mode::TimeDigits:
    if (byte >= '0' && byte <= '9') {
      digits += byte;
      return;
    }
    if (byte == '\r') {
      (mode == Mode::DateDigits ? dateSet : timeSet) = digits;
      if (mode == Mode::TimeDigits)
        SetClockFromDigits();
      mode = Mode::Command;
      Reply(prompt);
      return;
    }
    // A byte that is neither digit nor CR abandons the entry, keeps the date or time stored
    // earlier, and goes on to the command switch below.
    mode = Mode::Command;
    break;
  case Mode::Command:
    break;
  }
  switch (byte) {
  case '\r':
    Request(pending);
    pending = 0;
    break;
  case '\n':
    break;
  case 'A':
    Reply("Abort data Acquisition? (y/n)\r\n");
    mode = Mode::AbortQuestion;
    break;
  case 'd':
    Reply("Enter Date (DDMMYY)\r\n");
    mode = Mode::DateDigits;
    digits.clear();
    break;
  case 't':
    Reply("Enter Time (HHMMSS)\r\n");
    mode = Mode::TimeDigits;
    digits.clear();
    break;
  default:
    // Only the last byte before the CR counts, so "SV" and CR asks for the version alone.
    pending = byte;
    break;
  }
}

void ChlorosenseSimulator::Turn(Lock &lock) {
  const Clock::time_point now = Clock::now();
  if (logging && !paused && !silent && now >= nextData) {
    EmitData();
    nextData = Simulators::NextDue(nextData, period, now);
  }
  // Written before the read, so answers to the bytes read below wait for the next turn; the 20 ms
  // given to Read keeps that wait short.
  if (!outgoing.empty()) {
    serialLine.Write(outgoing);
    outgoing.clear();
  }
  for (const unsigned char byte : serialLine.Read(lock, Millis(20)))
    Handle(static_cast<char>(byte));
}

} // namespace ChloroSim
} // namespace Brinewright
