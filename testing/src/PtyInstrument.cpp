/*
 * Plays a serial instrument on the master side of a pseudo-terminal while the program under test
 * opens the device side. A reader thread adds incoming bytes to received_ and transcript_, then
 * passes them to RunScript, which writes the scripted answers; tests send, take or await bytes
 * from their own threads. mutex_ guards the buffers, rules and flags, while writeMutex_ keeps
 * messages from mixing. HangUp stops the reader before closing the descriptors, and ComeBack opens
 * a new pair behind the same link.
 */
#include "TarvoTesting/PtyInstrument.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace Brinewright::Testing {

namespace {

// Reads errno, so it has to be called right after the failing call, before another one can
// overwrite it.
std::runtime_error SystemFailure(const std::string &what) {
  return std::runtime_error("PtyInstrument: " + what + " failed: " + std::strerror(errno));
}

// Raw, 8 data bits, no parity: what every simulated instrument speaks, and no
// echo or line editing to garble bytes sent before the driver sets the line.
void MakeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0)
    throw SystemFailure("tcgetattr");
  ::cfmakeraw(&t);
  if (::tcsetattr(fd, TCSANOW, &t) != 0)
    throw SystemFailure("tcsetattr");
}

// Setting the descriptor to -1 makes a second call harmless; otherwise it could close an unrelated
// file that had been given the same number.
void CloseFd(int &fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

} // namespace

PtyInstrument::PtyInstrument() {
  devicePath_ = OpenPair();
  // The destructor does not run for a constructor that throws, so the descriptors are closed here.
  try {
    StartReader();
  } catch (...) {
    CloseFd(fd_);
    CloseFd(slaveFd_);
    throw;
  }
}

// Drivers are given the link as the device path, so the path stays the same across HangUp and
// ComeBack although each new pair can have another slave name.
PtyInstrument::PtyInstrument(AtLink link) : devicePath_(link.linkPath), linkPath_(link.linkPath) {
  if (linkPath_.empty())
    throw std::invalid_argument("PtyInstrument: empty link path");
  ComeBack();
}

// Returns the slave's name but also keeps the slave open: with no open slave, Linux fails reads on
// the master, and a driver closing its device would look like a lost line.
std::string PtyInstrument::OpenPair() {
  if (::openpty(&fd_, &slaveFd_, nullptr, nullptr, nullptr) != 0)
    throw SystemFailure("openpty");
  // A program the test starts must not hold the pair open: its hang-up would never show.
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slaveFd_, F_SETFD, FD_CLOEXEC);
  char name[128] = {};
  if (::ttyname_r(slaveFd_, name, sizeof name) != 0) {
    // Built before the closes, which could change errno.
    const auto error = SystemFailure("ttyname_r");
    CloseFd(fd_);
    CloseFd(slaveFd_);
    throw error;
  }
  try {
    MakeRaw(slaveFd_);
  } catch (...) {
    CloseFd(fd_);
    CloseFd(slaveFd_);
    throw;
  }
  return name;
}

// Replaced in one step, so a driver opening the path never finds it half made.
void PtyInstrument::PointLink(const std::string &slaveName) {
  // symlink fails on a path that exists, so a .new link left by an interrupted attempt is removed
  // first. The result of that unlink is ignored, since there is normally nothing to remove.
  const std::string fresh = linkPath_ + ".new";
  ::unlink(fresh.c_str());
  if (::symlink(slaveName.c_str(), fresh.c_str()) != 0)
    throw SystemFailure("symlink " + fresh);
  if (::rename(fresh.c_str(), linkPath_.c_str()) != 0)
    throw SystemFailure("rename to " + linkPath_);
}

// Serves both the first appearance, from the constructor, and the return after HangUp, which
// leaves fd_ at -1. The rules, received_ and transcript_ survive the gap; half a request left from
// the old line does not.
void PtyInstrument::ComeBack() {
  if (linkPath_.empty())
    throw std::logic_error("PtyInstrument::ComeBack: only a device at a link comes back");
  if (fd_ >= 0)
    throw std::logic_error("PtyInstrument::ComeBack: the device is still there");
  const std::string slaveName = OpenPair();
  try {
    PointLink(slaveName);
    StartReader();
  } catch (...) {
    CloseFd(fd_);
    CloseFd(slaveFd_);
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lineGone_ = false;
    scriptPending_.clear();
  }
}

