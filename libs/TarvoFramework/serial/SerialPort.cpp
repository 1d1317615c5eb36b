/*
 * Drives one Linux terminal line through termios, poll and plain reads and writes. Opening takes
 * an exclusive lock on the line, switches it to raw mode and keeps the confirmed settings in a
 * cached record, from which later setters and reads start. Reads take bytes from an in-memory
 * queue of returned bytes first and then from the descriptor, timed by VMIN and VTIME or, on a
 * pseudo-terminal master, by poll. A recursive mutex guards the descriptor, the cached settings
 * and the queue, but is let go before a read, a write or a poll blocks. Reopening puts a new line
 * under the old descriptor number, and closing wakes a thread that waits for input.
 */
#include "TarvoFramework/serial/SerialPort.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// The mutex must be recursive: Reopen holds it while calling SetRts, which locks it again and
// reaches GetTTYName, which locks it a third time.
typedef boost::recursive_mutex::scoped_lock PortGuard;

// The most bytes one read of a Linux terminal hands out when VMIN asks for more.
const long KernelReadChunk = 64;

// The whole record, field by field: the padding of termios is never written
// by tcgetattr, so comparing raw bytes would report false differences.
bool SameSettings(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && a.c_ispeed == b.c_ispeed &&
         a.c_ospeed == b.c_ospeed;
}

// The enumerators are passed on as they are, so they must be termios speed constants and not plain
// numbers of bits per second. Input and output speed are kept equal; GetBaudRate relies on that
// and reads only the input speed.
void ApplySpeed(termios &settings, ISerialPort::BaudRate rate) {
  if (cfgetispeed(&settings) != static_cast<speed_t>(rate) ||
      cfgetospeed(&settings) != static_cast<speed_t>(rate)) {
    cfsetispeed(&settings, rate);
    cfsetospeed(&settings, rate);
  }
}

// The size is a field of several bits, so the old value has to be cleared first: CS8 has every bit
// of the field set, and or-ing CS7 into it would leave CS8.
void ApplyCharSize(termios &settings, ISerialPort::CharacterSize size) {
  if ((settings.c_cflag & CSIZE) != static_cast<tcflag_t>(size))
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | size;
}

void ApplyStopBits(termios &settings, ISerialPort::StopBits stopBits) {
  if (stopBits == ISerialPort::SB_2)
    settings.c_cflag |= CSTOPB;
  else
    settings.c_cflag &= ~CSTOPB;
}

// Both kinds are cleared before one is set, so hardware and XON/XOFF control are not on together,
// and FC_NONE needs no branch of its own.
void ApplyFlowControl(termios &settings, ISerialPort::FlowControl flowControl) {
  settings.c_cflag &= ~CRTSCTS;
  settings.c_iflag &= ~(IXON | IXOFF);
  if (flowControl == ISerialPort::FC_HARDWARE)
    settings.c_cflag |= CRTSCTS;
  else if (flowControl == ISerialPort::FC_XONXOFF)
    settings.c_iflag |= IXON | IXOFF;
}

// Stream formatting keeps the number short in messages: 1.5 gives "1.5", where std::to_string
// would give "1.500000".
std::string FloatText(float value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Waits up to ms milliseconds (-1: no limit) for the descriptor to be readable.
int PollReadable(int fd, int ms) {
  pollfd p = {fd, POLLIN, 0};
  return ::poll(&p, 1, ms);
}

// Takes the open line for this port alone: a lock that every other port opening the line, in
// this process or another, then fails to get. False when another holds it; a descriptor that
// takes no lock is used without one.
bool LockLine(int fd) {
  // Every pseudo-terminal master is an opening of the one multiplexer node: its lock would
  // refuse all other pairs. A master is its pair's only opening anyway.
  struct stat file {};
  if (::fstat(fd, &file) == 0 && S_ISCHR(file.st_mode) && file.st_rdev == makedev(5, 2))
    return true;
  // The lock belongs to the open file description and not to the process, which is why a second
  // open within this program is refused too. LOCK_NB makes a held line fail at once instead of
  // blocking, and an interrupted call is simply tried again.
  while (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
    if (errno == EWOULDBLOCK)
      return false;
    if (errno != EINTR)
      return true;
  }
  return true;
}

// An inode number is unique only within its file system, so the device has to match as well. If
// either descriptor cannot be examined, the files count as different.
bool SameFile(int a, int b) {
  struct stat first {
  }, second{};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Who holds the lock on the file open at fd, "process <pid> (<name>)", as /proc/locks lists
// it; empty when it cannot tell (the process that took it has gone, leaving it to a child).
std::string LockHolder(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0)
    return "";
  // Builds the file's identity as /proc/locks prints it: major and minor number in hexadecimal
  // with two digits, then the inode in decimal. Major 0, minor 6 and inode 345 give "00:06:345".
  // The width applies to one output only and is therefore set twice.
  std::ostringstream key;
  key << std::hex;
  key.width(2);
  key.fill('0');
  key << major(file.st_dev) << ':';
  key.width(2);
  key << minor(file.st_dev) << ':' << std::dec << file.st_ino;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // A lock line has its number, the type, ADVISORY, the mode, the process id and the file. The
    // line of a process still waiting for a lock has "->" in the place of the type, so the test
    // for FLOCK passes over it.
    std::istringstream fields(line);
    std::string slot, type, advice, mode, pid, where;
    fields >> slot >> type >> advice >> mode >> pid >> where;
    // The process id becomes part of a path below, so only plain digits are accepted; a value such
    // as -1 is skipped.
    if (type != "FLOCK" || where != key.str() ||
        pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // The process that took the lock: a child that inherited the descriptor outlives it.
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    // The process has ended since it took the lock, so its id would no longer help the user.
    if (!std::getline(comm, name))
      return "";
    return "process " + pid + " (" + name + ")";
  }
  return "";
}

} // namespace

// Changes only the parity flags in the caller's copy and tells whether they differ from before, so
// that SetParity can leave out a needless write. An unknown value changes nothing and returns
// false.
bool AffectParity(termios &settings, ISerialPort::Parity parity) {
  const termios before = settings;
  switch (parity) {
  case ISerialPort::PAR_EVEN:
    // With INPCK set and IGNPAR clear, a byte with wrong parity is not dropped; in the raw mode
    // that Open sets, where PARMRK is off, it is read as a zero byte.
    settings.c_iflag = (settings.c_iflag & ~IGNPAR) | INPCK;
    settings.c_cflag = (settings.c_cflag & ~PARODD) | PARENB;
    break;
  case ISerialPort::PAR_ODD:
    settings.c_iflag = (settings.c_iflag & ~IGNPAR) | INPCK;
    settings.c_cflag |= PARENB | PARODD;
    break;
  case ISerialPort::PAR_NONE:
    settings.c_iflag = (settings.c_iflag & ~INPCK) | IGNPAR;
    // PARODD stays as it was, since it means nothing without PARENB; GetParity therefore tests
    // PARENB first.
    settings.c_cflag &= ~PARENB;
    break;
  default:
    return false;
  }
  return settings.c_iflag != before.c_iflag || settings.c_cflag != before.c_cflag;
}

