/*
 * Checks the master side of a pseudo-terminal that publishes its slave under a chosen name as a
 * symbolic link. Each Open makes a new pair and points the link at the new slave, and Close leaves
 * the link in place. Clients reach the slave through the link, as they would a real device. The
 * other tests cover read time limits, the slave's mode, who holds it open, and what may stand at
 * the link's path before an open.
 */
#include "TarvoFramework/serial/PseudoTerminalMaster.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/PtyInstrument.h"
#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace Brinewright::TarvoFramework;
using boost::posix_time::millisec;
using Brinewright::Testing::PtyInstrument;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDirTest;
namespace fs = std::filesystem;

namespace {

// The master is opened through the SerialPort interface, so one helper serves both masters and
// plain ports.
void Open8N1(SerialPort &port) {
  port.Open(ISerialPort::BR_9600, ISerialPort::CS_8, ISerialPort::PAR_NONE, ISerialPort::SB_1,
            ISerialPort::FC_NONE);
}

// Descriptors of this process open on the path.
int OpenDescriptorsOn(const std::string &path) {
  int count = 0;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
    // With an error code an entry that cannot be read gives an empty path and is not counted,
    // where the other overload would throw.
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == path)
      ++count;
  }
  return count;
}

std::string Text(const ByteArray &bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class PseudoTerminalMasterTest : public TempDirTest {
protected:
  // The base class is built first, so tmp exists when this is set. Nothing is created at the path
  // yet.
  std::string link = tmp.File("instrument");
};

} // namespace

TEST_F(PseudoTerminalMasterTest, PublishesTheSlaveAndTalksThroughIt) {
  Brinewright::Testing::RecordingLogger logger;
  PseudoTerminalMaster master(link, logger, true);
  Open8N1(master);
  ASSERT_TRUE(fs::is_symlink(link));
  const std::string slave = fs::read_symlink(link);
  EXPECT_EQ(slave, master.GetSlaveName());
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
  EXPECT_TRUE(logger.Contains(Logger::LT_INFO, "openpty() for well-known name '" + link +
                                                   "' returned slave tty '" + slave + "'"));

  EXPECT_TRUE(master.IsPseudoTerminal());
  // The name is that of the multiplexer the master was opened through, while GetSlaveName gives
  // the other end.
  EXPECT_EQ(master.GetTTYName(), "/dev/ptmx");
  master.SetRts(false);
  // CTS reads as true even though RTS was just cleared: the two are not tied together on a
  // pseudo-terminal.
  EXPECT_TRUE(master.GetCts());

  PtyInstrument client(link);
  master.Write(std::string("$GPGGA,1\r\n"));
  EXPECT_TRUE(client.Expect("$GPGGA,1\r\n"));
  client.Send("ping");
  ByteArray data;
  EXPECT_TRUE(master.ReadWithTimeout(data, 4, boost::posix_time::seconds(5), nullptr, false));
  EXPECT_EQ(Text(data), "ping");
}

TEST_F(PseudoTerminalMasterTest, ReadsOnTheMasterKeepTheirTimeLimits) {
  PseudoTerminalMaster master(link, true);
  Open8N1(master);
  ByteArray data;
  // The master ignores VMIN and VTIME; these must still come back on a silent line.
  EXPECT_FALSE(master.ReadImmediate(data, 10, nullptr));
  EXPECT_FALSE(master.ReadWithTimeout(data, 10, millisec(100), nullptr, false));

  PtyInstrument client(link);
  client.Send("abc");
  // Three bytes satisfy the lower count, so the read succeeds without waiting for ten.
  EXPECT_TRUE(master.ReadFixedCount(data, 3, 10, nullptr));
  EXPECT_EQ(Text(data), "abc");
  client.Send("12345");
  // Five of ten bytes arrive, then 50 ms of silence end the read. False means the count was not
  // reached, yet the bytes are delivered, and they replace the earlier "abc".
  EXPECT_FALSE(master.ReadWithIntervalTimer(data, 10, millisec(50), nullptr, false));
  EXPECT_EQ(Text(data), "12345");
}

