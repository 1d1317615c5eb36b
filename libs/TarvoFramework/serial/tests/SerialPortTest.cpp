/*
 * Exercises a serial port class against a pseudo-terminal, so that opening, settings, locking and
 * byte transfer run through the kernel without hardware. A typical test builds a PtyInstrument,
 * gives its device path to a SerialPort, opens it and then checks the getters or the bytes that
 * reach the instrument. Refusals go through PortErrorText, which turns an expected exception into
 * its message so that the exact wording can be compared. The last two tests cover exclusive use of
 * a line, first between two ports of this process and then against a child process.
 */
#include "TarvoFramework/serial/SerialPort.h"

#include "SerialMessages.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"
#include "TarvoTesting/TempDir.h"
#include "TarvoTesting/Wait.h"

#include <boost/thread/lock_types.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::PtyInstrument;
using namespace std::chrono_literals;

namespace {

// E cannot be deduced and must be named by the caller. Only E and types derived from it are turned
// into text; another exception passes through and fails the test.
template <class E> std::string PortErrorText(const std::function<void()> &f) {
  try {
    f();
  } catch (const E &e) {
    return AfterPrefix(e.what());
  }
  // A visible marker, so that a call that wrongly succeeds shows up as a readable mismatch in
  // EXPECT_EQ.
  return "(no exception)";
}

// Eight data bits without parity is the combination a pseudo-terminal confirms on read-back, so
// this open succeeds where PAR_EVEN or CS_7 would throw SettingsReadbackFailure.
void OpenPort8N1(SerialPort &port) {
  port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
            ISerialPort::FC_NONE);
}

// The size is passed along with the pointer, so a NUL inside the text is kept as a byte instead of
// ending it.
ByteArray PortBytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

} // namespace

// Opens with two stop bits and hardware flow control, unlike OpenPort8N1, then changes one setting
// at a time and reads each back.
TEST(SerialPortTest, OpensAPseudoTerminalRawAndReportsItsSettings) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  EXPECT_FALSE(port.IsOpen());
  port.Open(ISerialPort::BR_115200, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_2,
            ISerialPort::FC_HARDWARE);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_TRUE(port.IsTTY());
  EXPECT_TRUE(port.IsPseudoTerminal());
  EXPECT_EQ(port.GetTTYName(), instrument.DevicePath());
  EXPECT_EQ(port.GetPortName(), instrument.DevicePath());
  EXPECT_EQ(port.GetBaudRate(), ISerialPort::BR_115200);
  EXPECT_EQ(port.GetCharSize(), ISerialPort::CS_8);
  EXPECT_EQ(port.GetParity(), ISerialPort::PAR_NONE);
  EXPECT_EQ(port.GetStopBits(), ISerialPort::SB_2);
  EXPECT_EQ(port.GetFlowControl(), ISerialPort::FC_HARDWARE);

  port.SetFlowControl(ISerialPort::FC_XONXOFF);
  EXPECT_EQ(port.GetFlowControl(), ISerialPort::FC_XONXOFF);
  port.SetBaudRate(ISerialPort::BR_4800);
  EXPECT_EQ(port.GetBaudRate(), ISerialPort::BR_4800);
  port.SetStopBits(ISerialPort::SB_1);
  EXPECT_EQ(port.GetStopBits(), ISerialPort::SB_1);

  // A pseudo-terminal has no modem lines: they read as raised, setting them does nothing.
  port.SetRts(false);
  port.SetDtr(false);
  // Both were just set to false, so reading true shows that the setters had no effect.
  EXPECT_TRUE(port.GetRts());
  EXPECT_TRUE(port.GetDtr());
  EXPECT_TRUE(port.GetCts());
  EXPECT_TRUE(port.GetDsr());
  EXPECT_TRUE(port.GetDcd());

  port.SetBreak();
  port.SetBreakTimeoutMultiplier(1.5f);
  // A fresh port starts at 1.0, so 1.5 can only come from the setter.
  EXPECT_FLOAT_EQ(port.GetBreakTimeoutMultiplier(), 1.5f);
  port.SetBreak(boost::posix_time::millisec(250));
  port.FlushAll();
  port.Close(true);
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPortTest, WritesReachTheFarEndAndAnEmptyWriteSendsNothing) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  OpenPort8N1(port);
  EXPECT_EQ(port.Write(ByteArray()), 0);
  // The explicit length 5 counts a, CR, LF, b and NUL; built from the literal alone, the string
  // would stop before the NUL. Together with "tail" (4) and "!" (1) this makes the 10 bytes
  // expected at the far end.
  EXPECT_EQ(port.Write(PortBytes(std::string("a\r\nb\0", 5))), 5);
  EXPECT_EQ(port.Write(std::string("tail")), 4);
  EXPECT_EQ(port.Write(std::string("!"), ISerialPort::TimeSpan_Zero, true), 1);
  // Raw mode: no CR/LF translation, NUL passes.
  ASSERT_TRUE(instrument.Expect(std::string("a\r\nb\0tail!", 10)));
}

