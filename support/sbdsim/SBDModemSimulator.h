#pragma once

#include "OutputSchedule.h"
#include "SimulatorLine.h"
#include "SimulatorThread.h"
#include "Transcript.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace SBDSim {

// An Iridium SBD modem on a pseudo-terminal, for tests and the demo. The
// driver opens the link path as its serial port. The simulator answers the AT
// dialogue in verbose form ("\r\nOK\r\n"), echoes commands until "ATE0",
// takes binary uploads after "AT+SBDWB=" (READY, payload and sum, code line),
// sends binary frames for "AT+SBDRB" and runs sessions ("AT+SBDIX") between
// its mobile-originated buffer and a gateway mailbox, at once or as slowly as
// a satellite session.
//
// Faults on demand: silence, late answers, ERROR for the next commands,
// replies split into two bursts or in an adapter's transfers, forced session
// and upload outcomes, ring alert errors, no network time, and unsolicited
// lines (SBDRING, +CIEV). It
// also answers the dial-up dialogue: configuration, registration, SIM and dial.
class SBDModemSimulator {
public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  // The outcome of one forced session.
  struct SessionOutcome {
    unsigned moStatus = 0;
    bool deliverMT = true; // a queued mobile-terminated message still arrives
  };

  // Publishes the modem at the link path (replacing an old link).
  explicit SBDModemSimulator(const std::string &linkPath);
  SBDModemSimulator(const SBDModemSimulator &) = delete;
  SBDModemSimulator &operator=(const SBDModemSimulator &) = delete;

  const std::string &LinkPath() const { return serialLine.LinkPath(); }

  // Identity and radio.
  void SetModel(const std::string &model);
  void SetSerialNumber(const std::string &imei);
  void SetICCID(const std::string &iccid);
  void SetSignal(unsigned bars);
  // No network time: "-MSSTM: no network service" until set again.
  void SetSystemTime(bool available, unsigned ticks = 0);
  // +CREG status answers, one per query; the last one stays.
  void SetRegistrationSequence(const std::vector<unsigned> &statuses);
  // The dial-up dialogue: the answer to "AT+CPIN?" (a SIM ready for data
  // says "+CPIN:SIM PIN2") and the one line answering "ATD" (empty: silence).
  // With "AT+CREG=2", a "AT+CREG?" that finds the modem searching is followed
  // by the rest of the registration sequence as unsolicited lines.
  void SetPinAnswer(const std::string &line);
  void SetDialAnswer(const std::string &line);
  // The error code of "+SBDREG:" and "+SBDDET:" answers.
  void SetRingRegistrationError(int code);

  // Mailboxes.
  void QueueMT(const std::string &message);
  std::vector<std::string> DeliveredMO() const;
  std::string MOBuffer() const;
  // Sessions take their outcomes from here first, then succeed.
  void ForceSessions(const std::vector<SessionOutcome> &outcomes);
  // How long a session ("AT+SBDIX") takes: its answer comes that much later.
  // The session's outcome is decided when it starts, as the gateway's is.
  void SetSessionDuration(Millis duration);
  // The code line of the next uploads (0 is decided by the sum as usual).
  void ForceWriteCode(unsigned code, unsigned count);

  // Faults.
  void SetSilent(bool silent);
  void SetAnswerDelay(Millis delay);
  // The next count commands are answered ERROR.
  void FailNext(unsigned count);
  // Each reply goes out in two bursts with a pause between.
  void SetSplitReplies(bool split, Millis gap = Millis(150));
  // Each reply goes out in transfers of at most bytes, gap apart, as a USB serial adapter hands
  // them over (0 bytes: whole).
  void SetTransfers(std::size_t bytes, Millis gap);

  // Sends bytes as they are: an unsolicited line, noise.
  void Send(const std::string &bytes);

  // What arrived.
  std::string Received() const;
  // Command lines in order of arrival (without the carriage return).
  std::vector<std::string> Commands() const;
  std::size_t CountCommand(const std::string &command) const;
  // The last upload as it arrived: message and sum.
  std::string LastUpload() const;
  bool EchoOn() const;

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  void Handle(char byte, Clock::time_point now);
  void HandleUploadByte(char byte, Clock::time_point now);
  void HandleCommand(const std::string &line, Clock::time_point now);
  // The reply of a command, without the framing; empty for none.
  std::string Answer(const std::string &command);
  std::string Session();
  void Reply(const std::string &bytes, Clock::time_point now);
  void WriteDue(Clock::time_point now);

  Simulators::SimulatorLine serialLine;

  mutable std::mutex mutex;

  std::string model = "IRIDIUM 9600 Family SBD Transceiver";
  std::string serialNumber = "300234010753370";
  std::string iccid = "8988169312002421306";
  unsigned signal = 4;
  bool timeAvailable = true;
  unsigned systemTime = 0x0A1B2C3D;
  std::vector<unsigned> registrations{1};
  std::size_t registrationQuery = 0;
  int ringRegistrationError = 0;
  int registrationReports = 0; // the mode of "AT+CREG="
  std::string pinAnswer = "+CPIN:SIM PIN2";
  std::string dialAnswer = "CONNECT 19200";
  bool echo = true;
  bool ringAlerts = true;
  std::string indicatorReporting = "0,0,0,0";

  std::string moBuffer;
  bool moLoaded = false;
  std::string mtBuffer;
  unsigned moMSN = 0;
  unsigned mtMSN = 0;
  std::deque<std::string> gateway;
  std::vector<std::string> delivered;
  std::deque<SessionOutcome> forcedSessions;
  Millis sessionDuration{0};
  unsigned forcedWriteCode = 0;
  unsigned forcedWriteCount = 0;

  bool silent = false;
  Millis answerDelay{0};
  unsigned failNext = 0;
  bool splitReplies = false;
  Millis splitGap{150};
  std::size_t transferBytes = 0;
  Millis transferGap{0};

  std::string line;
  std::size_t uploadLength = 0; // bytes still expected after READY
  bool uploading = false;
  Clock::time_point uploadDeadline;
  std::string upload;
  std::string lastUpload;
  Simulators::Transcript transcript{mutex};
  Simulators::OutputSchedule<Clock::time_point> outgoing;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "SBDModemSimulator"};
};

} // namespace SBDSim
} // namespace Brinewright