TEST_F(PseudoTerminalMasterTest, CloseThenOpenRepointsTheLink) {
  PseudoTerminalMaster master(link, true);
  Open8N1(master);
  const std::string first = fs::read_symlink(link);
  // Held open, so the next pair cannot reuse its number.
  PtyInstrument oldClient(link);
  master.Close(true);
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays after close";
  Open8N1(master);
  const std::string second = fs::read_symlink(link);
  EXPECT_NE(first, second);
  EXPECT_EQ(second, master.GetSlaveName());

  // A link left by an earlier run is replaced.
  PseudoTerminalMaster another(link, true);
  // The first master is still open, so the link follows whichever master opened last.
  Open8N1(another);
  EXPECT_EQ(fs::read_symlink(link).string(), another.GetSlaveName());
}

TEST_F(PseudoTerminalMasterTest, ARegularFileInPlaceIsRefusedAndKept) {
  tmp.Write("instrument", "precious");
  Brinewright::Testing::RecordingLogger logger;
  PseudoTerminalMaster master(link, logger, true);
  // Caught by hand rather than with EXPECT_THROW, as both the errno and the message are examined.
  try {
    Open8N1(master);
    FAIL() << "opened over a regular file";
  } catch (const ISerialPort::SystemError &e) {
    EXPECT_EQ(e.GetErrno(), EACCES);
    EXPECT_NE(std::string(e.what()).find("Open() -- open failed for port " + link + ": errno=13"),
              std::string::npos)
        << e.what();
  }
  EXPECT_FALSE(master.IsOpen());
  // The refusal must leave the user's file as it was, content included.
  EXPECT_EQ(ReadFile(link), "precious");
  EXPECT_TRUE(logger.Contains(Logger::LT_ERROR,
                              "Well-known name " + link +
                                  " refers to a filesystem entry that is not a symbolic link, so "
                                  "PseudoTerminalMaster will not remove it"));
  EXPECT_EQ(OpenDescriptorsOn(master.GetSlaveName()), 0) << "a failed open leaked the slave";
}

TEST_F(PseudoTerminalMasterTest, SlaveIsNotWorldWritable) {
  const struct {
    mode_t requested, expected;
  } cases[] = {{PseudoTerminalMaster::DefaultSlaveMode, 0660}, {0600, 0600}};
  for (const auto &c : cases) {
    PseudoTerminalMaster master(link, true, c.requested);
    Open8N1(master);
    struct stat status = {};
    ASSERT_EQ(::stat(master.GetSlaveName().c_str(), &status), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions to compare.
    EXPECT_EQ(status.st_mode & 0777, c.expected);
  }
}

TEST_F(PseudoTerminalMasterTest, KeepSlaveOpenDecidesWhoHoldsTheSlave) {
  for (const bool keep : {true, false}) {
    PseudoTerminalMaster master(link, keep);
    Open8N1(master);
    const std::string slave = master.GetSlaveName();
    // A kept slave shows as exactly one descriptor in this process; otherwise there is none until
    // a client opens it. Close must release it in both cases.
    EXPECT_EQ(OpenDescriptorsOn(slave), keep ? 1 : 0) << keep;
    master.Close(false);
    EXPECT_EQ(OpenDescriptorsOn(slave), 0) << keep;
  }
}

TEST_F(PseudoTerminalMasterTest, AnEmptyNameOpensWithoutALink) {
  PseudoTerminalMaster master("", true);
  Open8N1(master);
  EXPECT_TRUE(master.IsOpen());
  EXPECT_EQ(master.GetSlaveName().rfind("/dev/pts/", 0), 0u);
  // The fixture's link path was only computed, so an empty directory proves that no link was made.
  EXPECT_TRUE(fs::is_empty(tmp.Path()));
}

// Every master opens the one multiplexer device, which no master may take for itself: two
// pairs open side by side. The slave of each is a line like any other, for one port alone.
TEST_F(PseudoTerminalMasterTest, TwoMastersOpenSideBySideAndEachSlaveTakesOnePort) {
  // Neither master keeps its slave open, so the reader below is the first port on it.
  PseudoTerminalMaster first(link, false), second(tmp.File("other"), false);
  Open8N1(first);
  Open8N1(second);
  EXPECT_TRUE(second.IsOpen());
  SerialPort reader(link), another(link);
  Open8N1(reader);
  // The claim holds even between two ports of one process.
  EXPECT_THROW(Open8N1(another), ISerialPort::LineHeld);
}