PtyInstrument::PtyInstrument(const std::string &devicePath) : devicePath_(devicePath) {
  // This variant uses an existing device, so it has no slave descriptor and no link to look after.
  // O_NOCTTY keeps the device from becoming the process's controlling terminal.
  fd_ = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY);
  if (fd_ < 0)
    throw SystemFailure("open " + devicePath);
  try {
    MakeRaw(fd_);
    StartReader();
  } catch (...) {
    CloseFd(fd_);
    throw;
  }
}

PtyInstrument::~PtyInstrument() {
  HangUp();
}

void PtyInstrument::StartReader() {
  // Non-blocking, so that a write to a device side that stopped reading can
  // still be abandoned by HangUp.
  if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK) != 0)
    throw SystemFailure("fcntl");
  // The pipe must exist before the thread starts, because ReaderLoop copies its read end on entry.
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
    throw SystemFailure("pipe2");
  reader_ = std::thread([this] { ReaderLoop(); });
}

void PtyInstrument::StopReader() {
  // After the first join the thread is no longer joinable, so HangUp can run again from the
  // destructor.
  if (!reader_.joinable())
    return;
  // Nobody reads this byte, so it keeps the pipe readable and wakes both the reader and a sender
  // waiting in WriteAll.
  const char wake = 'x';
  while (::write(wakePipe_[1], &wake, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
}

void PtyInstrument::HangUp() {
  // The reader polls these descriptors, so it must be gone before they close. It may also need
  // writeMutex_ for an answer, so joining while holding that lock could deadlock.
  StopReader();
  // A sender blocked on a full line sees the wake-up byte and lets go.
  std::lock_guard<std::mutex> writeLock(writeMutex_);
  CloseFd(fd_);
  CloseFd(slaveFd_);
  CloseFd(wakePipe_[0]);
  CloseFd(wakePipe_[1]);
  if (!linkPath_.empty())
    ::unlink(linkPath_.c_str());
}

void PtyInstrument::ReaderLoop() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    // The wake-up byte means a hang-up from this side, so lineGone_ stays as it is; only the
    // breaks in this loop report a lost line.
    if (fds[1].revents != 0)
      return;
    if (fds[0].revents == 0)
      continue;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      break;
    const std::string fresh(buffer, static_cast<std::size_t>(n));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_ += fresh;
      transcript_ += fresh;
    }
    arrived_.notify_all();
    // Runs on the reader thread without the lock, so bytes that arrive during a slow answer stay
    // in the line until it is finished.
    RunScript(fresh);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  lineGone_ = true;
  arrived_.notify_all();
}

// Finds requests however the reads happened to cut them, because unmatched bytes stay in
// scriptPending_ from one call to the next. One call can answer several requests in turn.
void PtyInstrument::RunScript(const std::string &fresh) {
  std::unique_lock<std::mutex> lock(mutex_);
  scriptPending_ += fresh;
  for (;;) {
    // The earliest request in the pending bytes wins.
    const Rule *match = nullptr;
    std::size_t at = std::string::npos;
    std::size_t longest = 0;
    for (const Rule &rule : rules_) {
      longest = std::max(longest, rule.request.size());
      const std::size_t pos = scriptPending_.find(rule.request);
      // npos is the largest value, so a request that was not found never passes. The strict
      // comparison gives a tie to the rule that was added first.
      if (pos < at) {
        at = pos;
        match = &rule;
      }
    }
    if (match == nullptr) {
      // Keep only what could still be the start of a request.
      const std::size_t keep = longest > 0 ? longest - 1 : 0;
      // With a longest request of 4 bytes the last 3 stay: "zzABC" becomes "ABC", which a
      // following "D" can still complete.
      if (scriptPending_.size() > keep)
        scriptPending_.erase(0, scriptPending_.size() - keep);
      return;
    }
    // The request is used up, along with anything before it, even if no answer follows. Ending the
    // silence later does not bring late answers.
    scriptPending_.erase(0, at + match->request.size());
    if (silent_ || match->pieces.empty() || !AtAnswerSpeed())
      continue;
    // Copied because match points into rules_, which Answer may change once the lock is released.
    // Writing without the lock lets tests read the buffers during gaps.
    const std::vector<std::string> pieces = match->pieces;
    const Millis gap = match->gap;
    // Counted before it is written: whoever reads the answer must find it counted.
    ++answers_;
    lock.unlock();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0)
        std::this_thread::sleep_for(gap);
      try {
        WriteAll(pieces[i]);
      } catch (const std::runtime_error &) {
        return; // the line is gone; the reader notices on its next read
      }
    }
    lock.lock();
  }
}