// The kernel's pseudo-terminal driver keeps eight bits and no parity whatever is asked, while
// tcsetattr still reports success. Only comparing the settings read back afterwards reveals the
// refusal.
TEST(SerialPortTest, PseudoTerminalsRefuseParityAndSevenBitsOnReadBack) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  EXPECT_EQ(PortErrorText<ISerialPort::SettingsReadbackFailure>([&] {
              port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_EVEN,
                        ISerialPort::SB_1, ISerialPort::FC_NONE);
            }),
            "Open() -- read-back of settings after tcsetattr did not confirm succesful write");
  // The failed open must leave the port closed, or the next Open() would throw PortAlreadyOpen
  // instead of the read-back failure.
  EXPECT_FALSE(port.IsOpen());
  EXPECT_THROW(port.Open(ISerialPort::BR_9600, ISerialPort::CS_7, ISerialPort::PAR_NONE,
                         ISerialPort::SB_1, ISerialPort::FC_NONE),
               ISerialPort::SettingsReadbackFailure);
  EXPECT_FALSE(port.IsOpen());

  // The same object opens normally after two failures. From here on a refused setter throws but
  // leaves the port open.
  OpenPort8N1(port);
  EXPECT_EQ(PortErrorText<ISerialPort::SettingsReadbackFailure>(
                [&] { port.SetParity(ISerialPort::PAR_ODD); }),
            "SetParity() -- read-back of settings after tcsetattr did not confirm succesful write");
  // The record keeps what the device reported.
  EXPECT_EQ(port.GetParity(), ISerialPort::PAR_NONE);
  // Asking for what the device already has is confirmed on read-back and does not throw.
  port.SetParity(ISerialPort::PAR_NONE);
}

// Works on a zeroed termios in memory, so the parity bits can be checked although a
// pseudo-terminal would refuse them. The return value tells whether anything changed: the second
// PAR_EVEN in a row gives false.
TEST(SerialPortTest, AffectParitySetsTheTermiosBits) {
  termios t{};
  EXPECT_TRUE(AffectParity(t, ISerialPort::PAR_EVEN));
  EXPECT_TRUE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_cflag & PARODD);
  EXPECT_TRUE(t.c_iflag & INPCK);
  EXPECT_FALSE(t.c_iflag & IGNPAR);
  EXPECT_FALSE(AffectParity(t, ISerialPort::PAR_EVEN));

  EXPECT_TRUE(AffectParity(t, ISerialPort::PAR_ODD));
  // Odd parity needs both bits: PARENB switches parity on and PARODD selects odd.
  EXPECT_TRUE((t.c_cflag & (PARENB | PARODD)) == (PARENB | PARODD));

  // Turning parity off leaves PARODD as it was.
  EXPECT_TRUE(AffectParity(t, ISerialPort::PAR_NONE));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_TRUE(t.c_cflag & PARODD);
  EXPECT_TRUE(t.c_iflag & IGNPAR);
  EXPECT_FALSE(t.c_iflag & INPCK);

  // An unknown value also gives false, without throwing.
  EXPECT_FALSE(AffectParity(t, static_cast<ISerialPort::Parity>(7)));
}

