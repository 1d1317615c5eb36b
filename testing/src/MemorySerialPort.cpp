#include "TarvoTesting/MemorySerialPort.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

using Brinewright::TarvoFramework::ByteArray;

namespace Brinewright::Testing {

namespace {

std::string AsText(const ByteArray &bytes) {
  return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

ByteArray AsBytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

std::chrono::steady_clock::duration AsDuration(const boost::posix_time::time_duration &d) {
  return std::chrono::microseconds(d.total_microseconds());
}

const unsigned char *AsTerminator(const char *terminator) {
  return reinterpret_cast<const unsigned char *>(terminator);
}

} // namespace

MemorySerialPort::MemorySerialPort(std::string portName) : portName(std::move(portName)) {}

void MemorySerialPort::Feed(const std::string &bytes) {
  {
    std::lock_guard<std::mutex> guard(stateLock);
    input.insert(input.end(), bytes.begin(), bytes.end());
  }
  changed.notify_all();
}

void MemorySerialPort::Feed(const ByteArray &bytes) {
  Feed(AsText(bytes));
}

std::string MemorySerialPort::Written() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return written;
}

std::string MemorySerialPort::TakeWritten() {
  std::lock_guard<std::mutex> guard(stateLock);
  return std::exchange(written, std::string());
}

bool MemorySerialPort::WaitForWritten(const std::string &needle,
                                      std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(stateLock);
  return changed.wait_for(lock, timeout, [&] { return written.find(needle) != std::string::npos; });
}

void MemorySerialPort::Respond(std::function<std::string(const std::string &)> respondTo) {
  std::lock_guard<std::mutex> guard(stateLock);
  respond = std::move(respondTo);
}

void MemorySerialPort::HangUp() {
  {
    std::lock_guard<std::mutex> guard(stateLock);
    hungUp = true;
  }
  changed.notify_all();
}

void MemorySerialPort::SetReopenable(bool can) {
  std::lock_guard<std::mutex> guard(stateLock);
  reopenable = can;
}

int MemorySerialPort::ReopenCount() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return reopens;
}

void MemorySerialPort::Open(BaudRate rate, CharacterSize size, Parity newParity,
                            StopBits newStopBits, FlowControl newFlowControl) {
  std::lock_guard<std::mutex> guard(stateLock);
  if (open)
    throw PortAlreadyOpen(portName + ": Open(): the port is already open");
  baudRate = rate;
  characterSize = size;
  parity = newParity;
  stopBits = newStopBits;
  flowControl = newFlowControl;
  open = true;
}

bool MemorySerialPort::IsOpen() const {
  std::lock_guard<std::mutex> guard(stateLock);
  return open;
}

void MemorySerialPort::Close(bool throwIfClosed) {
  {
    std::lock_guard<std::mutex> guard(stateLock);
    if (!open && throwIfClosed)
      throw PortClosed(portName + ": Close(): the port is not open");
    open = false;
  }
  changed.notify_all();
}

void MemorySerialPort::Reopen() {
  {
    std::lock_guard<std::mutex> guard(stateLock);
    if (!reopenable)
      throw SystemError(portName + ": Reopen(): No such file or directory", ENOENT);
    hungUp = false;
    open = true;
    ++reopens;
  }
  changed.notify_all();
}

#define MEMORY_PORT_FIELD(Get, Set, Type, field)                                                   \
  Type MemorySerialPort::Get() const {                                                             \
    std::lock_guard<std::mutex> guard(stateLock);                                                  \
    return field;                                                                                  \
  }                                                                                                \
  void MemorySerialPort::Set(Type value) {                                                         \
    std::lock_guard<std::mutex> guard(stateLock);                                                  \
    field = value;                                                                                 \
  }
MEMORY_PORT_FIELD(GetBaudRate, SetBaudRate, MemorySerialPort::BaudRate, baudRate)
MEMORY_PORT_FIELD(GetCharSize, SetCharSize, MemorySerialPort::CharacterSize, characterSize)
MEMORY_PORT_FIELD(GetDtr, SetDtr, bool, dtr)
MEMORY_PORT_FIELD(GetParity, SetParity, MemorySerialPort::Parity, parity)
MEMORY_PORT_FIELD(GetRts, SetRts, bool, rts)
MEMORY_PORT_FIELD(GetStopBits, SetStopBits, MemorySerialPort::StopBits, stopBits)
MEMORY_PORT_FIELD(GetFlowControl, SetFlowControl, MemorySerialPort::FlowControl, flowControl)
MEMORY_PORT_FIELD(GetBreakTimeoutMultiplier, SetBreakTimeoutMultiplier, float, breakMultiplier)
#undef MEMORY_PORT_FIELD

