#include "ModemSimulator.h"

#include "UmodemLib/NMEASentence.h"
#include "UmodemLib/Umodem.h"

#include "TarvoFramework/values/ByteArray.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace Brinewright {
namespace UmodemSim {

namespace {

// Unread bytes beyond which the driver is behind; well below what the terminal
// buffers, so that a write never blocks on a line nobody reads.
const int backlogLimit = 1024;
// Output held back for a driver that is behind, beyond which it is taken to be away
// and the oldest is dropped.
const std::size_t heldLimit = 64 * 1024;
// How soon a modem whose driver is behind tries again.
const std::chrono::milliseconds backlogRetry(5);
// A line longer than this without an end is noise and is dropped.
const std::size_t maxLine = 1024;
// How long the modem takes to turn a command round.
const std::chrono::milliseconds turnaround(20);

// How long the modem waits for its host to answer a data request before it sends what it has.
const std::chrono::milliseconds frameWait(2000);

// The rates of the "BR1" parameter, by its code.
const speed_t rates[] = {B2400, B4800, B9600, B19200, B38400, B57600, B115200, B230400};

// The speed's code in the "BR1" parameter.
std::size_t RateCode(speed_t speed) {
  const auto code = std::find(std::begin(rates), std::end(rates), speed);
  if (code == std::end(rates))
    throw std::invalid_argument("ModemSimulator: the modem knows no such baud rate");
  return static_cast<std::size_t>(code - std::begin(rates));
}

TarvoFramework::ISerialPort::BaudRate LineRate(speed_t speed) {
  RateCode(speed);
  return static_cast<TarvoFramework::ISerialPort::BaudRate>(speed);
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%H%M%S", &utc);
  return text;
}

std::string Payload(const std::string &address, const std::vector<std::string> &fields) {
  return fields.empty() ? address : address + "," + boost::algorithm::join(fields, ",");
}

std::vector<std::string> Split(const std::string &text) {
  std::vector<std::string> words;
  boost::algorithm::split(words, text, [](char c) { return c == ','; });
  return words;
}

std::string Hex(const std::string &bytes) {
  return TarvoFramework::ByteArray(bytes.begin(), bytes.end()).ToHexString();
}

} // namespace

ModemSimulator::ModemSimulator(AcousticMedium &medium, const std::string &linkPath, unsigned unitID,
                               speed_t speed)
    : medium(medium), unitID(unitID), linkPath(linkPath),
      line(linkPath, LineRate(speed), Simulators::SimulatorLine::Unlimited), speed(speed),
      worker(mutex, "ModemSimulator " + std::to_string(unitID)) {
  nvram = {{"SRC", std::to_string(unitID)}, {"TXF", "0"}, {"TXP", "0"}, {"XST", "0"}};
  nvram["BR1"] = std::to_string(RateCode(speed));
  try {
    medium.Join(unitID);
  } catch (...) {
    ::unlink(linkPath.c_str());
    throw;
  }
  worker.Start([this](Lock &lock) { Turn(lock); });
}

ModemSimulator::~ModemSimulator() {
  worker.Stop();
  medium.Leave(unitID);
  ::unlink(linkPath.c_str());
}

void ModemSimulator::SetFaults(const Faults &value) {
  Lock lock(mutex);
  faults = value;
  faults.pieces = std::max(1u, faults.pieces);
}

speed_t ModemSimulator::Speed() const {
  Lock lock(mutex);
  return speed;
}

std::string ModemSimulator::Parameter(const std::string &name) const {
  Lock lock(mutex);
  const auto found = nvram.find(name);
  return found == nvram.end() ? std::string() : found->second;
}

void ModemSimulator::SetParameter(const std::string &name, const std::string &value) {
  Lock lock(mutex);
  nvram[name] = value;
}

void ModemSimulator::SendPayload(const std::string &payload) {
  Lock lock(mutex);
  Queue(Clock::now(), payload);
}

bool ModemSimulator::Quiet() const {
  Lock lock(mutex);
  return outgoing.Empty();
}

std::vector<std::string> ModemSimulator::Received() const {
  Lock lock(mutex);
  return received;
}

std::string ModemSimulator::Wire(const std::string &payload) {
  UmodemLib::NMEASentence sentence(UmodemLib::NMEASentence::Parametric);
  sentence.SetPayloadText(payload);
  return sentence.GetFullText();
}

bool ModemSimulator::AtOwnSpeed() const {
  return line.Speed() == TarvoFramework::ISerialPort::BaudRate2Num(LineRate(speed));
}

void ModemSimulator::Queue(Clock::time_point due, const std::string &payload) {
  std::string text = Wire(payload);
  if (faults.badChecksum) {
    // The two digits before CR LF.
    const std::size_t digits = text.size() - 4;
    text[digits] = text[digits] == '0' ? '1' : '0';
  }
  const std::size_t size = (text.size() + faults.pieces - 1) / faults.pieces;
  for (std::size_t at = 0; at < text.size(); at += size, due += faults.pieceGap)
    outgoing.Add(due, text.substr(at, size));
}

void ModemSimulator::Echo(const std::string &address, const std::vector<std::string> &fields,
                          Clock::time_point now) {
  std::vector<std::string> echoed = fields;
  if (faults.changedEcho && !echoed.empty())
    echoed.back() += "9";
  const Clock::time_point due = now + faults.echoDelay;
  Queue(due, Payload(address, echoed));
  if (!faults.interjection.empty())
    Queue(due + turnaround, faults.interjection);
}

void ModemSimulator::Result(Clock::time_point due, const std::string &payload) {
  if (!faults.withholdResults)
    Queue(due + faults.echoDelay + 2 * turnaround, payload);
}

std::string ModemSimulator::TransmitStatistics(const std::string &src,
                                               const std::string &dest) const {
  // Date, time, timing mode, mode 0 (sent), probe length, bandwidth, carrier, packet rate,
  // source, destination, acknowledgements and frames expected, frames sent, type 2 (FSK mini),
  // bytes sent.
  return Payload("CAXST", {"20260101", Now(), "0", "0", "20", "5000", "25000", "0", src, dest, "0",
                           "1", "1", "2", "2"});
}

void ModemSimulator::Handle(const std::string &line, Clock::time_point now) {
  received.push_back(line);
  if (faults.silent)
    return;
  const UmodemLib::NMEASentence command(line);
  if (!command.IsValid() || command.GetTalker() != "CC" ||
      faults.ignored.count(command.GetFormatter()))
    return; // noise, a bad checksum or an ignored command: no answer
  Reply(command.GetFormatter(), command.GetFields(), now + turnaround);
}

void ModemSimulator::Reply(const std::string &formatter, const std::vector<std::string> &fields,
                           Clock::time_point now) {
  const std::string echo = "CA" + formatter;
  const auto field = [&fields](std::size_t index) {
    return index < fields.size() ? fields[index] : std::string();
  };
  const Clock::time_point roundTrip =
      now + 2 * std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(medium.GetTravelTime()));
  unsigned dest = 0;
  try {
    dest = static_cast<unsigned>(std::stoul(field(1)));
  } catch (const std::exception &) {
    dest = 0; // not addressed to a unit
  }