// Only remembers the name and the logger; the line is not touched before Open. The logger is kept
// by address and must outlive the port.
SerialPort::SerialPort(const std::string &portName, Logger &logger)
    : portName(portName), logger(&logger) {}

SerialPort::SerialPort(const std::string &portName) : portName(portName) {}

// Takes no lock and ignores the result of close, as a destructor must not throw. No other thread
// may still be using the port.
SerialPort::~SerialPort() {
  if (fd != -1)
    ::close(fd);
}

// ---------------------------------------------------------------- failures

template <class E> void SerialPort::DoThrow(int line, const std::string &text) const {
  throw E("SerialPort(" + std::to_string(line) + "): " + text);
}

// An interrupted call gets its own exception type, so that a caller can tell it from a fault of
// the line. The others carry the error number, by which SerialLineRecovery::IsHangUp recognises
// EIO as a hang-up.
void SerialPort::DoThrowSystemError(int line, const std::string &text, int errorNumber) const {
  const std::string message = "SerialPort(" + std::to_string(line) + "): " + text;
  if (errorNumber == EINTR)
    throw SystemCallInterrupted(message);
  throw SystemError(message, errorNumber);
}

void SerialPort::ThrowLineHeld(int line, const char *opName, const std::string &holder) const {
  DoThrow<LineHeld>(line, std::string(opName) + " -- the line " + portName + " is held by " +
                              (holder.empty() ? "another process" : holder) +
                              ": one program reads a line; stop that one, or name another line "
                              "in this program's settings");
}

// The caller must hold portLock, or another thread could close the port between this test and the
// use of fd.
void SerialPort::ThrowIfNotOpen(int line, const char *opName) const {
  if (fd == -1)
    DoThrow<PortClosed>(line, std::string(opName) + " -- port is not open");
}

// Does nothing unless result is -1. The error number comes as an argument because errno may be
// changed by whatever runs between the failed call and this one, such as a close or building a
// string.
void SerialPort::CheckAndThrow(int result, int line, int errorNumber,
                               const std::string &what) const {
  if (result != -1)
    return;
  const std::string text = what + " failed for port " + portName +
                           ": errno=" + std::to_string(errorNumber) + " (" +
                           GetErrorDescription(errorNumber) + ")";
  if (logger != nullptr) {
    Logger::Locked log(*logger);
    log->debugStream << text << std::endl;
  }
  DoThrowSystemError(line, text, errorNumber);
}

// Brings the driver to the wanted settings and currentSettings to what the driver then reports.
// Equal settings cost no system call, which matters because DoRead comes through here at each read
// on an ordinary terminal.
void SerialPort::TCSetAttr(int line, int action, termios &currentSettings, const termios &wanted,
                           const std::string &name) {
  if (SameSettings(currentSettings, wanted))
    return;
  if (::tcsetattr(fd, action, &wanted) == -1)
    CheckAndThrow(-1, line, errno, name + " -- tcsetattr");
  // tcsetattr reports success when it could make any one of the changes, so only reading the
  // settings back shows whether all of them took. On a mismatch currentSettings already holds the
  // driver's real state when the exception leaves.
  if (::tcgetattr(fd, &currentSettings) == -1)
    CheckAndThrow(-1, line, errno, name + " -- tcgetattr read-back after tcsetattr");
  if (!SameSettings(currentSettings, wanted))
    DoThrow<SettingsReadbackFailure>(
        line, name + " -- read-back of settings after tcsetattr did not confirm succesful write");
}

// Callers hold portLock and have an open fd. The result of the close is ignored, so that the
// exception under way is the one the user sees.
void SerialPort::CloseAfterFailure() {
  DoClosePort(fd);
  fd = -1;
  timedByPoll = false;
}

// ---------------------------------------------------------------- open and close

// Not inherited by the programs a driver starts: they would hold the device open.
int SerialPort::DoOpenPort(const std::string &name) {
  return ::open(name.c_str(), O_RDWR | O_CLOEXEC);
}

int SerialPort::DoClosePort(int descriptor) {
  return ::close(descriptor);
}

// Either leaves a locked, raw, flushed line behind or throws with the port closed as before. All
// arguments are checked before the device is touched, and also before the test for an open port,
// so a bad value on an open port raises std::invalid_argument.
void SerialPort::Open(BaudRate rate, CharacterSize characterSize, Parity parity, StopBits stopBits,
                      FlowControl flowControl) {
  PortGuard guard(portLock);
  // Takes back the wake-up left by an earlier Close; otherwise the first WaitReadableOrWoken on
  // the new line would return at once. On a port that is open the signal is left alone.
  if (fd == -1)
    closing.Clear();
  const std::string forPort = ") for port " + portName;
  if (!ValidBaudRate(rate))
    DoThrow<std::invalid_argument>(__LINE__, "Open() -- invalid baud rate setting (" +
                                                 std::to_string(rate) + forPort);
  if (!ValidCharacterSize(characterSize))
    DoThrow<std::invalid_argument>(__LINE__, "Open() -- invalid character size setting (" +
                                                 std::to_string(characterSize) + forPort);
  if (!ValidParity(parity))
    DoThrow<std::invalid_argument>(__LINE__, "Open() -- invalid parity setting (" +
                                                 std::to_string(parity) + forPort);
  if (!ValidStopBits(stopBits))
    DoThrow<std::invalid_argument>(__LINE__, "Open() -- invalid stop bits setting (" +
                                                 std::to_string(stopBits) + forPort);
  if (!ValidFlowControl(flowControl))
    DoThrow<std::invalid_argument>(__LINE__, "Open() -- invalid flow control setting (" +
                                                 std::to_string(flowControl) + forPort);
  if (fd != -1)
    DoThrow<PortAlreadyOpen>(__LINE__, "Open() -- port " + portName + " is already open");

  // The descriptor stays in a local variable until the lock is won, so fd never names a line that
  // another program holds.
  const int opened = DoOpenPort(portName);
  if (opened == -1)
    CheckAndThrow(-1, __LINE__, errno, "Open() -- open");
  if (!LockLine(opened)) {
    // The holder must be looked up before the close, since the search identifies the file through
    // this descriptor.
    const std::string holder = LockHolder(opened);
    DoClosePort(opened);
    ThrowLineHeld(__LINE__, "Open()", holder);
  }
  fd = opened;
  try {
    if (::tcgetattr(fd, &current) == -1)
      CheckAndThrow(-1, __LINE__, errno, "Open() -- tcgetattr");
    char name[64] = {};
    // True for the master side of a pseudo-terminal, which has no use for VMIN and VTIME. ReadLine
    // and DoRead then time reads by poll and leave the shared settings alone.
    timedByPoll = ::ttyname_r(fd, name, sizeof name) == 0 && std::strcmp(name, "/dev/ptmx") == 0;

    // Starts from what the driver has now, so that flags not named below keep their values.
    termios wanted = current;
    ::cfmakeraw(&wanted);
    wanted.c_iflag &= ~ISTRIP;
    // These steps must follow cfmakeraw, which itself sets eight data bits and switches parity
    // off; run earlier, the caller's character size and parity would be lost.
    ApplySpeed(wanted, rate);
    ApplyCharSize(wanted, characterSize);
    AffectParity(wanted, parity);
    ApplyStopBits(wanted, stopBits);
    ApplyFlowControl(wanted, flowControl);
    // Zero disables a control character on Linux, so no byte of the data can act as an interrupt,
    // an erase or an end of file.
    for (const int c : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VEOL})
      wanted.c_cc[c] = 0;
    // The XON and XOFF characters; they take effect only while FC_XONXOFF has set IXON or IXOFF.
    wanted.c_cc[VSTART] = 0x11;
    wanted.c_cc[VSTOP] = 0x13;
    TCSetAttr(__LINE__, TCSANOW, current, wanted, "Open()");

    // Bytes that arrived before the settings were in place may have been received at another
    // speed, so they are dropped and not handed to the first read.
    if (::tcflush(fd, TCIOFLUSH) == -1)
      CheckAndThrow(-1, __LINE__, errno, "Open() -- tcflush");
  } catch (...) {
    // Closing the descriptor also releases the line's lock, so a later Open can try again.
    CloseAfterFailure();
    throw;
  }
}