void MemorySerialPort::FlushInput() {
  std::lock_guard<std::mutex> guard(stateLock);
  input.clear();
}

void MemorySerialPort::ThrowIfUnusableLocked(const char *operation) const {
  if (!open)
    throw PortClosed(portName + ": " + operation + ": the port is not open");
  if (hungUp)
    throw SystemError(portName + ": " + operation + ": Input/output error", EIO);
}

bool MemorySerialPort::TakeLocked(std::string &data, unsigned maxCount,
                                  const unsigned char *terminator) {
  while (data.size() < maxCount && !input.empty()) {
    const unsigned char b = input.front();
    input.pop_front();
    data.push_back(static_cast<char>(b));
    if (terminator != nullptr && b == *terminator)
      return true;
  }
  return data.size() >= maxCount;
}

bool MemorySerialPort::WaitForInputLocked(std::unique_lock<std::mutex> &lock,
                                          const Clock::time_point *deadline) {
  const auto ready = [this] { return !input.empty() || hungUp || !open; };
  if (deadline == nullptr) {
    changed.wait(lock, ready);
    return true;
  }
  return changed.wait_until(lock, *deadline, ready);
}

// minCount: bytes to wait for (0: none); firstWait: how long the first byte may take (null:
// without limit); gap: how long each later byte may take (null: take what is there).
bool MemorySerialPort::Read(std::string &data, unsigned minCount, unsigned maxCount,
                            const unsigned char *terminator,
                            const boost::posix_time::time_duration *firstWait,
                            const boost::posix_time::time_duration *gap, bool throwOnTimeout,
                            const char *operation) {
  data.clear();
  std::unique_lock<std::mutex> lock(stateLock);
  if (!open)
    ThrowIfUnusableLocked(operation);
  if (maxCount == 0 || TakeLocked(data, maxCount, terminator))
    return true;
  const bool waits = minCount > 0 || firstWait != nullptr || gap != nullptr;
  if (!waits) {
    if (data.empty() && hungUp)
      ThrowIfUnusableLocked(operation);
    return true;
  }
  // The first byte.
  if (data.empty()) {
    Clock::time_point deadline;
    if (firstWait != nullptr)
      deadline = Clock::now() + AsDuration(*firstWait);
    if (!WaitForInputLocked(lock, firstWait != nullptr ? &deadline : nullptr)) {
      if (throwOnTimeout)
        throw ReadTimeout(portName + ": " + operation);
      return false;
    }
    if (input.empty())
      ThrowIfUnusableLocked(operation);
    if (TakeLocked(data, maxCount, terminator))
      return true;
  }
  // The rest: up to minCount without limit, or while each byte follows within the gap.
  for (;;) {
    if (minCount > 0 && data.size() >= minCount)
      return true;
    if (gap == nullptr && minCount == 0)
      return true;
    Clock::time_point deadline;
    if (gap != nullptr)
      deadline = Clock::now() + AsDuration(*gap);
    if (!WaitForInputLocked(lock, gap != nullptr ? &deadline : nullptr)) {
      if (throwOnTimeout)
        throw ReadTimeout(portName + ": " + operation);
      return false;
    }
    if (input.empty())
      ThrowIfUnusableLocked(operation);
    if (TakeLocked(data, maxCount, terminator))
      return true;
  }
}

bool MemorySerialPort::ReadFixedCount(ByteArray &data, unsigned minCount, unsigned maxCount,
                                      const unsigned char *terminator) {
  std::string text;
  const bool done = Read(text, std::min(minCount, maxCount), std::max(minCount, maxCount),
                         terminator, nullptr, nullptr, false, "ReadFixedCount()");
  data = AsBytes(text);
  return done;
}

bool MemorySerialPort::ReadImmediate(ByteArray &data, unsigned maxCount,
                                     const unsigned char *terminator) {
  std::string text;
  const bool done = Read(text, 0, maxCount, terminator, nullptr, nullptr, false, "ReadImmediate()");
  data = AsBytes(text);
  return done;
}