  if (formatter == "CFQ" && nvram.count(field(0))) {
    if (!faults.interjection.empty())
      Queue(now, faults.interjection);
    Result(now, Payload("CACFG", {field(0), nvram[field(0)]}));
  } else if (formatter == "CFG" && fields.size() == 2) {
    Echo(echo, fields, now);
    if (field(0) == "BR1") {
      const unsigned code = field(1).size() == 1 ? static_cast<unsigned>(field(1)[0] - '0') : 99;
      if (code >= std::size(rates))
        return;
      speed = rates[code]; // the modem listens at the new rate from now on
    }
    nvram[field(0)] = field(1);
  } else if (formatter == "CLK") {
    Echo(echo, fields, now);
  } else if (formatter == "MPC" && fields.size() == 2) {
    Echo(echo, fields, now);
    if (medium.RoundTrip(dest)) {
      char travel[32];
      std::snprintf(travel, sizeof travel, "%.4f", medium.GetTravelTime());
      Result(roundTrip, Payload("CAMPR", {field(0), field(1), travel}));
    }
  } else if (formatter == "MSC" && fields.size() == 3) {
    Echo(echo, fields, now);
    if (medium.RoundTrip(dest))
      Result(roundTrip, Payload("CAMSR", {field(0), field(1), field(2)}));
  } else if (formatter == "MUC" && fields.size() == 3) {
    Echo(echo, fields, now);
    medium.Cross(dest, now, Wire(Payload("CAMUA", fields)));
    Result(now, TransmitStatistics(field(0), field(1)));
  } else if (formatter == "CYC" && fields.size() == 6) {
    Cycle cycle;
    if (!ParseCycle(fields, cycle)) {
      Queue(now, Payload("CAERR", {Now(), "CCCYC", "2", "malformed cycle"}));
      return;
    }
    Echo(echo, fields, now);
    StartCycle(cycle, now + faults.echoDelay);
  } else if ((formatter == "TXD" || formatter == "TXA") && fields.size() == 4 && sending) {
    TakeFrame(formatter, fields, now);
  } else if (formatter == "RSP") {
    Echo(echo, fields, now);
    Result(now, TransmitStatistics(nvram["SRC"], "0"));
  } else {
    Queue(now, Payload("CAERR", {Now(), "CC" + formatter, "1", "unknown or malformed command"}));
  }
}