// The modem lines and the break multiplier can be set only on an open port, so they follow the
// other overload. If one of them fails, the port is closed again and the caller never keeps a
// half-configured line.
void SerialPort::Open(const SerialPortSettings &settings) {
  Open(settings.GetBaudRate(), settings.GetCharacterSize(), settings.GetParity(),
       settings.GetStopBits(), settings.GetFlowControl());
  try {
    SetRts(settings.GetRts());
    SetDtr(settings.GetDtr());
    SetBreakTimeoutMultiplier(settings.GetBreakTimeoutMultiplier());
  } catch (...) {
    PortGuard guard(portLock);
    // The lock was free between the calls above, so another thread may have closed the port
    // already.
    if (fd != -1)
      CloseAfterFailure();
    throw;
  }
}

bool SerialPort::IsOpen() const {
  PortGuard guard(portLock);
  return fd != -1;
}

// Reads fd without the lock; -1 means closed. The number stays the same over a Reopen, but after
// Close the system may give it to another file, so it should not be kept beyond that.
int SerialPort::GetFileDes() const {
  return fd;
}

bool SerialPort::IsTTY() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "IsTTY()");
  return ::isatty(fd) == 1;
}

// Closing twice is harmless unless the caller asks for PortClosed through throwIfClosed.
void SerialPort::Close(bool throwIfClosed) {
  PortGuard guard(portLock);
  if (fd == -1) {
    if (throwIfClosed)
      DoThrow<PortClosed>(__LINE__, "Close() -- port is already closed");
    return;
  }
  const int result = DoClosePort(fd);
  // Saved now, because waking the reader below may change errno before the result is checked.
  const int error = errno;
  // The port counts as closed even when close reports an error: Linux has released the number by
  // then, and a second close could hit a file that has since received it.
  fd = -1;
  timedByPoll = false;
  // A reader waiting on the line without a time learns of it now.
  closing.Wake();
  CheckAndThrow(result, __LINE__, error, "Close() -- close");
}

// Replaces a hung-up line without changing the descriptor number, the settings or the requested
// modem lines. The port must still count as open, although its device is gone. A failure before
// dup3 leaves the old descriptor in place, so SerialLineRecovery can simply call again later. The
// new lock survives the close of the temporary descriptor, because fd then refers to the same open
// file description.
void SerialPort::Reopen() {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "Reopen()");
  // Once its master has gone, a pseudo-terminal's number names no device: the next pair
  // made on the machine may get it. Only a name that stays with the device (a device node,
  // or a link that its owner points at the device) is opened again.
  if (portName.compare(0, 9, "/dev/pts/") == 0)
    DoThrow<PortException>(__LINE__, "Reopen() -- " + portName +
                                         " is a pseudo-terminal's number, not a lasting name");
  // Not logged: a device that stays away fails here at every attempt.
  const int opened = DoOpenPort(portName);
  if (opened == -1) {
    // Copied first, since building the message may change errno.
    const int error = errno;
    DoThrowSystemError(__LINE__,
                       "Reopen() -- open failed for port " + portName + ": errno=" +
                           std::to_string(error) + " (" + GetErrorDescription(error) + ")",
                       error);
  }
  // The hung-up descriptor still holds its lock when the device came back under the same
  // node: it gives way to the new one.
  if (!LockLine(opened) &&
      !(SameFile(opened, fd) && ::flock(fd, LOCK_UN) == 0 && LockLine(opened))) {
    const std::string holder = LockHolder(opened);
    ::close(opened);
    ThrowLineHeld(__LINE__, "Reopen()", holder);
  }
  // The cached record still holds the last confirmed settings, including those changed after Open,
  // so the new device gets all of them in one write.
  termios wanted = current;
  if (::tcsetattr(opened, TCSANOW, &wanted) == -1 || ::tcflush(opened, TCIOFLUSH) == -1) {
    const int error = errno;
    ::close(opened);
    CheckAndThrow(-1, __LINE__, error, "Reopen() -- tcsetattr");
  }
  // The new line takes the old descriptor's number in one step: a reader or
  // writer that copied the number before goes on with the new line, and never
  // with whatever file might have reused a closed number.
  if (::dup3(opened, fd, O_CLOEXEC) == -1) {
    const int error = errno;
    ::close(opened);
    CheckAndThrow(-1, __LINE__, error, "Reopen() -- dup3");
  }
  ::close(opened);
  // Bytes returned to the queue came from the old line and must not be joined to what the new one
  // sends.
  unreadQueue.clear();
  char name[64] = {};
  // Determined afresh, because the name may be a link that now leads to another kind of device.
  timedByPoll = ::ttyname_r(fd, name, sizeof name) == 0 && std::strcmp(name, "/dev/ptmx") == 0;
  // A value of -1 means that the line was never asked for, and the device keeps its own state.
  // Otherwise the last request is repeated, because a device that was unplugged does not remember
  // it.
  if (wantedRts != -1)
    SetRts(wantedRts == 1);
  if (wantedDtr != -1)
    SetDtr(wantedDtr == 1);
}

