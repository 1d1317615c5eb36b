#pragma once

#include "OutputSchedule.h"
#include "SimulatorLine.h"
#include "SimulatorThread.h"
#include "Transcript.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace AtModemSim {

// An AT-command acoustic modem on a pseudo-terminal, for tests and the demo. The driver
// opens the link path as its serial port.
//
// Command mode: each command ends with a carriage return and is not echoed; the answer's
// lines end with CR LF and the prompt ">" follows with no line end. "AT", "ATI", "ATH",
// "ATO", "ATD<address>" (answered "CONNECT 2400 bits/sec", then data mode), "ATS<n>=<v>",
// "ATS<n>?", "AT$BS<address>,<block>" (the remote data logger's block as a received data
// block, or "Block Empty"), and answers set by the test; anything else gives "ERROR".
// Data mode: bytes go to the remote modem, which echoes them back as a received data block;
// "+++" framed by the guard time of silence on both sides escapes to command mode.
//
// Power: a switched-off modem hears and says nothing; switching it on makes it announce
// itself with its prompt. Faults on demand: silence, a busy (slow) modem, and remote
// commands that the remote modem does not answer ("Response Not Received").
class AtModemSimulator {
public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  static constexpr uint32_t kLocalAddress = 1;
  static constexpr const char *kConnect = "CONNECT 2400 bits/sec\r\n";

  // Publishes the modem at the link path (replacing an old link), switched on or off.
  AtModemSimulator(const std::string &linkPath, bool powered);
  AtModemSimulator(const AtModemSimulator &) = delete;
  AtModemSimulator &operator=(const AtModemSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  void SetPowered(bool on);
  bool IsPowered() const;
  // The power switch as a file, read continually: "1" or "on" switches the modem on,
  // anything else (or no file) off.
  void WatchPowerFile(const std::string &path);
  // Faults.
  void SetSilent(bool silent);
  void SetAnswerDelay(Millis delay);
  void SetRemoteSilent(bool silent);
  // Settings of the modem and its remote side.
  void SetGuardTime(Millis guard);
  void SetEcho(bool echo);
  // The exact bytes (prompt included, if wanted) that answer a command.
  void SetAnswer(const std::string &command, const std::string &answer);
  void SetDataLoggerBlock(uint32_t address, uint32_t block, const std::string &data);

  // The remote side sends a block (with a good or bad CRC), or hangs up.
  void SendRemoteBlock(const std::string &data, bool crcPass);
  void RemoteHangUp();

  bool InDataMode() const;
  // The commands heard, in order, and what reached the remote modem in data mode.
  std::vector<std::string> Commands() const;
  std::string RemoteReceived() const;

  static std::string FormatBlock(const std::string &data, uint32_t source, uint32_t destination,
                                 bool crcPass);

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  void Handle(const std::string &bytes, Clock::time_point now);
  void HandleCommand(const std::string &command, Clock::time_point now);
  std::string Answer(const std::string &command);
  void HandleData(const std::string &bytes, Clock::time_point now);
  void CheckEscape(Clock::time_point now);
  void PassToRemote(const std::string &bytes, Clock::time_point now);
  void Queue(Clock::time_point due, const std::string &bytes);
  void WriteDue(Clock::time_point now);
  void SwitchPower(bool on);

  Simulators::SimulatorLine serialLine;

  mutable std::mutex mutex;
  bool powered;
  std::string powerFile;
  bool silent = false;
  bool remoteSilent = false;
  bool echo = true;
  Millis answerDelay{0};
  Millis guardTime{500};
  bool dataMode = false;
  bool connected = false;
  uint32_t remoteAddress = 0;
  std::string line;
  // The escape: "+" bytes that followed a guard time of silence, and when the last came.
  std::string escape;
  Clock::time_point lastReceived;
  std::map<std::string, std::string> answers;
  std::map<std::pair<uint32_t, uint32_t>, std::string> dataLogger;
  std::map<unsigned, std::string> registers;
  Simulators::Transcript transcript{mutex};
  std::string remoteReceived;
  Simulators::OutputSchedule<Clock::time_point> outgoing;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "AtModemSimulator"};
};

} // namespace AtModemSim
} // namespace Brinewright
