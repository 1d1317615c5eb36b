#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright::Testing {

// The far end of a serial line, played by a test or a simulator. A
// pseudo-terminal pair whose device side a driver opens as its serial port
// (DevicePath(), a /dev/pts/N path), while the test scripts the other end:
// send bytes whole, joined or split into pieces with gaps; expect bytes;
// answer requests on its own; stay silent; hang up.
//
// A reader thread collects every byte the device side writes. What it collects
// feeds two independent consumers: Expect/Take (the test's view) and the
// script of answers, so a test may both script answers and check requests.
//
// Depends on nothing but POSIX, so simulators and tests of any layer can use it.
class PtyInstrument {
public:
  using Millis = std::chrono::milliseconds;

  // A fresh pair in raw mode, 8 data bits, no parity.
  PtyInstrument();
  // Plays the far end of an existing terminal device (for example the link
  // that a pseudo-terminal master publishes), set to raw mode.
  explicit PtyInstrument(const std::string &devicePath);
  // A device that can go away and come back at the same path, as a USB
  // adapter under a fixed udev name does: a fresh pair whose device side is
  // reached through a symbolic link at linkPath (a path in the test's
  // temporary directory).
  struct AtLink {
    std::string linkPath;
  };
  explicit PtyInstrument(AtLink link);
  ~PtyInstrument();
  PtyInstrument(const PtyInstrument &) = delete;
  PtyInstrument &operator=(const PtyInstrument &) = delete;

  // The path a driver opens: the slave of the fresh pair, or the device given.
  const std::string &DevicePath() const { return devicePath_; }

  // Sending. Each throws std::runtime_error when the line is gone.
  void Send(const std::string &bytes);
  // Several messages in one write, so that they arrive as one burst.
  void SendJoined(const std::vector<std::string> &messages);
  // The bytes in pieces of pieceSize, with a pause of gap between pieces.
  void SendSplit(const std::string &bytes, std::size_t pieceSize, Millis gap);
  // Each piece in a write of its own, with a pause of gap between them.
  void SendPieces(const std::vector<std::string> &pieces, Millis gap);

  // Receiving.
  // Bytes collected and not yet consumed by Expect or Take.
  std::string Received() const;
  // Every byte collected since construction.
  std::string Transcript() const;
  // Returns the unconsumed bytes and consumes them.
  std::string Take();
  // Waits until the unconsumed bytes contain `bytes`; consumes up to and
  // including the first occurrence. False when the deadline passes first.
  bool Expect(const std::string &bytes, Millis deadline = std::chrono::seconds(5));
  // Waits until at least n bytes are unconsumed; false on deadline.
  bool WaitForReceived(std::size_t n, Millis deadline = std::chrono::seconds(5));

  // Script, run by the reader thread. Whenever `request` arrives, the reply is
  // written back (an empty reply means: stay silent). A second rule for the
  // same request replaces the first.
  void Answer(const std::string &request, const std::string &reply);
  // The reply sent in pieces with a pause of gap between them.
  void Answer(const std::string &request, const std::vector<std::string> &pieces, Millis gap);
  // Stays silent on this request (replaces an answer).
  void Ignore(const std::string &request);
  // While set, no request is answered at all: an instrument that went dead.
  void SetSilent(bool silent);
  // Answers only while the device side is set to this speed (a termios code such as B9600),
  // as an instrument that listens at one baud rate; 0, the default, answers at any speed.
  void SetAnswerSpeed(unsigned speedCode);
  // How many answers were sent so far (counted as each starts to be written).
  std::size_t AnswerCount() const;

  // Closes the far end: the device side sees the line hang up. A device at a
  // link goes away: the link is removed too.
  void HangUp();
  // After HangUp, a device at a link comes back: a fresh pair, the link
  // pointed at its device side. Rules, silence and the transcript carry over.
  void ComeBack();
  // Whether the device side went away (the reader saw end of file or an error).
  bool LineGone() const;

private:
  struct Rule {
    std::string request;
    std::vector<std::string> pieces;
    Millis gap{0};
  };

  // Opens a fresh pair; returns the name of its device side.
  std::string OpenPair();
  void PointLink(const std::string &slaveName);
  void StartReader();
  void StopReader();
  void ReaderLoop();
  void RunScript(const std::string &fresh);
  void WriteAll(const std::string &bytes);
  bool AtAnswerSpeed() const;

  int fd_ = -1;      // our end: the master, or the device opened by path
  int slaveFd_ = -1; // held open so the pair survives the driver closing its side
  int wakePipe_[2] = {-1, -1};
  std::string devicePath_;
  std::string linkPath_; // empty unless the device is reached through a link

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
  std::string transcript_;
  std::string scriptPending_;
  std::vector<Rule> rules_;
  bool silent_ = false;
  unsigned answerSpeed_ = 0;
  bool lineGone_ = false;
  std::size_t answers_ = 0;

  std::mutex writeMutex_;
  std::thread reader_;
};

} // namespace Brinewright::Testing
