#pragma once

#include "AcousticMedium.h"
#include "OutputSchedule.h"
#include "SimulatorLine.h"
#include "SimulatorThread.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <termios.h>
#include <vector>

namespace Brinewright {
namespace UmodemSim {

// An acoustic micro-modem on a pseudo-terminal, for tests and trying the
// driver by hand. The driver opens the link path as its serial port. The
// modem answers only while the line is at its own baud rate (read from the
// terminal settings; "BR1" moves it) and speaks the host sentences: "CCCFQ"
// and "CCCFG" (its NVRAM, "SRC" being its unit ID), "CCCLK", "CCMPC" (a ping
// across the medium: "CAMPC", then "CAMPR" with the one-way travel time
// after the round trip), "CCMSC" ("CAMSC", "CAMSR" after the round trip),
// "CCMUC" ("CAMUC", "CAXST"; the addressed unit hears "CAMUA") and "CCRSP"
// ("CARSP", "CAXST") and the packet cycle: "CCCYC" from the sending unit's host
// makes its modem ask for each frame with "CADRQ" ("CCTXD" or "CCTXA" answer) and
// then send the packet, reported with "CAXST"; the addressed unit's host hears
// "CACYC" and a "CARXD" per frame, and its modem acknowledges them when asked
// ("CAACK" at the sender, "CAXST" at the acknowledging unit). A "CCCYC" that names
// another unit as the sender is an uplink request: that unit's host hears "CACYC"
// and is asked for the frames, unless its modem's "ASD" is 1: then the modem sends
// test data of its own at once. Any other command gets a "CAERR".
class ModemSimulator {
public:
  using Clock = AcousticMedium::Clock;
  using Millis = std::chrono::milliseconds;

  // Faults on demand; the default is a sound modem.
  struct Faults {
    bool silent = false;           // answers nothing
    Millis echoDelay{0};           // echoes (and what follows) come this late
    bool changedEcho = false;      // echoes carry a changed last field
    bool badChecksum = false;      // every sentence sent carries a wrong checksum
    unsigned pieces = 1;           // every sentence sent is written in this many pieces
    Millis pieceGap{50};           // between the pieces
    std::string interjection;      // a payload ("CAERR,..." or "CAMSG,...") sent after each echo
    bool withholdResults = false;  // the results after the echoes never come
    bool withholdAcks = false;     // received frames are never acknowledged
    std::set<std::string> ignored; // commands of these formatters ("MUC") go unanswered
  };

  // Publishes the modem at the link path, listening at the speed (a termios
  // code such as B9600), and puts it into the water.
  ModemSimulator(AcousticMedium &medium, const std::string &linkPath, unsigned unitID,
                 speed_t speed = B9600);
  ~ModemSimulator();
  ModemSimulator(const ModemSimulator &) = delete;
  ModemSimulator &operator=(const ModemSimulator &) = delete;

  const std::string &LinkPath() const { return linkPath; }
  unsigned UnitID() const { return unitID; }

  void SetFaults(const Faults &faults);
  speed_t Speed() const;
  // The NVRAM parameter's value, empty when the modem does not know it.
  std::string Parameter(const std::string &name) const;
  // Sets the NVRAM parameter as its host's "CCCFG" would, without an echo.
  void SetParameter(const std::string &name, const std::string &value);
  // Sends a sentence of this payload unasked, as the modem's own report.
  void SendPayload(const std::string &payload);

  // True when nothing the modem means to send is still to go out.
  bool Quiet() const;
  // The whole sentences the driver wrote, without their line ends.
  std::vector<std::string> Received() const;

  // The full text of the payload's sentence, checksum and CR LF included.
  static std::string Wire(const std::string &payload);

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  bool AtOwnSpeed() const;
  void TakeBytes(const std::string &bytes, Clock::time_point now);
  void Handle(const std::string &line, Clock::time_point now);
  void Reply(const std::string &formatter, const std::vector<std::string> &fields,
             Clock::time_point now);
  void Echo(const std::string &address, const std::vector<std::string> &fields,
            Clock::time_point now);
  void Result(Clock::time_point due, const std::string &payload);
  void Queue(Clock::time_point due, const std::string &payload);
  std::string TransmitStatistics(const std::string &src, const std::string &dest) const;
  // Writes what is due; true when output was held back for a driver that is behind.
  bool WriteDue(Clock::time_point now);

  // One packet cycle: who sends to whom, how, and the frames' data in hexadecimal.
  struct Cycle {
    unsigned cmdID = 0, srcID = 0, destID = 0, rateID = 0;
    bool ack = false;
    unsigned numFrames = 0;
    std::map<unsigned, std::string> frames;
    unsigned next = 1;          // the frame to ask the host for
    Clock::time_point deadline; // the host's answer is awaited until then
  };
  static bool ParseCycle(const std::vector<std::string> &fields, Cycle &cycle);
  static std::vector<std::string> CycleFields(const Cycle &cycle);
  void StartCycle(const Cycle &cycle, Clock::time_point now);
  void StartSending(const Cycle &cycle, Clock::time_point due);
  void AskForFrame(Clock::time_point due);
  void SendTestData(const Cycle &cycle, Clock::time_point due);
  void TakeFrame(const std::string &formatter, const std::vector<std::string> &fields,
                 Clock::time_point now);
  void Transmit(Clock::time_point now);
  // What another modem sent to this one (not text for the host).
  void Hear(const std::string &message, Clock::time_point now);
  void ReceivePacket(const std::vector<std::string> &words, Clock::time_point now);

  AcousticMedium &medium;
  const unsigned unitID;
  const std::string linkPath;
  Simulators::SimulatorLine line;

  mutable std::mutex mutex;
  Faults faults;
  speed_t speed;
  std::map<std::string, std::string> nvram;
  std::string pending; // an unterminated line
  std::vector<std::string> received;
  Simulators::OutputSchedule<Clock::time_point> outgoing;
  bool sending = false;
  Cycle outbound; // while sending: the packet whose frames the host is asked for
  bool uplinkPending = false;
  Cycle uplink; // the packet this modem's host asked another unit for

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker;
};

} // namespace UmodemSim
} // namespace Brinewright