// Writes everything or throws. The lock is held to the end, so two messages cannot interleave, and
// it also covers the fd_ check against a HangUp on another thread.
void PtyInstrument::WriteAll(const std::string &bytes) {
  std::lock_guard<std::mutex> lock(writeMutex_);
  if (fd_ < 0)
    throw std::runtime_error("PtyInstrument: write after hang-up");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EAGAIN) {
      // The line is full: wait for room or for the wake-up byte. After an interrupted poll both
      // revents are still zero, so the write is simply tried again.
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakePipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR)
        throw SystemFailure("poll");
      if (fds[1].revents != 0)
        throw std::runtime_error("PtyInstrument: hung up while writing");
      continue;
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      throw SystemFailure("write");
    }
    done += static_cast<std::size_t>(n);
  }
}

void PtyInstrument::Send(const std::string &bytes) {
  WriteAll(bytes);
}

void PtyInstrument::SendJoined(const std::vector<std::string> &messages) {
  std::string joined;
  for (const std::string &m : messages)
    joined += m;
  WriteAll(joined);
}

void PtyInstrument::SendSplit(const std::string &bytes, std::size_t pieceSize, Millis gap) {
  // A size of 0 would keep the loop below from advancing. Otherwise the last piece may be shorter:
  // 10 bytes in pieces of 4 go out as 4, 4 and 2.
  if (pieceSize == 0)
    throw std::invalid_argument("PtyInstrument::SendSplit: piece size must be positive");
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
    pieces.push_back(bytes.substr(at, pieceSize));
  SendPieces(pieces, gap);
}

// The gap falls only between pieces. Each piece is its own WriteAll, so a scripted answer may come
// in between.
void PtyInstrument::SendPieces(const std::vector<std::string> &pieces, Millis gap) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0)
      std::this_thread::sleep_for(gap);
    WriteAll(pieces[i]);
  }
}

std::string PtyInstrument::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string PtyInstrument::Transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

// Empties received_ only; transcript_ and the script's pending bytes are not touched.
std::string PtyInstrument::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string taken;
  taken.swap(received_);
  return taken;
}

// Removes everything up to the end of the match, so successive calls check order: after "OK1 OK2",
// expecting "OK1" leaves " OK2". On a timeout nothing is removed.
bool PtyInstrument::Expect(const std::string &bytes, Millis deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::size_t at = std::string::npos;
  const bool found = arrived_.wait_for(lock, deadline, [&] {
    at = received_.find(bytes);
    return at != std::string::npos;
  });
  if (found)
    received_.erase(0, at + bytes.size());
  return found;
}

// Counts the bytes not yet removed by Take or Expect, not all that ever arrived.
bool PtyInstrument::WaitForReceived(std::size_t n, Millis deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, deadline, [&] { return received_.size() >= n; });
}

void PtyInstrument::Answer(const std::string &request, const std::string &reply) {
  // An empty reply becomes an empty list and not a list with one empty piece, so RunScript
  // consumes the request without counting an answer.
  Answer(request, reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{reply},
         Millis(0));
}

void PtyInstrument::Answer(const std::string &request, const std::vector<std::string> &pieces,
                           Millis gap) {
  // An empty request would match at position 0 without consuming anything, and RunScript would
  // never finish.
  if (request.empty())
    throw std::invalid_argument("PtyInstrument::Answer: empty request");
  std::lock_guard<std::mutex> lock(mutex_);
  for (Rule &rule : rules_) {
    if (rule.request == request) {
      rule.pieces = pieces;
      rule.gap = gap;
      return;
    }
  }
  rules_.push_back(Rule{request, pieces, gap});
}

void PtyInstrument::Ignore(const std::string &request) {
  Answer(request, std::vector<std::string>{}, Millis(0));
}

void PtyInstrument::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

// The code is compared with cfgetospeed, so it must be a termios constant such as B9600. Zero
// turns the check off.
void PtyInstrument::SetAnswerSpeed(unsigned speedCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  answerSpeed_ = speedCode;
}

// RunScript calls this with mutex_ held, so it must not lock again. If the settings cannot be
// read, the request goes unanswered.
bool PtyInstrument::AtAnswerSpeed() const {
  if (answerSpeed_ == 0)
    return true;
  // On a pseudo-terminal the master reports the settings the device side was given.
  termios settings{};
  return ::tcgetattr(fd_, &settings) == 0 && cfgetospeed(&settings) == answerSpeed_;
}

std::size_t PtyInstrument::AnswerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_;
}

bool PtyInstrument::LineGone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lineGone_;
}

} // namespace Brinewright::Testing
