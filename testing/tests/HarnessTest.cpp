#include "TarvoTesting/FakeCommand.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/TcpPeer.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <netinet/in.h>
#include <omniORB4/CORBA.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using namespace Brinewright::Testing;

TEST(TempDirTest, WritesInsideAndIsRemoved) {
  std::string path;
  {
    TempDir dir;
    path = dir.Path();
    const std::string f = dir.Write("a/b.txt", "hello");
    EXPECT_EQ(ReadFile(f), "hello");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDirTest, TwoDirectoriesDiffer) {
  TempDir a, b;
  EXPECT_NE(a.Path(), b.Path());
}

class NamingFixtureTest : public NamingServiceTest {};

TEST_F(NamingFixtureTest, OrbResolvesTheNamingService) {
  ArgV args(naming->OrbArgs());
  CORBA::ORB_var orb = CORBA::ORB_init(args.argc(), args.argv());
  CORBA::Object_var obj = orb->resolve_initial_references("NameService");
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
  ASSERT_FALSE(CORBA::is_nil(root));
  CosNaming::Name name;
  name.length(1);
  name[0].id = "probe";
  name[0].kind = "";
  CosNaming::NamingContext_var ctx = root->bind_new_context(name);
  CORBA::Object_var found = root->resolve(name);
  EXPECT_FALSE(CORBA::is_nil(found));
  orb->destroy();
}

TEST(ChildProcessTest, StopEndsAProgramThatIgnoresNothing) {
  TempDir dir;
  ChildProcess p({"sleep", "100"}, dir.File("log"));
  EXPECT_TRUE(p.Running());
  p.Stop();
  EXPECT_FALSE(p.Running());
}

// Runs a shell command line with the fake first on the search path; its output and the
// exit code on a last line.
std::string RunWithPath(const std::string &searchPath, const std::string &commandLine) {
  const std::string line = "PATH='" + searchPath + "' " + commandLine + "; echo \"status $?\"";
  FILE *pipe = ::popen(line.c_str(), "r");
  std::string output;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, n);
  ::pclose(pipe);
  return output;
}

TEST(FakeCommandTest, RecordsEveryCallAndAnswersAsTold) {
  TempDir dir;
  FakeCommand hwclock(dir.Path(), "hwclock");
  EXPECT_TRUE(hwclock.Calls().empty());
  EXPECT_EQ(RunWithPath(hwclock.SearchPath(), "hwclock --systohc"), "status 0\n");

  hwclock.Answer("2026-12-17 10:00:00\n", 3);
  EXPECT_EQ(RunWithPath(hwclock.SearchPath(), "hwclock --show 'a b'"),
            "2026-12-17 10:00:00\nstatus 3\n");

  hwclock.Run("echo \"told $# $2\"; exit 4");
  EXPECT_EQ(RunWithPath(hwclock.SearchPath(), "hwclock -r x"), "told 2 x\nstatus 4\n");

  const std::vector<std::string> expected = {"--systohc", "--show a b", "-r x"};
  EXPECT_EQ(hwclock.Calls(), expected);
  EXPECT_THROW(FakeCommand(dir.Path(), "a/b"), std::invalid_argument);
}

// A client socket connected to the peer.
int Connect(const TcpPeer &peer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(peer.Port()));
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One read with a deadline; empty when the peer closed or nothing came.
std::string ReadSome(int fd) {
  pollfd ready = {fd, POLLIN, 0};
  if (::poll(&ready, 1, 10000) != 1)
    return "";
  char buffer[256];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

TEST(TcpPeerTest, KeepsWhatEachConnectionSentAndAnswersOnThePresentOne) {
  TcpPeer peer;
  EXPECT_EQ(peer.HostAddress(), "127.0.0.1:" + std::to_string(peer.Port()));
  EXPECT_THROW(peer.Send("nobody"), std::logic_error);

  const int first = Connect(peer);
  ASSERT_NE(first, -1);
  ASSERT_EQ(::send(first, "hello ", 6, 0), 6);
  ASSERT_EQ(::send(first, "shore", 5, 0), 5);
  ASSERT_TRUE(WaitUntil([&] { return peer.ReceivedText() == "hello shore"; }));
  peer.Send("ack");
  EXPECT_EQ(ReadSome(first), "ack");

  // A dropped client sees the end; the next one is a new connection.
  peer.Hangup();
  EXPECT_EQ(ReadSome(first), "");
  ::close(first);
  const int second = Connect(peer);
  ASSERT_NE(second, -1);
  ASSERT_EQ(::send(second, "again", 5, 0), 5);
  ASSERT_TRUE(
      WaitUntil([&] { return peer.ConnectionCount() == 2 && peer.Received()[1] == "again"; }));
  EXPECT_EQ(peer.Received()[0], "hello shore");

  // A client that hangs up leaves the peer unconnected.
  ::close(second);
  EXPECT_TRUE(WaitUntil([&] { return !peer.Connected(); }));
}

// Guards put back exactly what was there: a value, or no variable at all.
TEST(ScopedTest, EnvironmentAndDirectoryComeBack) {
  ::unsetenv("TARVO_HARNESS_PROBE");
  {
    const ScopedEnv set("TARVO_HARNESS_PROBE", "one");
    EXPECT_STREQ(std::getenv("TARVO_HARNESS_PROBE"), "one");
    {
      const ScopedEnv cleared("TARVO_HARNESS_PROBE", std::nullopt);
      EXPECT_EQ(std::getenv("TARVO_HARNESS_PROBE"), nullptr);
    }
    EXPECT_STREQ(std::getenv("TARVO_HARNESS_PROBE"), "one");
  }
  EXPECT_EQ(std::getenv("TARVO_HARNESS_PROBE"), nullptr);

  const std::filesystem::path before = std::filesystem::current_path();
  TempDir dir;
  {
    const ScopedWorkingDirectory here(dir.Path());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.Path()));
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_EQ(ThrownText<std::runtime_error>([&] {
              ScopedWorkingDirectory(dir.File("none"));
            }).rfind("ScopedWorkingDirectory: cannot enter " + dir.File("none"), 0),
            0u);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(ScopedTest, TimeZoneReachesTheCLibraryBothWays) {
  const ScopedTZ outer("UTC0");
  {
    const ScopedTZ inner("XXX-5");
    EXPECT_EQ(::timezone, -5 * 3600);
  }
  EXPECT_EQ(::timezone, 0);
}

TEST(ThrownTextTest, MessageOrNothing) {
  EXPECT_EQ(ThrownText([] { throw std::invalid_argument("bad"); }), "bad");
  EXPECT_EQ(ThrownText([] {}), "(nothing thrown)");
  EXPECT_THROW(ThrownText<std::invalid_argument>([] { throw std::runtime_error("other"); }),
               std::runtime_error);
}