const std::string &SerialPort::GetPortName() const {
  PortGuard guard(portLock);
  return portName;
}

// Gives an empty string for a descriptor that is no terminal or whose name does not fit the
// buffer; only a closed port throws.
std::string SerialPort::GetTTYName() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "TTYName()");
  char name[33] = {};
  if (::ttyname_r(fd, name, sizeof name) != 0)
    return std::string();
  return name;
}

// Also serves as the open check of the modem-line methods, since GetTTYName throws on a closed
// port. An empty name counts as an ordinary device.
bool SerialPort::IsPseudoTerminal() const {
  const std::string name = GetTTYName();
  return name == "/dev/ptmx" || name.compare(0, 9, "/dev/pts/") == 0;
}

// ---------------------------------------------------------------- line settings

SerialPort::BaudRate SerialPort::GetBaudRate() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "GetBaudRate()");
  // Answers from the cached settings, as the other getters of this section do. A change made by
  // another program through its own descriptor does not show here.
  return static_cast<BaudRate>(cfgetispeed(&current));
}

void SerialPort::SetBaudRate(BaudRate rate) {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "SetBaudRate()");
  if (!ValidBaudRate(rate))
    DoThrow<std::invalid_argument>(__LINE__, "SetBaudRate() -- invalid baud rate setting (" +
                                                 std::to_string(rate) + ") for port " + portName);
  // The setters work on a copy, so a request that the driver refuses is not recorded as if it were
  // in force. The lock spans copy and write; without it, two setters at once could undo each
  // other's change.
  termios wanted = current;
  ApplySpeed(wanted, rate);
  TCSetAttr(__LINE__, TCSANOW, current, wanted, "SetBaudRate()");
}

SerialPort::CharacterSize SerialPort::GetCharSize() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "GetCharSize()");
  // Character size is one field among the control flags, so the speed and parity bits next to it
  // have to be masked off before the cast.
  return static_cast<CharacterSize>(current.c_cflag & CSIZE);
}

void SerialPort::SetCharSize(CharacterSize characterSize) {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "SetCharSize()");
  if (!ValidCharacterSize(characterSize))
    DoThrow<std::invalid_argument>(__LINE__, "SetCharSize() -- invalid character size setting (" +
                                                 std::to_string(characterSize) + ") for port " +
                                                 portName);
  termios wanted = current;
  ApplyCharSize(wanted, characterSize);
  TCSetAttr(__LINE__, TCSANOW, current, wanted, "SetCharSize()");
}

SerialPort::Parity SerialPort::GetParity() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "GetParity()");
  // PARENB decides first: after PAR_ODD and then PAR_NONE, PARODD is still set, yet the answer
  // must be PAR_NONE.
  if ((current.c_cflag & PARENB) == 0)
    return PAR_NONE;
  return (current.c_cflag & PARODD) != 0 ? PAR_ODD : PAR_EVEN;
}

void SerialPort::SetParity(Parity parity) {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "SetParity()");
  if (!ValidParity(parity))
    DoThrow<std::invalid_argument>(__LINE__, "SetParity() -- invalid parity setting (" +
                                                 std::to_string(parity) + ") for port " + portName);
  termios wanted = current;
  // A request for the parity already in force ends here without a call to the driver.
  if (AffectParity(wanted, parity))
    TCSetAttr(__LINE__, TCSANOW, current, wanted, "SetParity()");
}

SerialPort::StopBits SerialPort::GetStopBits() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "GetStopBits()");
  return (current.c_cflag & CSTOPB) != 0 ? SB_2 : SB_1;
}

void SerialPort::SetStopBits(StopBits stopBits) {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "SetStopBits()");
  if (!ValidStopBits(stopBits))
    DoThrow<std::invalid_argument>(__LINE__, "SetStopBits() -- invalid stop bits setting (" +
                                                 std::to_string(stopBits) + ") for port " +
                                                 portName);
  termios wanted = current;
  ApplyStopBits(wanted, stopBits);
  TCSetAttr(__LINE__, TCSANOW, current, wanted, "SetStopBits()");
}

SerialPort::FlowControl SerialPort::GetFlowControl() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "GetFlowControl()");
  if ((current.c_cflag & CRTSCTS) != 0)
    return FC_HARDWARE;
  // Either direction of XON/XOFF is enough for this answer, although ApplyFlowControl sets both
  // together.
  if ((current.c_iflag & (IXON | IXOFF)) != 0)
    return FC_XONXOFF;
  return FC_NONE;
}

void SerialPort::SetFlowControl(FlowControl flowControl) {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "SetFlowControl()");
  if (!ValidFlowControl(flowControl))
    DoThrow<std::invalid_argument>(__LINE__, "SetFlowControl() -- invalid flow control setting (" +
                                                 std::to_string(flowControl) + ") for port " +
                                                 portName);
  termios wanted = current;
  ApplyFlowControl(wanted, flowControl);
  TCSetAttr(__LINE__, TCSANOW, current, wanted, "SetFlowControl()");
}

// ---------------------------------------------------------------- modem lines

void SerialPort::SetModemBits(int line, const char *opName, int bits, bool on) {
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == -1)
    CheckAndThrow(-1, line, errno,
                  std::string(opName) + (on ? " -- ioctl(TIOCMBIS)" : " -- ioctl(TIOCBMIC)"));
}

bool SerialPort::ReadModemBits(int line, const char *opName, int bits) const {
  int state = 0;
  if (::ioctl(fd, TIOCMGET, &state) == -1)
    CheckAndThrow(-1, line, errno, std::string(opName) + " -- ioctl(TIOCMGET)");
  return (state & bits) != 0;
}

// A pseudo-terminal has no modem lines: they read as raised and setting them
// does nothing.
void SerialPort::SetRts(bool on) {
  PortGuard guard(portLock);
  // Recorded before the device is touched, so that Reopen can repeat the request on a new line
  // even if the call below fails.
  wantedRts = on ? 1 : 0;
  if (!IsPseudoTerminal())
    SetModemBits(__LINE__, "SetRts()", TIOCM_RTS, on);
}

void SerialPort::SetDtr(bool on) {
  PortGuard guard(portLock);
  wantedDtr = on ? 1 : 0;
  if (!IsPseudoTerminal())
    SetModemBits(__LINE__, "SetDtr()", TIOCM_DTR, on);
}

bool SerialPort::GetRts() const {
  PortGuard guard(portLock);
  // For a pseudo-terminal the answer is settled before the ioctl, which the short-circuit skips.
  return IsPseudoTerminal() || ReadModemBits(__LINE__, "GetRts()", TIOCM_RTS);
}

bool SerialPort::GetDtr() const {
  PortGuard guard(portLock);
  return IsPseudoTerminal() || ReadModemBits(__LINE__, "GetDtr()", TIOCM_DTR);
}