// The port is never opened, so the path need not exist: the closed state has to be noticed before
// the device is touched, otherwise a different exception would come out.
TEST(SerialPortTest, ClosedPortOperationsNameThemselves) {
  SerialPort port("/dev/null-port");
  // Stays empty, as the reads throw before filling it. Write(data) below therefore shows that even
  // an empty write is refused on a closed port, while on an open one it returns 0.
  ByteArray data;
  std::string text;
  bool r = true, w = false;
  const auto ms = boost::posix_time::millisec(10);
  // Pairs the operation name expected at the start of the message with the call. Overloads that
  // report the same name, such as the two Write() forms, have a row each.
  const struct {
    const char *expected;
    std::function<void()> call;
  } cases[] = {
      {"GetBaudRate()", [&] { port.GetBaudRate(); }},
      {"SetBaudRate()", [&] { port.SetBaudRate(ISerialPort::BR_9600); }},
      {"SetBreak()", [&] { port.SetBreak(); }},
      {"SetBreak(TimeSpan)", [&] { port.SetBreak(ms); }},
      {"GetCharSize()", [&] { port.GetCharSize(); }},
      {"SetCharSize()", [&] { port.SetCharSize(ISerialPort::CS_8); }},
      {"GetParity()", [&] { port.GetParity(); }},
      {"SetParity()", [&] { port.SetParity(ISerialPort::PAR_NONE); }},
      {"TTYName()", [&] { port.GetTTYName(); }},
      {"IsTTY()", [&] { port.IsTTY(); }},
      {"GetStopBits()", [&] { port.GetStopBits(); }},
      {"SetStopBits()", [&] { port.SetStopBits(ISerialPort::SB_1); }},
      {"GetFlowControl()", [&] { port.GetFlowControl(); }},
      {"SetFlowControl()", [&] { port.SetFlowControl(ISerialPort::FC_NONE); }},
      {"GetBreakTimeoutMultiplier()", [&] { port.GetBreakTimeoutMultiplier(); }},
      {"SetBreakTimeoutMultiplier()", [&] { port.SetBreakTimeoutMultiplier(2.0f); }},
      {"FlushInput()", [&] { port.FlushInput(); }},
      {"FlushOutput()", [&] { port.FlushOutput(); }},
      {"FlushAll()", [&] { port.FlushAll(); }},
      {"ReadFixedCount()", [&] { port.ReadFixedCount(data, 1, 1, nullptr); }},
      {"ReadImmediate()", [&] { port.ReadImmediate(data, 1, nullptr); }},
      {"ReadWithTimeout()", [&] { port.ReadWithTimeout(data, 1, ms, nullptr, false); }},
      {"ReadWithIntervalTimer()", [&] { port.ReadWithIntervalTimer(data, 1, ms, nullptr, false); }},
      {"ReadImmediate()", [&] { port.ReadImmediate(text, 1, nullptr); }},
      {"ReadWithTimeout()", [&] { port.ReadWithTimeout(text, 1, ms, nullptr, false); }},
      {"WaitForPortState()", [&] { port.WaitForPortState(ms, r, w, false); }},
      {"Write()", [&] { port.Write(data); }},
      {"Write()", [&] { port.Write(std::string("x")); }},
      // Modem lines ask for the terminal name first.
      {"TTYName()", [&] { port.SetRts(true); }},
      {"TTYName()", [&] { port.GetCts(); }},
      {"TTYName()", [&] { port.IsPseudoTerminal(); }},
  };
  // The shared ending is added here, so the first row expects "GetBaudRate() -- port is not open".
  // The streamed name tells which row failed.
  for (const auto &c : cases)
    EXPECT_EQ(PortErrorText<ISerialPort::PortClosed>(c.call),
              std::string(c.expected) + " -- port is not open")
        << c.expected;

  // With false, closing a closed port passes silently; with true it throws.
  port.Close(false);
  EXPECT_EQ(PortErrorText<ISerialPort::PortClosed>([&] { port.Close(true); }),
            "Close() -- port is already closed");
}