bool ModemSimulator::ParseCycle(const std::vector<std::string> &fields, Cycle &cycle) {
  unsigned values[6];
  for (std::size_t i = 0; i < 6; ++i) {
    if (i >= fields.size() || fields[i].empty() ||
        fields[i].find_first_not_of("0123456789") != std::string::npos)
      return false;
    values[i] = static_cast<unsigned>(std::stoul(fields[i]));
  }
  cycle.cmdID = values[0];
  cycle.srcID = values[1];
  cycle.destID = values[2];
  cycle.rateID = values[3];
  cycle.ack = values[4] != 0;
  cycle.numFrames = values[5];
  return true;
}

std::vector<std::string> ModemSimulator::CycleFields(const Cycle &cycle) {
  return {std::to_string(cycle.cmdID),  std::to_string(cycle.srcID),
          std::to_string(cycle.destID), std::to_string(cycle.rateID),
          cycle.ack ? "1" : "0",        std::to_string(cycle.numFrames)};
}

void ModemSimulator::StartCycle(const Cycle &cycle, Clock::time_point now) {
  if (cycle.srcID == unitID) {
    StartSending(cycle, now + turnaround);
  } else if (cycle.destID == unitID) {
    // An uplink request: the sender's modem is asked across the water.
    uplink = cycle;
    uplinkPending = true;
    medium.Cross(cycle.srcID, now, Payload("CYC", CycleFields(cycle)));
  }
}

void ModemSimulator::StartSending(const Cycle &cycle, Clock::time_point due) {
  outbound = cycle;
  outbound.frames.clear();
  outbound.next = 1;
  sending = true;
  AskForFrame(due);
}

void ModemSimulator::AskForFrame(Clock::time_point due) {
  unsigned maxBytes = 0;
  try {
    maxBytes = UmodemLib::Umodem::GetMaxLengthForRateID(outbound.rateID, true);
  } catch (const std::invalid_argument &) {
    sending = false;
    Queue(due, Payload("CAERR", {Now(), "CCCYC", "3", "unknown rate"}));
    return;
  }
  outbound.deadline = due + frameWait;
  Queue(due, Payload("CADRQ", {Now(), std::to_string(outbound.srcID),
                               std::to_string(outbound.destID), outbound.ack ? "1" : "0",
                               std::to_string(maxBytes), std::to_string(outbound.next)}));
}

void ModemSimulator::SendTestData(const Cycle &cycle, Clock::time_point due) {
  unsigned maxBytes = 0;
  try {
    maxBytes = UmodemLib::Umodem::GetMaxLengthForRateID(cycle.rateID, true);
  } catch (const std::invalid_argument &) {
    Queue(due, Payload("CAERR", {Now(), "CCCYC", "3", "unknown rate"}));
    return;
  }
  outbound = cycle;
  outbound.frames.clear();
  for (unsigned frame = 1; frame <= cycle.numFrames; ++frame)
    outbound.frames[frame] = Hex(std::string(maxBytes, static_cast<char>('a' + frame % 26)));
  Transmit(due);
}

void ModemSimulator::TakeFrame(const std::string &formatter, const std::vector<std::string> &fields,
                               Clock::time_point now) {
  outbound.frames[outbound.next] =
      formatter == "TXD" ? boost::algorithm::to_upper_copy(fields[3]) : Hex(fields[3]);
  if (++outbound.next <= outbound.numFrames)
    AskForFrame(now + turnaround);
  else
    Transmit(now + turnaround);
}