bool SerialPort::GetDcd() const {
  PortGuard guard(portLock);
  return IsPseudoTerminal() || ReadModemBits(__LINE__, "GetDcd()", TIOCM_CAR);
}

bool SerialPort::GetDsr() const {
  PortGuard guard(portLock);
  return IsPseudoTerminal() || ReadModemBits(__LINE__, "GetDsr()", TIOCM_DSR);
}

bool SerialPort::GetCts() const {
  PortGuard guard(portLock);
  return IsPseudoTerminal() || ReadModemBits(__LINE__, "GetCts()", TIOCM_CTS);
}

// ---------------------------------------------------------------- breaks and flushes

void SerialPort::SetBreak() {
  // The lock is held only to copy the number, so that other threads can use the port while the
  // break lasts. A duration of 0 lets the driver choose its standard length.
  int descriptor;
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "SetBreak()");
    descriptor = fd;
  }
  if (::tcsendbreak(descriptor, 0) == -1)
    CheckAndThrow(-1, __LINE__, errno, "SetBreak() -- tcsendbreak");
}

// The unit of a duration other than zero is left to the implementation of tcsendbreak, so the
// multiplier converts milliseconds to it. Unlike the overload without a length, this one holds the
// lock until the call returns.
void SerialPort::SetBreak(const boost::posix_time::time_duration &length) {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "SetBreak(TimeSpan)");
  const float scaled = static_cast<float>(length.total_milliseconds()) * breakMultiplier;
  // Rounding up keeps a short break from becoming 0, which would ask for the standard length: 3 ms
  // with a multiplier of 0.1 give 0.3 and are sent as 1.
  const int duration = static_cast<int>(std::ceil(scaled));
  if (::tcsendbreak(fd, duration) == -1)
    CheckAndThrow(-1, __LINE__, errno, "SetBreak(TimeSpan) -- tcsendbreak");
}

float SerialPort::GetBreakTimeoutMultiplier() const {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "GetBreakTimeoutMultiplier()");
  return breakMultiplier;
}

void SerialPort::SetBreakTimeoutMultiplier(float multiplier) {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "SetBreakTimeoutMultiplier()");
  // Written as a negation so that NaN, which compares false with everything, is refused too.
  if (!(multiplier > 0))
    DoThrow<std::invalid_argument>(__LINE__, "SetBreakTimeoutMultiplier(" + FloatText(multiplier) +
                                                 ") for port " + portName +
                                                 " -- break timeout multiplier must be a "
                                                 "positive value");
  breakMultiplier = multiplier;
}

void SerialPort::FlushInput() {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "FlushInput()");
  // Input waits in two places, the returned bytes here and the driver's buffer; flushing only one
  // would let old bytes reach the next read.
  unreadQueue.clear();
  if (::tcflush(fd, TCIFLUSH) == -1)
    CheckAndThrow(-1, __LINE__, errno, "FlushInput() -- tcflush(TCIFLUSH)");
}

// Drops what was written but not yet sent. Returned input bytes are not output and stay in the
// queue.
void SerialPort::FlushOutput() {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "FlushOutput()");
  if (::tcflush(fd, TCOFLUSH) == -1)
    CheckAndThrow(-1, __LINE__, errno, "FlushOutput() -- tcflush(TCOFLUSH)");
}

void SerialPort::FlushAll() {
  PortGuard guard(portLock);
  ThrowIfNotOpen(__LINE__, "FlushAll()");
  unreadQueue.clear();
  if (::tcflush(fd, TCIOFLUSH) == -1)
    CheckAndThrow(-1, __LINE__, errno, "FlushAll() -- tcflush(TCIOFLUSH)");
}

// ---------------------------------------------------------------- writes

int SerialPort::Write(const ByteArray &data) {
  // Only the copy of the number needs the lock. Writing without it means that a write blocked by
  // flow control does not stop other threads from reading or changing settings.
  int descriptor;
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "Write()");
    descriptor = fd;
  }
  if (data.empty())
    return 0;
  const ssize_t written = ::write(descriptor, data.data(), data.size());
  if (written == -1)
    CheckAndThrow(-1, __LINE__, errno, "Write()");
  // The driver may take fewer bytes than offered; the count tells the caller how many, and sending
  // the rest is up to the caller.
  return static_cast<int>(written);
}

int SerialPort::Write(const ByteArray &data, const boost::posix_time::time_duration &, bool) {
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "Write()");
  }
  return Write(data);
}

int SerialPort::Write(const std::string &text) {
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "Write()");
  }
  return Write(ByteArray(text.data(), text.size()));
}

int SerialPort::Write(const std::string &text, const boost::posix_time::time_duration &timeout,
                      bool throwOnTimeout) {
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "Write()");
  }
  return Write(ByteArray(text.data(), text.size()), timeout, throwOnTimeout);
}

// ---------------------------------------------------------------- lock

void SerialPort::lock() const {
  portLock.lock();
}

bool SerialPort::try_lock() const {
  return portLock.try_lock();
}

void SerialPort::unlock() const {
  portLock.unlock();
}

// ---------------------------------------------------------------- reading

void SerialPort::PassGate() const {
  PortGuard guard(portLock);
}

// Turns a duration into the tenths of a second that VTIME counts. Zero and infinity are refused
// because VTIME cannot express either as a time limit.
void SerialPort::CheckDuration(int line, const char *what,
                               const boost::posix_time::time_duration &duration,
                               unsigned char &deciseconds) const {
  if (duration == TimeSpan_Zero || duration == TimeSpan_Infinite)
    DoThrow<std::invalid_argument>(line,
                                   std::string(what) + ": timeout cannot be zero or infinite");
  // The remaining special values become a huge number that the range test below refuses; halving
  // it leaves room for the addition of 99.
  const long long milliseconds =
      duration.is_special() ? LLONG_MAX / 2 : duration.total_microseconds() / 1000;
  // Rounds up so that a wait is not shorter than asked: 100 ms give 1, 101 ms give 2. VTIME is one
  // byte, so 25500 ms give 255 and pass, while 25501 ms give 256 and are refused.
  const long long d = (milliseconds + 99) / 100;
  if (d < 0 || d > 255)
    DoThrow<std::invalid_argument>(
        line, std::string(what) + ": timeout in deciseconds for timeout " +
                  boost::posix_time::to_simple_string(duration) + " is too large");
  deciseconds = static_cast<unsigned char>(d);
}

// Puts bytes back in front of the queue in their order, so that a failed read loses nothing: "AB"
// returned before a queued "CD" is read again as "ABCD". The caller's array is emptied, or the
// same bytes would exist twice.
void SerialPort::GiveBack(ByteArray &data) {
  PortGuard guard(portLock);
  unreadQueue.insert(unreadQueue.begin(), data.begin(), data.end());
  data.clear();
}

