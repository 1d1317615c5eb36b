/*
 * Plays the modem on one worker thread that repeats Turn: follow the power file, settle a pending
 * escape, write what is due, then wait for input. Input goes to the command or the data path
 * depending on dataMode. Neither path writes to the line directly; replies are queued with a due
 * time, which is how answers are delayed. Public calls and the worker share one mutex, and the
 * private methods expect it to be held already.
 */
#include "AtModemSimulator.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <fstream>

namespace Brinewright {
namespace AtModemSim {

namespace {
// Bytes the driver leaves unread beyond this are dropped, so the modem never blocks.
constexpr int kBacklogLimit = 65536;
const std::string kPrompt = ">";

// Accepts one to nine digits and nothing else, so the largest value, 999999999, fits uint32_t and
// stoul cannot throw. On failure value is unchanged.
bool ParseNumber(const std::string &text, uint32_t &value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = static_cast<uint32_t>(std::stoul(text));
  return true;
}
} // namespace

AtModemSimulator::AtModemSimulator(const std::string &linkPath, bool powered)
    : serialLine(linkPath, TarvoFramework::ISerialPort::BR_9600, kBacklogLimit), powered(powered) {
  // Queued before the worker starts, so no lock is needed yet.
  if (powered)
    Queue(Clock::now(), "\r\nAT modem simulator ready\r\n" + kPrompt);
  worker.Start([this](Lock &lock) { Turn(lock); });
}

// The length tells a reader where the data end, since nothing separates them from "Source:". "abc"
// from 7 to 1 gives DATA(3):abcSource:7 Destination:1 CRC:Pass.
std::string AtModemSimulator::FormatBlock(const std::string &data, uint32_t source,
                                          uint32_t destination, bool crcPass) {
  return "\r\nDATA(" + std::to_string(data.size()) + "):" + data +
         "Source:" + std::to_string(source) + " Destination:" + std::to_string(destination) +
         " CRC:" + (crcPass ? "Pass" : "Fail") + "\r\n<EOP>\r\n";
}

void AtModemSimulator::SetPowered(bool on) {
  Lock lock(mutex);
  SwitchPower(on);
}

void AtModemSimulator::WatchPowerFile(const std::string &path) {
  Lock lock(mutex);
  // While a path is set, each turn applies the file's state, overriding SetPowered. An empty path
  // ends the watching.
  powerFile = path;
}

void AtModemSimulator::SwitchPower(bool on) {
  // Turn calls this on every pass while a power file is watched; without this return the session
  // would be reset each time.
  if (on == powered)
    return;
  powered = on;
  // A power change drops unsent output, partial input and the connection. Registers, canned
  // answers and data logger blocks survive.
  outgoing.Clear();
  line.clear();
  escape.clear();
  dataMode = false;
  connected = false;
  if (on)
    Queue(Clock::now(), "\r\nAT modem simulator ready\r\n" + kPrompt);
}

bool AtModemSimulator::IsPowered() const {
  Lock lock(mutex);
  return powered;
}

void AtModemSimulator::SetSilent(bool value) {
  Lock lock(mutex);
  silent = value;
}

void AtModemSimulator::SetAnswerDelay(Millis delay) {
  Lock lock(mutex);
  answerDelay = delay;
}

void AtModemSimulator::SetRemoteSilent(bool value) {
  Lock lock(mutex);
  remoteSilent = value;
}

void AtModemSimulator::SetGuardTime(Millis guard) {
  Lock lock(mutex);
  guardTime = guard;
}

void AtModemSimulator::SetEcho(bool value) {
  Lock lock(mutex);
  echo = value;
}

void AtModemSimulator::SetAnswer(const std::string &command, const std::string &answer) {
  Lock lock(mutex);
  // Answer looks commands up in upper case, so the key must be stored that way.
  answers[boost::algorithm::to_upper_copy(command)] = answer;
}

void AtModemSimulator::SetDataLoggerBlock(uint32_t address, uint32_t block,
                                          const std::string &data) {
  Lock lock(mutex);
  dataLogger[{address, block}] = data;
}

void AtModemSimulator::SendRemoteBlock(const std::string &data, bool crcPass) {
  Lock lock(mutex);
  // In command mode the block is dropped, even if the connection still stands after an escape.
  if (powered && dataMode)
    Queue(Clock::now(), FormatBlock(data, remoteAddress, kLocalAddress, crcPass));
}

void AtModemSimulator::RemoteHangUp() {
  Lock lock(mutex);
  // Tests connected, not dataMode, so the remote can also hang up after "+++" has returned the
  // modem to command mode.
  if (!powered || !connected)
    return;
  connected = false;
  dataMode = false;
  Queue(Clock::now(), "NO CARRIER\r\n" + kPrompt);
}

bool AtModemSimulator::InDataMode() const {
  Lock lock(mutex);
  return dataMode;
}

std::vector<std::string> AtModemSimulator::Commands() const {
  return transcript.Commands();
}

std::string AtModemSimulator::RemoteReceived() const {
  Lock lock(mutex);
  return remoteReceived;
}

void AtModemSimulator::Queue(Clock::time_point due, const std::string &bytes) {
  outgoing.Add(due, bytes);
}

void AtModemSimulator::WriteDue(Clock::time_point now) {
  for (std::string bytes; outgoing.TakeDue(now, bytes);)
    serialLine.Write(bytes);
}

void AtModemSimulator::Handle(const std::string &bytes, Clock::time_point now) {
  if (!powered)
    return; // a switched-off modem hears nothing
  if (dataMode) {
    // HandleData measures the silence before these bytes from lastReceived, so that is updated
    // only afterwards.
    HandleData(bytes, now);
    lastReceived = now;
    return;
  }
  lastReceived = now;
  for (const char byte : bytes) {
    if (byte == '\r') {
      // line persists between reads: "AT" in one and "I" with a carriage return in the next make
      // "ATI".
      const std::string command = line;
      line.clear();
      if (!command.empty())
        HandleCommand(command, now);
    } else if (byte != '\n') {
      line.push_back(byte);
    }
  }
}

void AtModemSimulator::HandleCommand(const std::string &command, Clock::time_point now) {
  // Recorded before the silence check, so a silent modem still shows what it heard.
  transcript.Command(command);
  if (silent)
    return;
  // Only the text is delayed. Answer runs now, so a dial changes the state at once while its
  // CONNECT line waits.
  Queue(now + answerDelay, Answer(command));
}

std::string AtModemSimulator::Answer(const std::string &command) {
  const std::string upper = boost::algorithm::to_upper_copy(command);
  const auto canned = answers.find(upper);
  // Canned answers win over the built-in commands and change no state: one set for "ATD7" does not
  // connect.
  if (canned != answers.end())
    return canned->second;
  if (upper == "AT")
    return "OK\r\n" + kPrompt;
  if (upper == "ATI")
    return "AT modem simulator 1.0\r\nOK\r\n" + kPrompt;
  if (upper == "ATH") {
    connected = false;
    return "OK\r\n" + kPrompt;
  }
  if (upper == "ATO") {
    // The escape clears only dataMode, so a connection left by "+++" can be resumed here.
    if (!connected)
      return "NO CARRIER\r\n" + kPrompt;
    dataMode = true;
    return kConnect;
  }
  uint32_t number = 0;
  if (boost::algorithm::starts_with(upper, "ATD") && ParseNumber(upper.substr(3), number)) {
    if (remoteSilent)
      return "Response Not Received\r\n" + kPrompt;
    remoteAddress = number;
    connected = true;
    dataMode = true;
    return kConnect;
  }
  if (boost::algorithm::starts_with(upper, "AT$BS")) {
    const std::string arguments = upper.substr(5);
    const std::size_t comma = arguments.find(',');
    uint32_t address = 0;
    uint32_t block = 0;
    if (comma == std::string::npos || !ParseNumber(arguments.substr(0, comma), address) ||
        !ParseNumber(arguments.substr(comma + 1), block))
      return "ERROR\r\n" + kPrompt;
    if (remoteSilent)
      return "Response Not Received\r\n" + kPrompt;
    const auto found = dataLogger.find({address, block});
    if (found == dataLogger.end())
      return "Block Empty\r\n" + kPrompt;
    return FormatBlock(found->second, address, kLocalAddress, true) + kPrompt;
  }
  if (boost::algorithm::starts_with(upper, "ATS")) {
    const std::size_t equals = upper.find('=');
    uint32_t index = 0;
    // "ATS7=45" has its equals sign at 4, so one character from position 3 gives index 7, and "45"
    // is stored as text without a check.
    if (equals != std::string::npos && ParseNumber(upper.substr(3, equals - 3), index)) {
      registers[index] = upper.substr(equals + 1);
      return "OK\r\n" + kPrompt;
    }
    // For "ATS7?" the length 5 less 4 leaves the single digit 7. A register never set reads "0".
    if (upper.back() == '?' && ParseNumber(upper.substr(3, upper.size() - 4), index))
      return (registers.count(index) ? registers[index] : "0") + "\r\n" + kPrompt;
  }
  return "ERROR\r\n" + kPrompt;
}

void AtModemSimulator::HandleData(const std::string &bytes, Clock::time_point now) {
  const bool quietBefore = now - lastReceived >= guardTime;
  const bool allPlus = bytes.find_first_not_of('+') == std::string::npos;
  // Pluses are held back only after a guard time of silence or when they continue a held run. "+"
  // then "++" makes three; a fourth exceeds the limit and all four go on as data.
  if (allPlus && (!escape.empty() || quietBefore) && escape.size() + bytes.size() <= 3) {
    escape += bytes; // may be the escape: decided once the guard time has passed
    return;
  }
  // Held pluses go ahead of the new bytes, keeping the order: "+" followed by "a" reaches the
  // remote as "+a".
  const std::string pending = escape;
  escape.clear();
  PassToRemote(pending + bytes, now);
}

void AtModemSimulator::CheckEscape(Clock::time_point now) {
  if (!dataMode || escape.empty() || now - lastReceived < guardTime)
    return;
  // Exactly three pluses followed by the guard time leave data mode; one or two were plain data
  // and are passed on late.
  if (escape == "+++") {
    escape.clear();
    dataMode = false;
    if (!silent)
      Queue(now, "OK\r\n" + kPrompt);
    return;
  }
  const std::string pending = escape;
  escape.clear();
  PassToRemote(pending, now);
}

void AtModemSimulator::PassToRemote(const std::string &bytes, Clock::time_point now) {
  if (bytes.empty())
    return;
  // Recorded even when the remote is silent; that setting suppresses only the echo.
  remoteReceived += bytes;
  if (echo && !remoteSilent)
    Queue(now, FormatBlock(bytes, remoteAddress, kLocalAddress, true));
}

void AtModemSimulator::Turn(Lock &lock) {
  const Clock::time_point now = Clock::now();
  if (!powerFile.empty()) {
    std::ifstream file(powerFile);
    std::string word;
    file >> word;
    SwitchPower(word == "1" || word == "on");
  }
  // Runs before WriteDue so that what it queues for now can go out in this same turn.
  CheckEscape(now);
  WriteDue(now);
  // The 20 ms limit keeps the guard time and the power file checked while no input arrives.
  const Clock::time_point wake = outgoing.Earliest(now + Millis(20));
  const TarvoFramework::ByteArray bytes = serialLine.Read(lock, wake - now);
  // The clock is read again because Read may have waited. The older time would date these bytes
  // too early and shorten the silence CheckEscape requires after them.
  if (!bytes.empty())
    Handle(std::string(bytes.begin(), bytes.end()), Clock::now());
}

} // namespace AtModemSim
} // namespace Brinewright
