#include "TarvoTesting/MemorySerialPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <utility>

using boost::posix_time::milliseconds;
using boost::posix_time::seconds;
using Brinewright::TarvoFramework::ISerialPort;

namespace {

TEST(MemorySerialPortTest, ReadsEndAtTheTerminatorOrTheCountAndKeepTheRest) {
  Brinewright::Testing::MemorySerialPort port;
  std::string text;
  port.Feed("one\rtwo\rthree");
  EXPECT_TRUE(port.ReadWithTimeout(text, 100, seconds(5), "\r", false));
  EXPECT_EQ(text, "one\r");
  EXPECT_TRUE(port.ReadImmediate(text, 2, nullptr));
  EXPECT_EQ(text, "tw");
  port.Unread('w');
  EXPECT_TRUE(port.ReadFixedCount(text, 2, 10, "\r"));
  EXPECT_EQ(text, "wo\r");
  EXPECT_TRUE(port.ReadImmediate(text, 100, nullptr));
  EXPECT_EQ(text, "three");
  // A silent line: the time-out, as the caller asked for it.
  EXPECT_FALSE(port.ReadWithTimeout(text, 100, milliseconds(10), "\r", false));
  EXPECT_THROW(port.ReadWithTimeout(text, 100, milliseconds(10), "\r", true),
               ISerialPort::ReadTimeout);
}

TEST(MemorySerialPortTest, AWaitingReadTakesWhatIsFedLaterAndTheAnswersToWrites) {
  Brinewright::Testing::MemorySerialPort port;
  port.Respond([](const std::string &written) {
    return written == "ver\r" ? std::string("1.2\r") : std::string();
  });
  auto reply = std::async(std::launch::async, [&] {
    std::string text;
    port.ReadWithIntervalTimer(text, 100, seconds(30), "\r", false);
    return text;
  });
  EXPECT_EQ(port.Write(std::string("ver\r")), 4);
  EXPECT_EQ(reply.get(), "1.2\r");
  EXPECT_TRUE(port.WaitForWritten("ver"));
  EXPECT_EQ(port.TakeWritten(), "ver\r");
  EXPECT_EQ(port.Written(), "");
}

// A port with no descriptor of its own waits for its line or a wake with the interface's
// default: in steps, looking at the wake between them.
TEST(MemorySerialPortTest, AWaitWithoutTimeEndsAtTheWakeOrAtBytes) {
  Brinewright::Testing::MemorySerialPort port;
  const Brinewright::TarvoFramework::WakeDescriptor wake;
  const auto wait = [&] {
    return std::async(std::launch::async, [&] {
      bool woken = false;
      const bool readable = port.WaitReadableOrWoken(ISerialPort::TimeSpan_Infinite, wake, woken);
      return std::make_pair(readable, woken);
    });
  };
  auto woken = wait();
  wake.Wake();
  EXPECT_EQ(woken.get(), std::make_pair(false, true));
  wake.Clear();

  auto fed = wait();
  port.Feed("x");
  EXPECT_EQ(fed.get(), std::make_pair(true, false));
  std::string text;
  EXPECT_TRUE(port.ReadImmediate(text, 10, nullptr));
  EXPECT_EQ(text, "x");
  bool wokenFlag = true;
  EXPECT_FALSE(port.WaitReadableOrWoken(milliseconds(20), wake, wokenFlag));
  EXPECT_FALSE(wokenFlag);
}

TEST(MemorySerialPortTest, AHungUpLineFailsReadsAndWritesUntilItIsReopened) {
  Brinewright::Testing::MemorySerialPort port;
  auto blocked = std::async(std::launch::async, [&] {
    std::string text;
    try {
      port.ReadFixedCount(text, 1, 10, nullptr);
    } catch (const ISerialPort::SystemError &error) {
      return error.GetErrno();
    }
    return 0;
  });
  port.HangUp();
  EXPECT_EQ(blocked.get(), EIO);
  EXPECT_THROW(port.Write(std::string("x")), ISerialPort::SystemError);
  bool readable = true, writeable = false;
  EXPECT_TRUE(port.WaitForPortState(seconds(5), readable, writeable, false));
  EXPECT_TRUE(readable);

  port.SetReopenable(false);
  EXPECT_THROW(port.Reopen(), ISerialPort::SystemError);
  port.SetReopenable(true);
  port.Reopen();
  EXPECT_EQ(port.ReopenCount(), 1);
  port.Feed("ok");
  std::string text;
  EXPECT_TRUE(port.ReadImmediate(text, 10, nullptr));
  EXPECT_EQ(text, "ok");

  port.Close(true);
  EXPECT_THROW(port.ReadImmediate(text, 10, nullptr), ISerialPort::PortClosed);
}

} // namespace
