/*
 * Plays a CTD instrument that talks at its own line speed. A worker thread calls Turn, which takes
 * a sample when one is due, has WriteDue send what is due, then waits for bytes. Handle gathers
 * them into lines, HandleLine deals with waking, sleeping and speed changes, and other commands
 * get their text from Reply and their delivery from Answer. Output passes through a schedule of
 * due times, apart from logged samples on a paced link, which go straight to Pace's queue. Private
 * methods take no lock and rely on the one Turn is given.
 */
#include "CtdSimulator.h"
#include "SimulatorMain.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cstdio>

namespace Brinewright {
namespace CtdSim {

namespace {

using Clock = CtdSimulator::Clock;
using Millis = CtdSimulator::Millis;

// Begins with a line end, so reply texts must not end with one. A setting with an empty reply
// gives the echo, an empty line and "S>".
const char *const promptEnd = "\r\nS>";
// Pause between the writes of a reply in several blocks: longer than the
// driver's gap between bursts (the line's timer counts in tenths of a second).
const Millis blockGap(300);

// Commands that only set something and answer with the prompt alone.
const char *const settingCommands[] = {
    "autorun=",        "outputexecutedtag=", "outputformat=", "rs232forceon=",
    "txrealtime=",     "setsamplenum=",      "mincondfreq=",  "oxygeninstalled=",
    "custompumpmode=", "resetlogging",       "interval=",     "datetime="};

std::string ErrorElement(const std::string &type, const std::string &message) {
  return "<Error type='" + type + "' msg='" + message + "'/>";
}

} // namespace

// The line is created at 9600 whatever baud says, as the two are separate: baud is the
// instrument's own speed, compared with line.Speed() before anything is written or handled.
CtdSimulator::CtdSimulator(const std::string &linkPath, unsigned baud)
    : line(linkPath, TarvoFramework::ISerialPort::BR_9600, Simulators::SimulatorLine::Unlimited),
      baud(baud) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

void CtdSimulator::SetBaud(unsigned value) {
  Lock lock(mutex);
  baud = value;
}

unsigned CtdSimulator::GetBaud() const {
  Lock lock(mutex);
  return baud;
}

void CtdSimulator::SetSerialNumber(const std::string &value) {
  Lock lock(mutex);
  serialNumber = value;
}

void CtdSimulator::SetOxygenSensor(bool fitted) {
  Lock lock(mutex);
  oxygen = fitted;
}

void CtdSimulator::SetLogging(bool value) {
  Lock lock(mutex);
  logging = value;
  // The first sample is due at once, whereas the "start" command waits a full sample period first.
  nextSample = Clock::now();
}

bool CtdSimulator::IsLogging() const {
  Lock lock(mutex);
  return logging;
}

void CtdSimulator::SetSamplePeriod(Millis period) {
  Lock lock(mutex);
  periodOverride = period;
}

void CtdSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void CtdSimulator::SetReplyDelivery(ReplyDelivery value) {
  Lock lock(mutex);
  delivery = value;
}

void CtdSimulator::SetPacing(const Pacing &value) {
  Lock lock(mutex);
  pacing = value;
}

void CtdSimulator::SetErrorReply(const std::string &command, const std::string &type,
                                 const std::string &message) {
  Lock lock(mutex);
  errorReplies[command] = {type, message};
}

void CtdSimulator::SetOmitStatusEndTag(bool omit) {
  Lock lock(mutex);
  omitStatusEndTag = omit;
}

void CtdSimulator::Send(const std::string &bytes) {
  Lock lock(mutex);
  // Only queued: the worker writes it on a later turn, and drops it if the line then runs at
  // another speed than the instrument had here.
  Queue(Clock::now(), bytes);
}

std::string CtdSimulator::Received() const {
  return transcript.Received();
}

std::vector<std::string> CtdSimulator::Commands() const {
  return transcript.Commands();
}

std::size_t CtdSimulator::CountCommand(const std::string &command) const {
  return transcript.CountCommand(command);
}

std::size_t CtdSimulator::SamplesSent() const {
  Lock lock(mutex);
  return samplesSent;
}

std::size_t CtdSimulator::SamplesSentBeforeTheFirstByte() const {
  Lock lock(mutex);
  // Until a byte has been handled the count is still running, so the current total is the answer;
  // Handle freezes it at the first byte.
  return heardAny ? samplesBeforeTheFirstByte : samplesSent;
}

std::size_t CtdSimulator::SamplesInsideAnswers() const {
  Lock lock(mutex);
  return samplesInsideAnswers;
}

std::size_t CtdSimulator::WakeUps() const {
  Lock lock(mutex);
  return wakeUps;
}

std::string CtdSimulator::LastDateTime() const {
  Lock lock(mutex);
  return dateTime;
}

std::string CtdSimulator::PumpState() const {
  Lock lock(mutex);
  return pump;
}

unsigned CtdSimulator::GetInterval() const {
  Lock lock(mutex);
  return interval;
}

std::string CtdSimulator::FormatSample(unsigned number, bool withOxygen) {
  // The values depend on the number alone, so a test can work out a line. Sample 1 has pressure
  // 10.25, temperature 12.5123, conductivity 4.10321 and oxygen 3457.7. The remainders by 50, 7,
  // 11 and 13 make a line with oxygen repeat only after 50050 samples.
  const double pressure = 10.0 + (number % 50) * 0.25;
  const double temperature = 12.5 + (number % 7) * 0.0123;
  const double conductivity = 4.1 + (number % 11) * 0.00321;
  char text[96];
  if (withOxygen)
    std::snprintf(text, sizeof text, "%10.4f, %8.4f, %8.5f, %9.3f", pressure, temperature,
                  conductivity, 3456.7 + number % 13);
  else
    std::snprintf(text, sizeof text, "%10.4f, %8.4f, %8.5f", pressure, temperature, conductivity);
  return text;
}

std::string CtdSimulator::NextSample() {
  // The number rises before it is used, so the first sample is 1. It counts lines made, whether
  // for logging or for a command.
  Simulators::RecordSent();
  return FormatSample(static_cast<unsigned>(++samplesSent), oxygen);
}

std::string CtdSimulator::StatusText() const {
  return "CtdProbe V 2.5.2  SERIAL NO. " + serialNumber + "\r\nvbatt = 12.4, vlith = 8.6\r\n" +
         (logging ? "status = logging" : "status = not logging") +
         "\r\nsample interval = " + std::to_string(interval) + " seconds";
}

std::string CtdSimulator::HardwareXml() const {
  std::string xml = "<HardwareData DeviceType='CtdProbe' SerialNumber='" + serialNumber +
                    "'>\r\n<Manufacturer>Brinewright Instruments</Manufacturer>\r\n"
                    "<FirmwareVersion>2.5.2</FirmwareVersion>\r\n"
                    "<FirmwareDate>12 Mar 2020</FirmwareDate>\r\n"
                    "<CommandSetVersion>1.2</CommandSetVersion>\r\n"
                    "<PCBAssembly>41054F</PCBAssembly>\r\n<PCBSerialNum>88001</PCBSerialNum>\r\n"
                    "<MfgDate>01 Jun 2021</MfgDate>\r\n<InternalSensors>\r\n"
                    "<Sensor id='Temperature'><type>temperature0</type>"
                    "<SerialNumber>0190001</SerialNumber></Sensor>\r\n"
                    "<Sensor id='Conductivity'><type>conductivity0</type>"
                    "<SerialNumber>0190002</SerialNumber></Sensor>\r\n"
                    "<Sensor id='Pressure'><type>strain0</type>"
                    "<SerialNumber>0190003</SerialNumber></Sensor>\r\n"
                    "</InternalSensors>\r\n<ExternalSensors>\r\n";
  if (oxygen)
    xml += "<Sensor id='Oxygen'><type>oxygen43</type><SerialNumber>0430004</SerialNumber>"
           "</Sensor>\r\n";
  return xml + "</ExternalSensors>\r\n</HardwareData>";
}

void CtdSimulator::Queue(Clock::time_point due, const std::string &bytes) {
  // The speed is stored with the bytes because it may change before they are due: the confirmation
  // of "baudrate=" must still leave at the old speed.
  outgoing.Add(due, std::make_pair(bytes, baud));
}

void CtdSimulator::Answer(const std::string &command, const std::string &reply,
                          Clock::time_point now) {
  const std::string echo = command + "\r\n";
  // Three blocks need a reply of at least two lines. The "ds" status splits before "sample
  // interval": echo at once, the first lines after 300 ms, the last line and prompt after 600 ms.
  // A reply of one line, such as that to "start", goes out whole.
  const std::size_t lastLine = reply.rfind("\r\n");
  switch (delivery) {
  case ReplyDelivery::ThreeBlocks:
    if (lastLine != std::string::npos) {
      Queue(now, echo);
      Queue(now + blockGap, "\r\n" + reply.substr(0, lastLine + 2));
      Queue(now + 2 * blockGap, reply.substr(lastLine + 2) + promptEnd);
      return;
    }
    break;
  case ReplyDelivery::SampleFirst:
    // The extra sample is made and counted whether or not the instrument is logging.
    Queue(now, NextSample() + "\r\n" + echo + reply + promptEnd);
    return;
  case ReplyDelivery::Whole:
    break;
  }
  Queue(now, echo + reply + promptEnd);
}

std::string CtdSimulator::Reply(const std::string &command, const std::string &lower,
                                Clock::time_point now) {
  // Looked up first, so a command with an error set has no effect: "stop" then leaves logging on.
  // The whole line must match, arguments included. "qs" and "baudrate=" are handled before Reply
  // and never get here.
  const auto error = errorReplies.find(lower);
  if (error != errorReplies.end())
    return ErrorElement(error->second.first, error->second.second);
  if (lower == "ds")
    return StatusText();
  if (lower == "getsd")
    return "<StatusData DeviceType='CtdProbe' SerialNumber='" + serialNumber +
           "'>\r\n<LoggingState>" + (logging ? "logging" : "not logging") + "</LoggingState>\r\n" +
           (omitStatusEndTag ? "" : "</StatusData>");
  if (lower == "getcd")
    return "<ConfigurationData DeviceType='CtdProbe' SerialNumber='" + serialNumber +
           "'>\r\n<SampleDataFormat>converted engineering</SampleDataFormat>\r\n"
           "<SampleInterval>" +
           std::to_string(interval) + "</SampleInterval>\r\n<TxRealTime>yes</TxRealTime>\r\n" +
           "</ConfigurationData>";
  if (lower == "getcc")
    return "<CalibrationCoefficients DeviceType='CtdProbe' SerialNumber='" + serialNumber +
           "'>\r\n<Calibration id='Temperature'><TA0>1.2e-3</TA0></Calibration>\r\n"
           "</CalibrationCoefficients>";
  if (lower == "gethd")
    return HardwareXml();
  if (lower == "start") {
    if (logging)
      return ErrorElement("FAILED", "cmd not allowed while logging");
    logging = true;
    nextSample = now + (periodOverride.count() > 0 ? periodOverride : Millis(interval * 1000));
    return "<!--start logging-->";
  }
  if (lower == "stop") {
    if (!logging)
      return ErrorElement("FAILED", "CMD ONLY ALLOWED WHILE LOGGING");
    logging = false;
    return "<logging stopped/>";
  }
  if (lower == "pumpoff" || lower == "pumpslow" || lower == "pumpfast") {
    pump = lower;
    return std::string();
  }
  if (lower == "ts" || lower == "pts" || lower == "tp" || lower == "sl" || lower == "slp")
    return NextSample();
  if (boost::algorithm::starts_with(lower, "tsn:") || boost::algorithm::starts_with(lower, "uc")) {
    // The count starts after "tsn:" (4 characters) or "uc" (2). "tsn:3" gives three lines,
    // "tsn:500" stops at 100, and text that is no number counts as 0 and brings just the prompt.
    // The last line end is cut off because the prompt supplies its own.
    const unsigned count =
        static_cast<unsigned>(std::atoi(lower.c_str() + (lower[0] == 't' ? 4 : 2)));
    std::string lines;
    for (unsigned i = 0; i < count && i < 100; ++i)
      lines += NextSample() + "\r\n";
    return lines.empty() ? lines : lines.substr(0, lines.size() - 2);
  }
  if (lower == "uh")
    return "cast 1 17 Dec 2026 10:00:00 samples 1 to 120, int = 10, stop = stop cmd\r\n"
           "cast 2 17 Dec 2026 12:00:00 samples 121 to 240, int = 10, stop = low battery";
  // This and "datetime=" only store the value and fall through to the table below for their empty
  // reply; without an entry there they would end in the unknown-command error. The date is taken
  // from command to keep its case.
  if (boost::algorithm::starts_with(lower, "interval="))
    interval = static_cast<unsigned>(std::atoi(lower.c_str() + 9));
  if (boost::algorithm::starts_with(lower, "datetime="))
    dateTime = command.substr(9);
  for (const char *setting : settingCommands)
    if (boost::algorithm::starts_with(lower, setting))
      return std::string();
  return ErrorElement("INVALID ARGUMENT", "unknown command");
}

void CtdSimulator::HandleLine(const std::string &text, Clock::time_point now) {
  if (text.empty()) {
    ++wakeUps;
    asleep = false;
    Queue(now, promptEnd);
    return;
  }
  // Comes after the empty-line test, so a bare carriage return is what wakes the instrument; a
  // command sent before that is neither echoed nor listed in the transcript's commands.
  if (asleep)
    return; // the first characters only wake it
  transcript.Command(text);
  const std::string lower = boost::algorithm::to_lower_copy(text);
  // Answered with the echo and no prompt. Logging stays set, and Turn holds the samples back until
  // the instrument is awake.
  if (lower == "qs") {
    asleep = true;
    Queue(now, text + "\r\n");
    return;
  }
  if (boost::algorithm::starts_with(lower, "baudrate=")) {
    const unsigned wanted = static_cast<unsigned>(std::atoi(lower.c_str() + 9));
    Queue(now, text + "\r\nsetting baud rate to " + std::to_string(wanted) + "\r\n");
    // The prompt follows only when the speed stays the same. From 9600 to 19200 the host sees the
    // confirmation at 9600, then has to change its line and send a carriage return to get a prompt
    // at 19200.
    if (wanted == baud)
      Queue(now + blockGap, promptEnd);
    baud = wanted;
    return;
  }
  Answer(text, Reply(text, lower, now), now);
}

void CtdSimulator::Handle(char byte, Clock::time_point now) {
  transcript.Heard(byte);
  if (!heardAny) {
    heardAny = true;
    samplesBeforeTheFirstByte = samplesSent;
  }
  // A line feed is skipped, so CR LF ends one command and does not add an empty line that would
  // count as a wake-up.
  if (byte == '\x08' || byte == '\n')
    return;
  if (byte != '\r') {
    pendingLine += byte;
    return;
  }
  const std::string complete = pendingLine;
  pendingLine.clear();
  HandleLine(complete, now);
}

void CtdSimulator::WriteDue(Clock::time_point now) {
  // What goes out at another speed than the line's is noise to the host.
  for (std::pair<std::string, unsigned> bytes; outgoing.TakeDue(now, bytes);) {
    if (line.Speed() != bytes.second)
      continue;
    if (Paced())
      QueueLines(bytes.first);
    else
      line.Write(bytes.first);
  }
  // Runs even when nothing new was due, since lines from earlier turns may be waiting for their
  // pause or transfer.
  if (Paced())
    Pace(now);
}

void CtdSimulator::QueueLines(const std::string &bytes) {
  // Cuts after each "\n" and keeps the rest as a last piece: "pumpoff\r\n\r\nS>" becomes
  // "pumpoff\r\n", "\r\n" and "S>".
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, next - start));
    start = next;
  }
}

