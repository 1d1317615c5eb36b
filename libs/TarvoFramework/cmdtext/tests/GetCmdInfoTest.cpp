#include "TarvoFramework/cmdtext/GetCmdInfo.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;

TEST(GetCmdInfoTest, OwnName) {
  // The kernel keeps at most 15 characters of the name.
  const std::string expected = std::string(program_invocation_short_name).substr(0, 15);
  EXPECT_EQ(expected, GetCmdInfo::GetCmdName(true));
  EXPECT_EQ(expected, GetCmdInfo::GetCmdName(false));
  EXPECT_EQ(expected, GetCmdInfo::GetCmdName(static_cast<int>(getpid()), true));
}

class GetCmdInfoChildTest : public Brinewright::Testing::TempDirTest {};

TEST_F(GetCmdInfoChildTest, OtherProcessByIntAndText) {
  Brinewright::Testing::ChildProcess child({"sleep", "30"}, tmp.File("sleep.log"));
  ASSERT_TRUE(Brinewright::Testing::WaitUntil(
      [&] { return GetCmdInfo::GetCmdName(static_cast<int>(child.Pid()), false) == "sleep"; }));
  EXPECT_EQ("sleep", GetCmdInfo::GetCmdName(std::to_string(child.Pid()), true));
  EXPECT_EQ(GetCmdInfo::GetCmdName(1, false), GetCmdInfo::GetCmdName(std::string("1"), false));
}

TEST(GetCmdInfoTest, UnknownProcess) {
  EXPECT_EQ("unknown", GetCmdInfo::GetCmdName(999999, false));
  EXPECT_EQ("unknown", GetCmdInfo::GetCmdName(std::string("no-such-pid"), false));
  try {
    GetCmdInfo::GetCmdName(999999, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("Failed to open /proc/999999/comm", e.what());
  }
}