// Casts produce enum values that have no enumerator. The message must carry the number, so that a
// bad configuration value can be traced.
TEST(SerialPortTest, BadSettingsAreRefusedWithTheirValue) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  const std::string name = instrument.DevicePath();
  EXPECT_EQ(PortErrorText<std::invalid_argument>([&] {
              port.Open(static_cast<ISerialPort::BaudRate>(16), ISerialPort::CS_8,
                        ISerialPort::PAR_NONE, ISerialPort::SB_1, ISerialPort::FC_NONE);
            }),
            "Open() -- invalid baud rate setting (16) for port " + name);
  EXPECT_EQ(PortErrorText<std::invalid_argument>([&] {
              port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE,
                        ISerialPort::SB_1, static_cast<ISerialPort::FlowControl>(3));
            }),
            "Open() -- invalid flow control setting (3) for port " + name);
  // Neither refused setting may leave the port half open.
  EXPECT_FALSE(port.IsOpen());

  OpenPort8N1(port);
  // Open() on an open port is refused even with identical settings.
  EXPECT_EQ(PortErrorText<ISerialPort::PortAlreadyOpen>([&] { OpenPort8N1(port); }),
            "Open() -- port " + name + " is already open");
  // The enumerators are not bit counts: CS_8 is accepted while the plain number 8 is refused. The
  // same goes for SB_2 and the number 2 below.
  EXPECT_EQ(PortErrorText<std::invalid_argument>(
                [&] { port.SetCharSize(static_cast<ISerialPort::CharacterSize>(8)); }),
            "SetCharSize() -- invalid character size setting (8) for port " + name);
  EXPECT_EQ(PortErrorText<std::invalid_argument>(
                [&] { port.SetStopBits(static_cast<ISerialPort::StopBits>(2)); }),
            "SetStopBits() -- invalid stop bits setting (2) for port " + name);
  EXPECT_EQ(PortErrorText<std::invalid_argument>([&] { port.SetBreakTimeoutMultiplier(0); }),
            "SetBreakTimeoutMultiplier(0) for port " + name +
                " -- break timeout multiplier must be a positive value");
  // The refused zero leaves the starting value in place.
  EXPECT_FLOAT_EQ(port.GetBreakTimeoutMultiplier(), 1.0f);
}

TEST(SerialPortTest, AMissingDeviceReportsErrnoAndIsLogged) {
  // Declared before the port, so it is destroyed after it and the port's reference stays valid.
  Brinewright::Testing::RecordingLogger logger;
  SerialPort port("/nonexistent", logger);
  try {
    OpenPort8N1(port);
    FAIL() << "opened a missing device";
  } catch (const ISerialPort::SystemError &e) {
    // 2 is ENOENT on Linux. The description in the expected text comes from describe(2), so the
    // test does not depend on the system's wording.
    EXPECT_EQ(e.GetErrno(), 2);
    EXPECT_EQ(AfterPrefix(e.what()), "Open() -- open failed for port /nonexistent: errno=2 (" +
                                         ISerialPort::SystemError::describe(2) + ")");
  }
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(logger.Contains(Logger::LT_DEBUG, "Open() -- open failed for port /nonexistent"));
}

TEST(SerialPortTest, HoldingThePortLockKeepsOtherThreadsOut) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  OpenPort8N1(port);
  // Declared outside the block on purpose: the destructor of a future from std::async waits for
  // its task. Inside, it would wait for the write while the lock was still held, and neither would
  // end.
  std::future<void> other;
  {
    boost::unique_lock<const ISerialPort> held(port);
    EXPECT_TRUE(port.try_lock()); // recursive for the holder
    // Balances the try_lock above; without it the port would stay locked after held is gone and
    // the other thread's write would never run.
    port.unlock();
    // launch::async forces a second thread. A deferred task would run on this one, where the
    // recursive lock succeeds.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return port.try_lock(); }).get());
    other = std::async(std::launch::async, [&] { port.Write(std::string("late")); });
    // Still pending after 50 ms: the write is blocked on the lock, not merely slow to finish.
    EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
    port.Write(std::string("first"));
  }
  // The lock is released by now; get() waits for the write and rethrows anything it threw.
  other.get();
  EXPECT_TRUE(instrument.Expect("firstlate"));
}

TEST(SerialPortTest, ReopensAfterClose) {
  PtyInstrument instrument;
  SerialPort port(instrument.DevicePath());
  OpenPort8N1(port);
  // Puts a byte into the port's own queue; the instrument sends nothing in this test.
  port.Unread('q');
  port.Close(false);
  OpenPort8N1(port);
  // The unread queue belongs to the port, not to one opening.
  ByteArray data;
  EXPECT_TRUE(port.ReadImmediate(data, 1, nullptr));
  EXPECT_EQ(data, PortBytes("q"));
}