// Moves returned bytes into data and tells whether they already complete the read: the terminator
// was found or, without one, maxCount was reached. On false, the bytes taken stay in data and
// DoRead appends to them.
bool SerialPort::DoReadFromQueue(ByteArray &data, unsigned maxCount,
                                 const unsigned char *terminator) {
  PortGuard guard(portLock);
  for (;;) {
    // Full without the wanted terminator is reported as false. DoRead then sees the full array and
    // returns true without touching the line, so a read never exceeds maxCount.
    if (data.size() >= maxCount)
      return terminator == nullptr;
    if (unreadQueue.empty())
      return false;
    const unsigned char b = unreadQueue.front();
    unreadQueue.pop_front();
    data.push_back(b);
    if (terminator != nullptr && b == *terminator)
      return true;
  }
}

// Does one timed read into buffer and returns the count, 0 when nothing came, or -1 with errno
// set. It runs without the lock, on the number its caller copied.
long SerialPort::ReadLine(int descriptor, unsigned char *buffer, unsigned room, unsigned char vtime,
                          unsigned char vmin) {
  // The master side of a pseudo-terminal ignores VMIN and VTIME: time its
  // non-blocking reads by poll.
  if (timedByPoll && vmin == 0) {
    // A tenth of a second is 100 ms, so a vtime of 3 waits 300 ms and a vtime of 0 only looks. The
    // result of poll is passed on as that of a read: 0 for no bytes, -1 for an error.
    const int ready = PollReadable(descriptor, vtime * 100);
    if (ready <= 0)
      return ready;
  }
  long got = ::read(descriptor, buffer, room);
  // Linux terminals hand reads out in chunks of 64 bytes and end a read at a
  // chunk boundary when VMIN is larger; the pseudo-terminal master returns
  // whatever is there. Either way the block is completed here, each wait
  // limited by VTIME as the terminal driver would.
  const long wanted = std::min<long>(vmin, room);
  // On an ordinary terminal only a chunk of exactly 64 bytes suggests that the driver cut the read
  // short; a smaller one means that the time between bytes ran out. With vmin and room both 200
  // and the bytes at hand, got goes through 64, 128, 192 and 200.
  long last = got;
  while (got > 0 && got < wanted && (timedByPoll || last == KernelReadChunk)) {
    if ((timedByPoll || vtime > 0) && PollReadable(descriptor, vtime > 0 ? vtime * 100 : -1) <= 0)
      break; // time is up, or an error: the bytes in hand are returned
    last = ::read(descriptor, buffer + got, room - got);
    // A late error does not discard the bytes already received; if it lasts, the next read reports
    // it.
    if (last <= 0)
      break;
    got += last;
  }
  return got;
}

// The common end of the byte reads: sets VTIME and VMIN, reads once through ReadLine and appends
// to data. True means that the read is complete, false that nothing came or that the bytes stopped
// before vmin. The callers have checked that the port is open.
bool SerialPort::DoRead(unsigned line, ByteArray &data, unsigned maxCount, unsigned char vtime,
                        unsigned char vmin, const unsigned char *terminator,
                        const std::string &name, bool throwOnTimeout) {
  if (data.size() >= maxCount)
    return true;
  // One read never returns more than the terminal driver buffers, so a huge
  // maxCount need not be allocated at once.
  const unsigned room = std::min(maxCount - static_cast<unsigned>(data.size()), 65536u);
  // Bytes taken from the queue may already stand in data; all that follows applies to what is
  // added after this position.
  const std::size_t before = data.size();
  try {
    int descriptor;
    {
      // Held so that a concurrent setter cannot be undone by this write.
      PortGuard guard(portLock);
      // The master side of a pseudo-terminal shares its slave's settings and ignores VMIN and
      // VTIME: writing them would undo what the slave's owner set, its speed among them, and
      // break that owner's read-back of its own settings.
      if (!timedByPoll) {
        // Based on the settings in force, so only the two timing values change. When they equal
        // those of the previous read, TCSetAttr finds no difference and makes no system call.
        termios wanted = current;
        wanted.c_cc[VTIME] = vtime;
        wanted.c_cc[VMIN] = vmin;
        TCSetAttr(line, TCSANOW, current, wanted, name);
      }
      // From here on the lock is free, so other threads can write or change settings while the
      // read blocks.
      descriptor = fd;
    }
    data.resize(before + room);
    const long n = ReadLine(descriptor, data.data() + before, room, vtime, vmin);
    // Saved before the array is resized and the queue is locked, since either may change errno.
    const int error = errno;
    // Cuts the array back to what was received. A failed read returns -1 and counts as 0, so the
    // bytes from before remain.
    data.resize(before + static_cast<std::size_t>(std::max(n, 0L)));

    if (n > 0 && terminator != nullptr) {
      PortGuard guard(portLock);
      // Only the new bytes are searched; those from the queue were tested by DoReadFromQueue.
      const auto fresh = data.begin() + static_cast<long>(before);
      const auto found = std::find(fresh, data.end(), *terminator);
      if (found != data.end()) {
        // What follows the terminator belongs to the next read: "12", a line feed and "34" leave
        // "34" at the front of the queue and the rest in data.
        unreadQueue.insert(unreadQueue.begin(), found + 1, data.end());
        data.erase(found + 1, data.end());
      }
      // Also returned when the terminator has not come yet; ReadWithTimeout and
      // ReadWithIntervalTimer look at the last byte themselves to decide whether to go on.
      return true;
    }
    if (n > 0) {
      // Without a timer any bytes complete the read. With one, fewer than vmin mean that the line
      // fell silent between bytes: 12 bytes for a vmin of 20 give false and stay in data, or raise
      // ReadTimeout and go back to the queue.
      if (vtime == 0 || n >= vmin)
        return true;
      if (throwOnTimeout)
        DoThrow<ReadTimeout>(static_cast<int>(line), name);
      return false;
    }
    // Either no byte came in time or the line has hung up; a terminal read gives 0 for both.
    // SerialListener tells them apart by having waited for a readable line first.
    if (n == 0)
      return false;
    // A non-blocking descriptor with nothing to read is not an error; data simply gains no bytes.
    if (error == EAGAIN)
      return true;
    CheckAndThrow(-1, static_cast<int>(line), error, name + " -- read()");
    return false;
  } catch (...) {
    // Includes bytes that came from the queue before this read, so the next read finds them all in
    // their old order.
    GiveBack(data);
    throw;
  }
}

// Takes what is there without waiting: VMIN and VTIME of 0 make the read return at once. Returned
// bytes come first, and the line fills up the remaining room.
bool SerialPort::ReadImmediate(ByteArray &data, unsigned maxCount,
                               const unsigned char *terminator) {
  data.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadImmediate()");
  }
  if (maxCount == 0 || DoReadFromQueue(data, maxCount, terminator))
    return true;
  return DoRead(__LINE__, data, maxCount, 0, 0, terminator, "ReadImmediate()", false);
}