// Moves all that may go at this moment; every pass takes a line, writes bytes or returns. With a
// 40 ms line pause those three pieces leave at 0, 40 and 80 ms. With 15 bytes every 16 ms, 45
// bytes in one line leave at 0, 16 and 32 ms, and a transfer may join the end of one line to the
// start of the next.
void CtdSimulator::Pace(Clock::time_point now) {
  const bool adapter = pacing.transferBytes > 0;
  for (;;) {
    // The instrument writes its next line once the last one is out and its pause is over;
    // into an adapter it writes on while the adapter holds less than a transfer.
    const bool room = adapter ? onTheWire.size() < pacing.transferBytes : onTheWire.empty();
    std::deque<std::string> &from = sampleLines.empty() ? lines : sampleLines;
    if (room && !from.empty() && now >= nextLine) {
      const std::string next = from.front();
      from.pop_front();
      if (&from == &sampleLines && !lines.empty())
        ++samplesInsideAnswers;
      onTheWire += next;
      // A piece without a line end, such as the prompt, starts no new pause.
      if (!next.empty() && next.back() == '\n')
        nextLine = now + pacing.linePause;
      continue;
    }
    if (onTheWire.empty())
      return;
    if (!adapter) {
      line.Write(onTheWire);
      onTheWire.clear();
      continue;
    }
    if (now < nextTransfer)
      return;
    const std::size_t transfer = std::min(pacing.transferBytes, onTheWire.size());
    line.Write(onTheWire.substr(0, transfer));
    onTheWire.erase(0, transfer);
    nextTransfer = now + pacing.transferEvery;
  }
}