bool MemorySerialPort::ReadWithIntervalTimer(ByteArray &data, unsigned maxCount,
                                             const boost::posix_time::time_duration &interval,
                                             const unsigned char *terminator, bool throwOnTimeout) {
  // As on a terminal, the interval is timed from the first byte, which may take any time.
  std::string text;
  const bool done = Read(text, 0, maxCount, terminator, nullptr, &interval, throwOnTimeout,
                         "ReadWithIntervalTimer()");
  data = AsBytes(text);
  return done;
}

bool MemorySerialPort::ReadWithTimeout(ByteArray &data, unsigned maxCount,
                                       const boost::posix_time::time_duration &timeout,
                                       const unsigned char *terminator, bool throwOnTimeout) {
  std::string text;
  const bool done =
      Read(text, 0, maxCount, terminator, &timeout, nullptr, throwOnTimeout, "ReadWithTimeout()");
  data = AsBytes(text);
  return done;
}

bool MemorySerialPort::ReadFixedCount(std::string &text, unsigned minCount, unsigned maxCount,
                                      const char *terminator) {
  return Read(text, std::min(minCount, maxCount), std::max(minCount, maxCount),
              AsTerminator(terminator), nullptr, nullptr, false, "ReadFixedCount()");
}

bool MemorySerialPort::ReadImmediate(std::string &text, unsigned maxCount, const char *terminator) {
  return Read(text, 0, maxCount, AsTerminator(terminator), nullptr, nullptr, false,
              "ReadImmediate()");
}

bool MemorySerialPort::ReadWithIntervalTimer(std::string &text, unsigned maxCount,
                                             const boost::posix_time::time_duration &interval,
                                             const char *terminator, bool throwOnTimeout) {
  return Read(text, 0, maxCount, AsTerminator(terminator), nullptr, &interval, throwOnTimeout,
              "ReadWithIntervalTimer()");
}

bool MemorySerialPort::ReadWithTimeout(std::string &text, unsigned maxCount,
                                       const boost::posix_time::time_duration &timeout,
                                       const char *terminator, bool throwOnTimeout) {
  return Read(text, 0, maxCount, AsTerminator(terminator), &timeout, nullptr, throwOnTimeout,
              "ReadWithTimeout()");
}

void MemorySerialPort::Unread(unsigned char byte) {
  std::lock_guard<std::mutex> guard(stateLock);
  input.push_front(byte);
}

void MemorySerialPort::Unread(ByteArray &data, unsigned offset, unsigned count) {
  if (offset > data.size())
    return;
  const std::size_t end =
      count == 0xFFFFFFFFu ? data.size() : std::min<std::size_t>(data.size(), offset + count);
  std::lock_guard<std::mutex> guard(stateLock);
  input.insert(input.begin(), data.begin() + offset, data.begin() + static_cast<long>(end));
}

bool MemorySerialPort::WaitForPortState(const boost::posix_time::time_duration &timeout,
                                        bool &readable, bool &writeable, bool throwOnTimeout) {
  const bool wantReadable = readable;
  std::unique_lock<std::mutex> lock(stateLock);
  // Writing never waits here; reading waits for a fed byte or a hang-up.
  if (wantReadable && !writeable) {
    if (timeout.is_special()) {
      WaitForInputLocked(lock, nullptr);
    } else {
      const Clock::time_point deadline = Clock::now() + AsDuration(timeout);
      WaitForInputLocked(lock, &deadline);
    }
  }
  // As a terminal shows it: a hang-up makes the line readable.
  readable = wantReadable && (!input.empty() || hungUp);
  if (!readable && !writeable && throwOnTimeout)
    throw ReadTimeout(portName + ": WaitForPortState()");
  return readable || writeable;
}

int MemorySerialPort::Write(const ByteArray &data) {
  return Write(AsText(data));
}

int MemorySerialPort::Write(const ByteArray &data, const boost::posix_time::time_duration &, bool) {
  return Write(AsText(data));
}

int MemorySerialPort::Write(const std::string &text, const boost::posix_time::time_duration &,
                            bool) {
  return Write(text);
}

int MemorySerialPort::Write(const std::string &text) {
  std::function<std::string(const std::string &)> answer;
  {
    std::lock_guard<std::mutex> guard(stateLock);
    ThrowIfUnusableLocked("Write()");
    written += text;
    answer = respond;
  }
  changed.notify_all();
  // Outside the lock: the answer is fed like any other input.
  if (answer) {
    const std::string reply = answer(text);
    if (!reply.empty())
      Feed(reply);
  }
  return static_cast<int>(text.size());
}

} // namespace Brinewright::Testing