// Waits without a time limit until the minimum is there, since VTIME is 0. The two counts may come
// in either order: 10 and 4 mean at least 4 and at most 10.
bool SerialPort::ReadFixedCount(ByteArray &data, unsigned minCount, unsigned maxCount,
                                const unsigned char *terminator) {
  data.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadFixedCount()");
  }
  const unsigned minimum = std::min(minCount, maxCount);
  const unsigned maximum = std::max(minCount, maxCount);
  // VMIN is a single byte, so a larger minimum could not be passed to the driver.
  if (minimum > 255)
    DoThrow<std::invalid_argument>(
        __LINE__, "ReadFixedCount: the minimum number of bytes (255) is too large");
  if (minimum == 0 || DoReadFromQueue(data, maximum, terminator))
    return true;
  return DoRead(__LINE__, data, maximum, 0, static_cast<unsigned char>(minimum), terminator,
                "ReadFixedCount()", false);
}

// The time limit covers only the wait for the first bytes: with a VMIN of 0 the driver returns as
// soon as something arrives or the time is up.
bool SerialPort::ReadWithTimeout(ByteArray &data, unsigned maxCount,
                                 const boost::posix_time::time_duration &timeout,
                                 const unsigned char *terminator, bool throwOnTimeout) {
  data.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadWithTimeout()");
  }
  unsigned char deciseconds = 0;
  CheckDuration(__LINE__, "ReadWithTimeout", timeout, deciseconds);
  if (maxCount == 0 || DoReadFromQueue(data, maxCount, terminator))
    return true;
  if (!DoRead(__LINE__, data, maxCount, deciseconds, 0, terminator, "ReadWithTimeout()",
              throwOnTimeout))
    return false;
  // Nothing more is to be fetched when the room is used up or the record has ended; going on after
  // the terminator would take bytes of the next record.
  if (data.empty() || data.size() >= maxCount ||
      (terminator != nullptr && data.back() == *terminator))
    return true;
  // Take, without waiting, what followed the first byte.
  DoRead(__LINE__, data, maxCount, 0, 0, terminator, "ReadWithTimeout(2)", false);
  // The result of the second read is not needed: the first bytes came in time, which is what the
  // caller asked about.
  return true;
}

// Reads until maxCount, the terminator or a silence of one interval. The driver's interval timer
// starts only with the first byte of each read, so on an empty queue the wait for the first byte
// has no limit.
bool SerialPort::ReadWithIntervalTimer(ByteArray &data, unsigned maxCount,
                                       const boost::posix_time::time_duration &interval,
                                       const unsigned char *terminator, bool throwOnTimeout) {
  data.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadWithIntervalTimer()");
  }
  unsigned char deciseconds = 0;
  CheckDuration(__LINE__, "ReadWithIntervalTimer", interval, deciseconds);
  if (maxCount == 0 || DoReadFromQueue(data, maxCount, terminator))
    return true;

  // Waits up to one interval for more bytes; gives the bytes back on failure.
  const auto moreFollows = [&]() {
    bool readable = true;
    bool writeable = false;
    try {
      // Returns at once while the queue still holds bytes. With throwOnTimeout a silence raises
      // ReadTimeout here, and the bytes collected so far go back to the queue.
      WaitForPortState(interval, readable, writeable, throwOnTimeout);
    } catch (...) {
      GiveBack(data);
      throw;
    }
    return readable;
  };

  // Queued bytes already belong to the caller: on a silent line the read
  // ends after one interval instead of waiting for a new byte without limit.
  if (!data.empty() && !moreFollows())
    return false;
  for (;;) {
    // VMIN holds at most 255, so large reads run in rounds: for a maxCount of 600, reads that
    // bring exactly their VMIN ask for 255, 255 and then 90.
    const unsigned room = maxCount - static_cast<unsigned>(data.size());
    if (!DoRead(__LINE__, data, maxCount, deciseconds,
                static_cast<unsigned char>(std::min(room, 255u)), terminator,
                "ReadWithIntervalTimer()", throwOnTimeout))
      return false;
    if (data.size() >= maxCount ||
        (terminator != nullptr && !data.empty() && data.back() == *terminator))
      return true;
    // Has to be asked before the next round, whose read would otherwise wait for its first byte
    // without limit.
    if (!moreFollows())
      return false;
  }
}

namespace {
// A null terminator stays null, which the byte versions take as no terminator.
const unsigned char *AsBytes(const char *terminator) {
  return reinterpret_cast<const unsigned char *>(terminator);
}
} // namespace

// The text versions read into a byte array and copy it afterwards. The text is cleared first, so
// after an exception it is empty and holds nothing from an earlier call; bytes received by then
// are back in the queue.
bool SerialPort::ReadFixedCount(std::string &text, unsigned minCount, unsigned maxCount,
                                const char *terminator) {
  text.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadFixedCount()");
  }
  ByteArray bytes;
  const bool result = ReadFixedCount(bytes, minCount, maxCount, AsBytes(terminator));
  // Copied whatever the result is, since a read that returns false may still have brought bytes.
  // Zero bytes are kept.
  text.assign(bytes.begin(), bytes.end());
  return result;
}

bool SerialPort::ReadImmediate(std::string &text, unsigned maxCount, const char *terminator) {
  text.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadImmediate()");
  }
  ByteArray bytes;
  const bool result = ReadImmediate(bytes, maxCount, AsBytes(terminator));
  text.assign(bytes.begin(), bytes.end());
  return result;
}

bool SerialPort::ReadWithIntervalTimer(std::string &text, unsigned maxCount,
                                       const boost::posix_time::time_duration &interval,
                                       const char *terminator, bool throwOnTimeout) {
  text.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadWithIntervalTimer()");
  }
  ByteArray bytes;
  const bool result =
      ReadWithIntervalTimer(bytes, maxCount, interval, AsBytes(terminator), throwOnTimeout);
  // After a silence the text holds the part that did arrive, so the caller should look at it even
  // when the result is false.
  text.assign(bytes.begin(), bytes.end());
  return result;
}

bool SerialPort::ReadWithTimeout(std::string &text, unsigned maxCount,
                                 const boost::posix_time::time_duration &timeout,
                                 const char *terminator, bool throwOnTimeout) {
  text.clear();
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "ReadWithTimeout()");
  }
  ByteArray bytes;
  const bool result =
      ReadWithTimeout(bytes, maxCount, timeout, AsBytes(terminator), throwOnTimeout);
  text.assign(bytes.begin(), bytes.end());
  return result;
}

// The byte returned last is read first: to have "ab" read again one at a time, return b and then
// a.
void SerialPort::Unread(unsigned char byte) {
  PortGuard guard(portLock);
  unreadQueue.push_front(byte);
}

