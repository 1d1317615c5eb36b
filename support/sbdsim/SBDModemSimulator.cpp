#include "SBDModemSimulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Brinewright {
namespace SBDSim {

namespace {

// The largest upload the modem takes, and how long it waits for the bytes.
const std::size_t maxUpload = 1960;
const SBDModemSimulator::Millis uploadTimeout(2000);

std::string Framed(const std::string &line) {
  return "\r\n" + line + "\r\n";
}

const std::string ok = Framed("OK");

unsigned Sum(const std::string &bytes) {
  unsigned sum = 0;
  for (const char byte : bytes)
    sum += static_cast<unsigned char>(byte);
  return sum & 0xFFFF;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

SBDModemSimulator::SBDModemSimulator(const std::string &linkPath)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_19200,
                 Simulators::SimulatorLine::Unlimited) {
  worker.Start([this](Lock &lock) { Turn(lock); });
}

void SBDModemSimulator::SetModel(const std::string &value) {
  Lock lock(mutex);
  model = value;
}

void SBDModemSimulator::SetSerialNumber(const std::string &value) {
  Lock lock(mutex);
  serialNumber = value;
}

void SBDModemSimulator::SetICCID(const std::string &value) {
  Lock lock(mutex);
  iccid = value;
}

void SBDModemSimulator::SetSignal(unsigned bars) {
  Lock lock(mutex);
  signal = bars;
}

void SBDModemSimulator::SetSystemTime(bool available, unsigned ticks) {
  Lock lock(mutex);
  timeAvailable = available;
  systemTime = ticks;
}

void SBDModemSimulator::SetRegistrationSequence(const std::vector<unsigned> &statuses) {
  Lock lock(mutex);
  registrations = statuses.empty() ? std::vector<unsigned>{1} : statuses;
  registrationQuery = 0;
}

void SBDModemSimulator::SetPinAnswer(const std::string &line) {
  Lock lock(mutex);
  pinAnswer = line;
}

void SBDModemSimulator::SetDialAnswer(const std::string &line) {
  Lock lock(mutex);
  dialAnswer = line;
}

void SBDModemSimulator::SetRingRegistrationError(int code) {
  Lock lock(mutex);
  ringRegistrationError = code;
}

void SBDModemSimulator::QueueMT(const std::string &message) {
  Lock lock(mutex);
  gateway.push_back(message);
}

std::vector<std::string> SBDModemSimulator::DeliveredMO() const {
  Lock lock(mutex);
  return delivered;
}

std::string SBDModemSimulator::MOBuffer() const {
  Lock lock(mutex);
  return moBuffer;
}

void SBDModemSimulator::ForceSessions(const std::vector<SessionOutcome> &outcomes) {
  Lock lock(mutex);
  forcedSessions.assign(outcomes.begin(), outcomes.end());
}

void SBDModemSimulator::ForceWriteCode(unsigned code, unsigned count) {
  Lock lock(mutex);
  forcedWriteCode = code;
  forcedWriteCount = count;
}

void SBDModemSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void SBDModemSimulator::SetSessionDuration(Millis duration) {
  Lock lock(mutex);
  sessionDuration = duration;
}

void SBDModemSimulator::SetAnswerDelay(Millis delay) {
  Lock lock(mutex);
  answerDelay = delay;
}

void SBDModemSimulator::FailNext(unsigned count) {
  Lock lock(mutex);
  failNext = count;
}

void SBDModemSimulator::SetSplitReplies(bool split, Millis gap) {
  Lock lock(mutex);
  splitReplies = split;
  splitGap = gap;
}

void SBDModemSimulator::SetTransfers(std::size_t bytes, Millis gap) {
  Lock lock(mutex);
  transferBytes = bytes;
  transferGap = gap;
}

void SBDModemSimulator::Send(const std::string &bytes) {
  Lock lock(mutex);
  outgoing.Add(Clock::now(), bytes);
}

std::string SBDModemSimulator::Received() const {
  return transcript.Received();
}

std::vector<std::string> SBDModemSimulator::Commands() const {
  return transcript.Commands();
}

std::size_t SBDModemSimulator::CountCommand(const std::string &command) const {
  return transcript.CountCommand(command);
}

std::string SBDModemSimulator::LastUpload() const {
  Lock lock(mutex);
  return lastUpload;
}

bool SBDModemSimulator::EchoOn() const {
  Lock lock(mutex);
  return echo;
}

void SBDModemSimulator::Reply(const std::string &bytes, Clock::time_point now) {
  if (bytes.empty())
    return;
  const Clock::time_point due = now + answerDelay;
  if (transferBytes > 0) {
    Clock::time_point at = due;
    for (std::size_t start = 0; start < bytes.size(); start += transferBytes, at += transferGap)
      outgoing.Add(at, bytes.substr(start, transferBytes));
    return;
  }
  if (splitReplies && bytes.size() > 1) {
    const std::size_t half = bytes.size() / 2;
    outgoing.Add(due, bytes.substr(0, half));
    outgoing.Add(due + splitGap, bytes.substr(half));
  } else {
    outgoing.Add(due, bytes);
  }
}

void SBDModemSimulator::Handle(char byte, Clock::time_point now) {
  transcript.Heard(byte);
  if (uploading) {
    HandleUploadByte(byte, now);
    return;
  }
  if (byte == '\n')
    return;
  if (byte != '\r') {
    line += byte;
    return;
  }
  const std::string command = line;
  line.clear();
  if (command.empty())
    return; // a bare carriage return, as when the driver wakes the modem
  transcript.Command(command);
  if (silent)
    return;
  if (echo)
    outgoing.Add(now, command + "\r");
  HandleCommand(command, now);
}

void SBDModemSimulator::HandleUploadByte(char byte, Clock::time_point now) {
  upload += byte;
  if (upload.size() < uploadLength + 2)
    return;
  uploading = false;
  lastUpload = upload;
  const std::string message = upload.substr(0, uploadLength);
  const unsigned carried =
      (static_cast<unsigned>(static_cast<unsigned char>(upload[uploadLength])) << 8) |
      static_cast<unsigned char>(upload[uploadLength + 1]);
  unsigned code = Sum(message) == carried ? 0 : 2;
  if (forcedWriteCount > 0) {
    --forcedWriteCount;
    code = forcedWriteCode;
  }
  if (code == 0) {
    moBuffer = message;
    moLoaded = true;
  }
  // The driver's carriage return after the sum is a bare line and is ignored.
  Reply(Framed(std::to_string(code)) + ok, now);
}

void SBDModemSimulator::HandleCommand(const std::string &command, Clock::time_point now) {
  if (failNext > 0) {
    --failNext;
    Reply(Framed("ERROR"), now);
    return;
  }
  const std::string upper = "AT+SBDWB=";
  if (StartsWith(command, upper)) {
    const std::size_t length = std::strtoul(command.c_str() + upper.size(), nullptr, 10);
    if (length > maxUpload) {
      Reply(Framed("3") + ok, now);
      return;
    }
    uploading = true;
    uploadLength = length;
    upload.clear();
    uploadDeadline = now + answerDelay + uploadTimeout;
    Reply(Framed("READY"), now);
    return;
  }
  if (StartsWith(command, "AT+SBDIX")) {
    Reply(Session(), now + sessionDuration);
    return;
  }
  Reply(Answer(command), now);
  // With registration reports on, the rest of the sequence follows unsolicited.
  if (command == "AT+CREG?" && registrationReports == 2)
    for (int k = 1; registrationQuery < registrations.size(); ++k, ++registrationQuery)
      outgoing.Add(now + answerDelay + k * Millis(200),
                   Framed("+CREG:2," + std::to_string(registrations[registrationQuery])));
}

std::string SBDModemSimulator::Session() {
  SessionOutcome outcome;
  if (!forcedSessions.empty()) {
    outcome = forcedSessions.front();
    forcedSessions.pop_front();
  }
  const bool moSent = outcome.moStatus <= 4;
  if (moLoaded && moSent) {
    delivered.push_back(moBuffer);
    ++moMSN;
  }
  unsigned mtStatus = 0;
  unsigned mtLength = 0;
  if (!moSent && !outcome.deliverMT) {
    mtStatus = 2;
  } else if (!gateway.empty()) {
    mtBuffer = gateway.front();
    gateway.pop_front();
    mtStatus = 1;
    mtLength = static_cast<unsigned>(mtBuffer.size());
    ++mtMSN;
  }
  char text[96];
  std::snprintf(text, sizeof text, "+SBDIX: %u, %u, %u, %u, %u, %zu", outcome.moStatus, moMSN,
                mtStatus, mtMSN, mtLength, gateway.size());
  return Framed(text) + ok;
}

std::string SBDModemSimulator::Answer(const std::string &command) {
  if (command == "AT" || command == "AT+SBDC" || command == "ATE1" || command == "ATV1" ||
      command == "AT&K3" || command == "AT&D2" || command == "ATS0=0" ||
      StartsWith(command, "AT+CBST="))
    return ok;
  if (command == "AT+CPIN?")
    return Framed(pinAnswer) + ok;
  if (StartsWith(command, "ATD"))
    return dialAnswer.empty() ? std::string() : Framed(dialAnswer);
  if (command == "ATE0V1" || command == "ATE0") {
    echo = false;
    return ok;
  }
  if (command == "AT+SBDDET")
    return Framed("+SBDDET:0," + std::to_string(ringRegistrationError)) + ok;
  if (StartsWith(command, "AT+SBDD")) {
    const std::string which = command.substr(7);
    if (which != "0" && which != "1" && which != "2")
      return Framed("ERROR");
    if (which != "1") {
      moBuffer.clear();
      moLoaded = false;
    }
    if (which != "0")
      mtBuffer.clear();
    return Framed("0") + ok;
  }
  if (command == "AT+SBDRB") {
    std::string frame;
    frame += static_cast<char>(mtBuffer.size() >> 8);
    frame += static_cast<char>(mtBuffer.size() & 0xFF);
    frame += mtBuffer;
    const unsigned sum = Sum(mtBuffer);
    frame += static_cast<char>(sum >> 8);
    frame += static_cast<char>(sum & 0xFF);
    return frame + ok;
  }
  if (StartsWith(command, "AT+SBDREG="))
    return Framed("+SBDREG:2," + std::to_string(ringRegistrationError)) + ok;
  if (StartsWith(command, "AT+SBDAREG="))
    return ok;
  if (command == "AT-MSSTM") {
    char text[32];
    std::snprintf(text, sizeof text, "-MSSTM: %08x", systemTime);
    return Framed(timeAvailable ? text : "-MSSTM: no network service") + ok;
  }
  if (command == "AT+CSQ")
    return Framed("+CSQ:" + std::to_string(signal)) + ok;
  if (command == "AT+CSQF")
    return Framed("+CSQF:" + std::to_string(signal)) + ok;
  if (command == "AT+CGMI")
    return Framed("Iridium") + ok;
  if (command == "AT+CGMM")
    return Framed(model) + ok;
  if (command == "AT+CGMR")
    return Framed("Call Processor Version: TA16005") + Framed("Modem DSP Version: 1.7 svn: 2358") +
           Framed("NVM Version: KVS") + ok;
  if (command == "AT+CGSN")
    return Framed(serialNumber) + ok;
  if (command == "AT+CICCID")
    return Framed(iccid) + ok;
  if (command == "AT+CREG?") {
    const unsigned status = registrations[std::min(registrationQuery, registrations.size() - 1)];
    ++registrationQuery;
    return Framed("+CREG:" + std::to_string(registrationReports) + "," + std::to_string(status)) +
           ok;
  }
  if (StartsWith(command, "AT+CREG=")) {
    registrationReports = std::atoi(command.c_str() + 8);
    return ok;
  }
  if (command == "AT+CIER?")
    return Framed("+CIER:" + indicatorReporting) + ok;
  if (StartsWith(command, "AT+CIER=")) {
    indicatorReporting = command.substr(8);
    return ok;
  }
  if (command == "AT+SBDMTA?")
    return Framed(std::string("+SBDMTA:") + (ringAlerts ? "1" : "0")) + ok;
  if (StartsWith(command, "AT+SBDMTA=")) {
    ringAlerts = command.substr(10) == "1";
    return ok;
  }
  if (command == "AT+IPR?")
    return Framed("+IPR:6,0") + ok;
  if (StartsWith(command, "AT+IPR="))
    return ok;
  return Framed("ERROR");
}

void SBDModemSimulator::WriteDue(Clock::time_point now) {
  for (std::string bytes; outgoing.TakeDue(now, bytes);)
    serialLine.Write(bytes);
}

void SBDModemSimulator::Turn(Lock &lock) {
  Clock::time_point now = Clock::now();
  if (uploading && now >= uploadDeadline) {
    uploading = false; // the modem gives up on a short upload
    Reply(Framed("1") + ok, now);
  }
  WriteDue(now);

  const Clock::time_point wake = outgoing.Earliest(now + Millis(20));
  const TarvoFramework::ByteArray bytes = serialLine.Read(lock, wake - now, 4096);

  now = Clock::now();
  for (const unsigned char byte : bytes)
    Handle(static_cast<char>(byte), now);
}

} // namespace SBDSim
} // namespace Brinewright
