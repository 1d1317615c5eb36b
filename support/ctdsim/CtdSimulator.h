#pragma once

#include "OutputSchedule.h"
#include "SimulatorLine.h"
#include "SimulatorThread.h"
#include "Transcript.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace CtdSim {

// A pumped CTD instrument with an optional oxygen sensor on a
// pseudo-terminal, for tests and the demo. The driver opens the link path as
// its serial port. The instrument talks at its own line speed only: it reads
// the speed of the line back from its side of the pseudo-terminal and
// ignores what arrives at another, so a baud-rate search can be tried.
//
// Every command line ends with a carriage return and is answered with its
// echo, the reply lines and "\r\nS>". While logging, one sample line goes out
// per sample interval. Faults on demand: silence, replies in three blocks, a
// sample line joined before an echo, error elements, a status reply without
// its end tag. Links on demand: a pause after each line, or a USB adapter
// that hands the output over a few bytes at a time.
class CtdSimulator {
public:
  using Clock = std::chrono::steady_clock;
  using Millis = std::chrono::milliseconds;

  // How the output reaches the driver. By default each answer and each sample
  // line in one write. With a line pause the instrument pauses after each line
  // it writes; through an adapter the bytes go over in transfers of at most
  // transferBytes, one every transferEvery. Paced either way, a sample the
  // instrument takes while an answer goes out comes between two of its lines.
  struct Pacing {
    Millis linePause{0};
    std::size_t transferBytes = 0; // 0: no adapter
    Millis transferEvery{0};
  };

  enum class ReplyDelivery {
    Whole,       // echo, reply and prompt in one write
    ThreeBlocks, // the echo; a line end and the first reply lines; the last line and prompt
    SampleFirst  // a sample line, then the whole reply, in one write
  };

  // Publishes the instrument at the link path (replacing an old link).
  explicit CtdSimulator(const std::string &linkPath, unsigned baud = 9600);
  CtdSimulator(const CtdSimulator &) = delete;
  CtdSimulator &operator=(const CtdSimulator &) = delete;

  const std::string &LinkPath() const { return line.LinkPath(); }

  // The instrument.
  void SetBaud(unsigned baud);
  unsigned GetBaud() const;
  void SetSerialNumber(const std::string &serialNumber);
  void SetOxygenSensor(bool fitted);
  void SetLogging(bool logging);
  bool IsLogging() const;
  // Overrides the sample interval the driver sets (for fast tests); 0 ends the override.
  void SetSamplePeriod(Millis period);

  // The link.
  void SetPacing(const Pacing &pacing);

  // Faults.
  void SetSilent(bool silent);
  void SetReplyDelivery(ReplyDelivery delivery);
  // The command (lower case) is answered with an error element of this type and message.
  void SetErrorReply(const std::string &command, const std::string &type,
                     const std::string &message);
  // The status-data reply lacks "</StatusData>".
  void SetOmitStatusEndTag(bool omit);

  // Sends bytes as they are.
  void Send(const std::string &bytes);

  // What arrived, at any speed, and the command lines taken at the instrument's own.
  std::string Received() const;
  std::vector<std::string> Commands() const;
  std::size_t CountCommand(const std::string &command) const;
  std::size_t SamplesSent() const;
  // The samples written before the first byte came from the driver: the driver's opening of
  // its line may discard what waited on it.
  std::size_t SamplesSentBeforeTheFirstByte() const;
  // Paced: the sample lines written between two lines of an answer.
  std::size_t SamplesInsideAnswers() const;
  // Empty command lines: the carriage returns that wake the instrument.
  std::size_t WakeUps() const;
  std::string LastDateTime() const;
  std::string PumpState() const;
  unsigned GetInterval() const;

  // One sample line as the instrument writes it (pressure, temperature,
  // conductivity, oxygen frequency), without its line end.
  static std::string FormatSample(unsigned number, bool withOxygen);

private:
  using Lock = std::unique_lock<std::mutex>;

  void Turn(Lock &lock);
  void Handle(char byte, Clock::time_point now);
  void HandleLine(const std::string &line, Clock::time_point now);
  std::string Reply(const std::string &command, const std::string &lower, Clock::time_point now);
  void Answer(const std::string &command, const std::string &reply, Clock::time_point now);
  void Queue(Clock::time_point due, const std::string &bytes);
  void WriteDue(Clock::time_point now);
  bool Paced() const { return pacing.linePause.count() > 0 || pacing.transferBytes > 0; }
  void QueueLines(const std::string &bytes);
  void Pace(Clock::time_point now);
  Clock::time_point NextPaced(Clock::time_point wake) const;
  std::string StatusText() const;
  std::string HardwareXml() const;
  std::string NextSample();

  Simulators::SimulatorLine line;

  mutable std::mutex mutex;
  unsigned baud;
  std::string serialNumber = "01906001";
  bool oxygen = true;
  bool logging = false;
  bool asleep = false;
  unsigned interval = 10;
  Millis periodOverride{0};
  Clock::time_point nextSample;
  bool silent = false;
  ReplyDelivery delivery = ReplyDelivery::Whole;
  std::map<std::string, std::pair<std::string, std::string>> errorReplies;
  bool omitStatusEndTag = false;
  std::string pump = "pumpoff";
  std::string dateTime;
  std::size_t samplesSent = 0;
  bool heardAny = false;
  std::size_t samplesBeforeTheFirstByte = 0;
  std::size_t samplesInsideAnswers = 0;
  std::size_t wakeUps = 0;
  std::string pendingLine;
  Simulators::Transcript transcript{mutex};
  // Bytes due, with the speed they are sent at: the speed when they were queued.
  Simulators::OutputSchedule<Clock::time_point, std::pair<std::string, unsigned>> outgoing;
  Pacing pacing;
  std::deque<std::string> lines;       // paced: due, not yet written by the instrument
  std::deque<std::string> sampleLines; // paced: the same, written before the lines
  std::string onTheWire;               // paced: written, not yet handed over by the adapter
  Clock::time_point nextLine;          // paced: when the instrument writes its next line
  Clock::time_point nextTransfer;

  // Last: its thread uses the members above.
  Simulators::SimulatorThread worker{mutex, "CtdSimulator"};
};

// The links that go quiet for the driver inside every answer: an instrument behind a USB
// adapter that hands over 15 bytes every 16 ms (9600 baud behind a 16 ms latency timer), and
// one that pauses 40 ms after each line.
struct PacedLink {
  const char *name;
  CtdSimulator::Pacing pacing;
};

inline void PrintTo(const PacedLink &link, std::ostream *out) {
  *out << link.name;
}

inline const PacedLink pacedLinks[] = {
    {"Adapter15BytesEvery16ms", {CtdSimulator::Millis(0), 15, CtdSimulator::Millis(16)}},
    {"Pause40msAfterEachLine", {CtdSimulator::Millis(40), 0, CtdSimulator::Millis(0)}},
};

} // namespace CtdSim
} // namespace Brinewright