// Returns a part of data in its order to the front of the queue; unlike GiveBack it leaves the
// caller's array as it is. The largest count stands for everything from offset to the end.
void SerialPort::Unread(ByteArray &data, unsigned offset, unsigned count) {
  const unsigned All = 0xFFFFFFFFu;
  PortGuard guard(portLock);
  if (count == 0)
    return;
  if (offset >= data.size()) {
    // With that count, an offset at or past the end names an empty rest, so there is nothing to
    // do; with an exact count it is an error.
    if (count == All)
      return;
    DoThrow<std::invalid_argument>(
        __LINE__, "Unread: offset argument does not start within the size of the array");
  }
  if (count == All)
    count = static_cast<unsigned>(data.size()) - offset;
  else if (static_cast<unsigned long long>(offset) + count > data.size())
    DoThrow<std::invalid_argument>(__LINE__,
                                   "Unread: offset+count goes beyond the end of the array");
  const auto first = data.begin() + offset;
  unreadQueue.insert(unreadQueue.begin(), first, first + count);
}

// On entry the two flags say what to wait for, on return what has become possible. Asking for
// neither is an error, as the wait would have no purpose.
bool SerialPort::WaitForPortState(const boost::posix_time::time_duration &timeout, bool &readable,
                                  bool &writeable, bool throwOnTimeout) {
  if (!readable && !writeable)
    DoThrow<std::logic_error>(__LINE__,
                              "WaitForPortState: Either readable or writeable must be specified");
  int descriptor;
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "WaitForPortState()");
    // Returned bytes are invisible to poll, so without this test a wait could last although the
    // next read has data.
    if (readable && !unreadQueue.empty())
      return true;
    descriptor = fd;
  }

  // poll takes -1 as no limit, which stands for TimeSpan_Infinite.
  int waitMs = -1;
  if (timeout != TimeSpan_Infinite) {
    if (timeout.is_special())
      DoThrow<std::invalid_argument>(__LINE__,
                                     "WaitForPortState: timeout is an unsupported special value");
    // Seconds and fraction are converted separately: 1.25 s give 1000 + 250 = 1250 ms. A negative
    // time becomes 0, a single look, and one too long for an int is cut to INT_MAX instead of
    // wrapping to a negative number, which poll would take as endless.
    const long long ms =
        timeout.total_seconds() * 1000LL +
        timeout.fractional_seconds() * 1000 / boost::posix_time::time_duration::ticks_per_second();
    waitMs = static_cast<int>(std::min<long long>(std::max(ms, 0LL), INT_MAX));
  }

  // poll rather than select: a descriptor above FD_SETSIZE must not overrun an fd_set.
  pollfd p = {descriptor,
              static_cast<short>((readable ? POLLIN : 0) | (writeable ? POLLOUT : 0) | POLLPRI), 0};
  const int result = ::poll(&p, 1, waitMs);
  if (result == -1) {
    // Saved before logging, which may change errno.
    const int error = errno;
    if (logger != nullptr) {
      Logger::Locked log(*logger);
      log->debugStream << "poll returned -1 (errno=" << error << " '" << GetErrorDescription(error)
                       << "')" << std::endl;
    }
    CheckAndThrow(-1, __LINE__, error, "WaitForPortState()");
  }
  // poll reports a descriptor that is not open through this flag and not through its result, so
  // the error number has to be supplied here.
  if ((p.revents & POLLNVAL) != 0)
    CheckAndThrow(-1, __LINE__, EBADF, "WaitForPortState()");

  // As select reports them: a hang-up or an error makes the line readable
  // (the read that follows reports it) and an error makes it writeable.
  const bool wantedReadable = readable;
  const bool wantedWriteable = writeable;
  readable = wantedReadable && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  writeable = wantedWriteable && (p.revents & (POLLOUT | POLLERR)) != 0;
  if (result == 0 && throwOnTimeout) {
    // When both directions were asked for, the timeout is reported as that of reading.
    if (wantedReadable)
      DoThrow<ReadTimeout>(__LINE__, "WaitForPortState()");
    DoThrow<WriteTimeout>(__LINE__, "WaitForPortState()");
  }
  if ((p.revents & POLLPRI) != 0)
    DoThrow<PortException>(__LINE__, "WaitForPortState()");
  return readable || writeable;
}

// The listener's idle wait: sleeps until the line has bytes, the caller's descriptor is woken or
// the port is closed. Both woken and a true result are possible together; SerialListener then
// reads the bytes before it sees the stop.
bool SerialPort::WaitReadableOrWoken(const boost::posix_time::time_duration &timeout,
                                     const WakeDescriptor &wake, bool &woken) {
  woken = false;
  if (timeout.is_special() && timeout != TimeSpan_Infinite)
    DoThrow<std::invalid_argument>(__LINE__,
                                   "WaitReadableOrWoken: timeout is an unsupported special value");
  int descriptor;
  {
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "WaitReadableOrWoken()");
    // Bytes already in the queue end the wait before poll, and woken stays false even if a wake-up
    // is pending.
    if (!unreadQueue.empty())
      return true;
    descriptor = fd;
  }
  // The results below are read by position: 0 is the line, 1 the caller's wake-up, 2 the one that
  // Close gives.
  pollfd p[] = {{descriptor, POLLIN | POLLPRI, 0},
                {wake.Descriptor(), POLLIN, 0},
                {closing.Descriptor(), POLLIN, 0}};
  const int result = ::poll(p, 3, WakeDescriptor::PollTimeout(timeout));
  if (result == -1) {
    const int error = errno;
    if (logger != nullptr) {
      Logger::Locked log(*logger);
      log->debugStream << "poll returned -1 (errno=" << error << " '" << GetErrorDescription(error)
                       << "')" << std::endl;
    }
    CheckAndThrow(-1, __LINE__, error, "WaitReadableOrWoken()");
  }
  woken = (p[1].revents & POLLIN) != 0;
  // Closed by another thread while the wait lasted: the descriptor polled is no longer the line.
  if (p[2].revents != 0) {
    // Close wakes this wait while it holds the lock, so once the lock is free fd is -1 and
    // PortClosed is thrown. The false below is reached only if the port has been opened again in
    // between; the caller then waits anew on the new line.
    PortGuard guard(portLock);
    ThrowIfNotOpen(__LINE__, "WaitReadableOrWoken()");
    return false;
  }
  if ((p[0].revents & POLLNVAL) != 0)
    CheckAndThrow(-1, __LINE__, EBADF, "WaitReadableOrWoken()");
  // An exceptional condition on the line is raised as an error, even if there are bytes to read as
  // well.
  if ((p[0].revents & POLLPRI) != 0)
    DoThrow<PortException>(__LINE__, "WaitReadableOrWoken()");
  // As WaitForPortState: a hang-up or an error makes the line readable (the read reports it).
  return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace TarvoFramework
} // namespace Brinewright