void ModemSimulator::Transmit(Clock::time_point now) {
  sending = false;
  std::vector<std::string> words = CycleFields(outbound);
  for (const auto &frame : outbound.frames)
    words.push_back(std::to_string(frame.first) + ":" + frame.second);
  medium.Cross(outbound.destID, now, Payload("PKT", words));
  Queue(now, TransmitStatistics(std::to_string(outbound.srcID), std::to_string(outbound.destID)));
}

void ModemSimulator::Hear(const std::string &message, Clock::time_point now) {
  const std::vector<std::string> words = Split(message);
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  Cycle cycle;
  if (words[0] == "CYC" && ParseCycle(rest, cycle)) {
    // Asked for a packet: the host hears the cycle and is asked for the frames. A modem still
    // busy with a packet does not hear the request.
    if (sending)
      return;
    Queue(now, Payload("CACYC", rest));
    if (nvram["ASD"] == "1")
      SendTestData(cycle, now + turnaround);
    else
      StartSending(cycle, now + turnaround);
  } else if (words[0] == "PKT") {
    ReceivePacket(rest, now);
  } else if (words[0] == "ACK" && words.size() == 4) {
    Queue(now, Payload("CAACK", {words[1], words[2], words[3], "1"}));
  }
}

void ModemSimulator::ReceivePacket(const std::vector<std::string> &words, Clock::time_point now) {
  Cycle cycle;
  if (words.size() < 6 || !ParseCycle(words, cycle))
    return;
  // The host that asked for this packet heard its cycle with the echo of the request.
  const bool requested =
      uplinkPending && uplink.cmdID == cycle.cmdID && uplink.srcID == cycle.srcID;
  uplinkPending = false;
  if (!requested)
    Queue(now, Payload("CACYC", CycleFields(cycle)));
  std::vector<std::string> acked;
  for (std::size_t i = 6; i < words.size(); ++i) {
    const std::size_t colon = words[i].find(':');
    if (colon == std::string::npos)
      continue;
    const std::string frame = words[i].substr(0, colon);
    Queue(now, Payload("CARXD", {std::to_string(cycle.srcID), std::to_string(cycle.destID),
                                 cycle.ack ? "1" : "0", frame, words[i].substr(colon + 1)}));
    acked.push_back(frame);
  }
  if (!cycle.ack || faults.withholdAcks || acked.empty())
    return;
  for (const std::string &frame : acked)
    medium.Cross(cycle.srcID, now,
                 Payload("ACK", {std::to_string(unitID), std::to_string(cycle.srcID), frame}));
  Queue(now + turnaround, TransmitStatistics(std::to_string(unitID), std::to_string(cycle.srcID)));
}

void ModemSimulator::TakeBytes(const std::string &bytes, Clock::time_point now) {
  for (const char byte : bytes) {
    if (byte == '\r' || byte == '\n') {
      if (!pending.empty())
        Handle(pending, now);
      pending.clear();
    } else if (byte == '$') {
      pending = "$"; // a new sentence abandons an unfinished one
    } else if (pending.size() < maxLine) {
      pending += byte;
    }
  }
}

bool ModemSimulator::WriteDue(Clock::time_point now) {
  for (std::string bytes; outgoing.IsDue(now);) {
    // A driver that is behind gets its output later, so that a slow reader loses
    // nothing; one that is away loses the oldest beyond what is held for it.
    const bool behind = line.Unread() > backlogLimit;
    if (behind && outgoing.Bytes() <= heldLimit)
      return true;
    outgoing.TakeDue(now, bytes);
    if (!behind)
      line.Write(bytes);
  }
  return false;
}

void ModemSimulator::Turn(Lock &lock) {
  const Clock::time_point now = Clock::now();
  for (const std::string &heard : medium.Arrived(unitID, now)) {
    if (!heard.empty() && heard[0] == '$')
      outgoing.Add(now, heard);
    else
      Hear(heard, now);
  }
  if (sending && now >= outbound.deadline)
    Transmit(now); // the host never answered: what it gave goes
  const bool heldBack = WriteDue(now);

  Clock::time_point wake = heldBack ? now + backlogRetry : outgoing.Earliest(now + Millis(20));
  if (sending)
    wake = std::min(wake, outbound.deadline);
  const TarvoFramework::ByteArray bytes = line.Read(lock, wake - now);

  // What comes at another rate is garbage to the modem.
  if (!bytes.empty() && AtOwnSpeed())
    TakeBytes(bytes.ToASCIIString(), Clock::now());
}

} // namespace UmodemSim
} // namespace Brinewright