namespace {

// Builds the whole refusal text, so a change of wording in the port has to be repeated here.
std::string HeldText(const std::string &op, const std::string &line, const std::string &holder) {
  return op + " -- the line " + line + " is held by " + holder +
         ": one program reads a line; stop that one, or name another line in this program's "
         "settings";
}

// The kernel cuts the name in comm to 15 characters, so reading it there gives the same short form
// for a long program name. getline drops the trailing newline.
std::string ThisProcess() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return "process " + std::to_string(::getpid()) + " (" + name + ")";
}

} // namespace

// One reader per line: a second port on the line is refused, naming the line and the process
// that holds it, until the first closes; the first's own reopen of its line keeps it.
TEST(SerialPortTest, ALineIsOpenForOnePortAlone) {
  Brinewright::Testing::TempDir tmp;
  // Both ports use the link's name, which stays the same when the device behind it is replaced.
  const std::string link = tmp.File("ttyLINE");
  PtyInstrument instrument(PtyInstrument::AtLink{link});
  // Both ports belong to this process, so the hold must work between two descriptors of one
  // process; fcntl's per-process record locks would not conflict here.
  SerialPort first(link), second(link);
  OpenPort8N1(first);
  EXPECT_EQ(PortErrorText<ISerialPort::LineHeld>([&] { OpenPort8N1(second); }),
            HeldText("Open()", link, ThisProcess()));
  EXPECT_FALSE(second.IsOpen());

  // The same device again: the descriptor it replaces gives way to the new one.
  first.Reopen();
  // Reopening must not let go of the line in a way that leaves it free for the second port.
  EXPECT_THROW(OpenPort8N1(second), ISerialPort::LineHeld);
  // A device that came back under the link is taken again.
  instrument.HangUp();
  instrument.ComeBack();
  first.Reopen();
  EXPECT_THROW(OpenPort8N1(second), ISerialPort::LineHeld);
  // The write shows that the port is attached to the returned device, not to the one that hung up.
  EXPECT_EQ(first.Write(std::string("x")), 1);

  first.Close(true);
  OpenPort8N1(second);
  EXPECT_TRUE(second.IsOpen());
  // Held in turn, the line is refused to the reopen of a port that had it before.
  EXPECT_EQ(PortErrorText<ISerialPort::LineHeld>([&] { OpenPort8N1(first); }),
            HeldText("Open()", link, ThisProcess()));
}

// A line locked by another process is refused while it lives and is free once it has died.
TEST(SerialPortTest, ALineHeldByAnotherProcessIsFreeOnceItDies) {
  Brinewright::Testing::TempDir tmp;
  PtyInstrument instrument;
  const std::string device = instrument.DevicePath();
  // flock locks the device and runs the shell, which inherits the locked descriptor, creates the
  // marker file and becomes sleep. The marker appears only after the lock is taken, so waiting for
  // it rules out opening the port too early.
  Brinewright::Testing::ChildProcess holder({"/usr/bin/flock", "--exclusive", device, "/bin/sh",
                                             "-c",
                                             ": > " + tmp.File("locked") + "; exec sleep 600"},
                                            tmp.File("holder.log"));
  ASSERT_TRUE(
      Brinewright::Testing::WaitUntil([&] { return std::filesystem::exists(tmp.File("locked")); }));
  SerialPort port(device);
  const std::string refused = PortErrorText<ISerialPort::LineHeld>([&] { OpenPort8N1(port); });
  // rfind with position 0 tests for a prefix. The process number that follows is left open, and
  // the name is checked separately.
  EXPECT_EQ(refused.rfind("Open() -- the line " + device + " is held by process ", 0), 0u)
      << refused;
  // The holder named is flock, which took the lock, not the sleep that shares its descriptor.
  EXPECT_NE(refused.find(" (flock): "), std::string::npos) << refused;

  // The whole group: the command flock runs holds the line too, until the kernel has ended it,
  // which may come after flock itself is reaped.
  ::kill(-holder.Pid(), SIGKILL);
  ASSERT_NE(holder.Wait(20000), -1);
  // A refused open leaves the port closed, so the same object can be tried again. Only LineHeld
  // means "not yet"; another exception leaves the lambda and fails the test.
  EXPECT_TRUE(Brinewright::Testing::WaitUntil([&] {
    try {
      OpenPort8N1(port);
      return true;
    } catch (const ISerialPort::LineHeld &) {
      return false;
    }
  }));
  EXPECT_TRUE(port.IsOpen());
}