// After Pace: what waits, waits for the next transfer or for the pause after a line.
CtdSimulator::Clock::time_point CtdSimulator::NextPaced(Clock::time_point wake) const {
  const bool adapter = pacing.transferBytes > 0;
  if (adapter && !onTheWire.empty())
    wake = std::min(wake, nextTransfer);
  // Must stay the same test as in Pace. Pace has just stopped, so a line that has room is waiting
  // for nextLine, and bytes left with the adapter are waiting for nextTransfer; both times lie
  // after now.
  const bool room = adapter ? onTheWire.size() < pacing.transferBytes : onTheWire.empty();
  if (room && (!lines.empty() || !sampleLines.empty()))
    wake = std::min(wake, nextLine);
  return wake;
}

void CtdSimulator::Turn(Lock &lock) {
  Clock::time_point now = Clock::now();
  if (logging && !silent && !asleep && now >= nextSample) {
    // Paced, the sample line is the instrument's next, between two lines of an answer.
    if (!Paced())
      Queue(now, NextSample() + "\r\n");
    else if (line.Speed() == baud)
      sampleLines.push_back(NextSample() + "\r\n");
    const Millis period =
        periodOverride.count() > 0 ? periodOverride : Millis(std::max(1u, interval) * 1000);
    nextSample = Simulators::NextDue(nextSample, period, now);
  }
  WriteDue(now);

  // The 50 ms fallback keeps turns coming when nothing is scheduled, so that output queued by Send
  // and changes made by the setters are picked up soon.
  Clock::time_point wake = NextPaced(outgoing.Earliest(now + Millis(50)));
  if (logging)
    wake = std::min(wake, nextSample);
  const TarvoFramework::ByteArray bytes = line.Read(lock, wake - now);

  // Read again because Read may have waited: reply times and the first sample after "start" count
  // from when the bytes came in.
  now = Clock::now();
  // Decided once for the whole batch, so a "baudrate=" inside it does not change how the bytes
  // after it are treated. Handle records what it gets, and the other branch records the rest, so
  // each byte enters the transcript once.
  const bool heard = !silent && line.Speed() == baud;
  for (const unsigned char byte : bytes) {
    if (heard)
      Handle(static_cast<char>(byte), now);
    else
      transcript.Heard(static_cast<char>(byte));
  }
}

} // namespace CtdSim
} // namespace Brinewright
