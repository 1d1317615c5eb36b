/*
 * Exercises DomainSocket as server and client over Linux's abstract socket names. EchoServer's
 * slot reads a request to its end, records it and answers, while Ask plays the client. Neither
 * message carries a length: each side ends its own by shutting down its writing, and the other
 * reads until then. The remaining tests check the errors, their texts and the state a failed call
 * leaves behind.
 */
#include "TarvoFramework/process/DomainSocket.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::WaitUntil;

namespace {

// A name no other test process uses.
std::string UniqueName(const std::string &what) {
  // The pid keeps parallel test processes apart and the counter keeps names within one process
  // apart, as in "tarvo-test-4242-0-echo".
  static std::atomic<int> counter{0};
  return "tarvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + what;
}

// Reads until the peer has shut down its writing.
std::string ReadToEnd(DomainSocket &socket) {
  std::string all, part;
  do {
    // An empty part means the end, so the loop has to read before it can test. If the peer never
    // shut down its writing, this would not return.
    socket.Read(part);
    all += part;
  } while (!part.empty());
  return all;
}

// A server that answers each request with "answer:" and the request, and keeps what it saw.
class EchoServer {
public:
  explicit EchoServer(const std::string &name) : server(name, 16) {
    connection = server.Subscribe([this](DomainSocket &, boost::shared_ptr<DomainSocket> peer) {
      const std::string request = ReadToEnd(*peer);
      {
        // Recorded before the answer is written, so a client that has its answer finds its request
        // in Requests() without waiting. The inner block frees the lock before the write, which
        // may take time.
        std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(request);
      }
      peer->Write("answer:" + request, true);
    });
  }
  // The listener thread may still be in the slot: it must end before what the slot uses goes.
  ~EchoServer() { server.StopServer(); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> guard(mutex);
    return requests;
  }

private:
  // Declared before the server, so they are destroyed after it: the slot uses both.
  std::mutex mutex;
  std::vector<std::string> requests;

public:
  DomainSocket server;

private:
  SignalConnection connection;
};

// Shutting down writing closes one direction only, so the answer can still be read. A server that
// closes the connection unanswered gives an empty result.
std::string Ask(const std::string &name, const std::string &request) {
  DomainSocket client(name, 4);
  client.ConnectToServer();
  client.Write(request, true);
  return ReadToEnd(client);
}

TEST(DomainSocketTest, RequestAndAnswerWithShutdownAfter) {
  const std::string name = UniqueName("echo");
  EchoServer echo(name);
  echo.server.StartServer(false, 5);
  EXPECT_NE(-1, echo.server.GetFileDescriptor());
  // The request has 30 bytes and the answer 37, more than the 16 and 4 the two sockets are built
  // with, so ReadToEnd has parts to join.
  EXPECT_EQ("answer:a longer request than one read", Ask(name, "a longer request than one read"));
  EXPECT_EQ("answer:", Ask(name, "")); // length 0 still shuts down writing
  EXPECT_EQ((std::vector<std::string>{"a longer request than one read", ""}), echo.Requests());
}

TEST(DomainSocketTest, SecondStartIsRefusedAndTheFirstServerRuns) {
  const std::string name = UniqueName("twice");
  EchoServer echo(name);
  echo.server.StartServer(false, 3);
  try {
    echo.server.StartServer(false, 3);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("DomainSocket::StartServer: the listener thread has already been started",
                 e.what());
  }
  EXPECT_EQ("answer:x", Ask(name, "x"));
}

// Each round binds the same name again, so StopServer must release it; otherwise the next start
// would fail with EADDRINUSE.
TEST(DomainSocketTest, StopAndRestart) {
  const std::string name = UniqueName("restart");
  EchoServer echo(name);
  for (int round = 0; round < 3; ++round) {
    echo.server.StartServer(false, 3);
    EXPECT_EQ("answer:" + std::to_string(round), Ask(name, std::to_string(round)));
    echo.server.StopServer();
    EXPECT_EQ(-1, echo.server.GetFileDescriptor());
    DomainSocket client(name, 4);
    // With nobody listening the connect fails, and the client must not keep the descriptor it
    // opened for the attempt.
    EXPECT_THROW(client.ConnectToServer(), DomainSocket::SystemError);
    EXPECT_EQ(-1, client.GetFileDescriptor());
  }
  echo.server.StopServer(); // stopped already: nothing to do
}

// sun_path has 108 bytes and an abstract name starts after a zero byte, which leaves 107. The two
// names differ from byte 108 on, so they are the same address and the client reaches the server.
TEST(DomainSocketTest, NamesAreCutAfter107Bytes) {
  const std::string common = UniqueName("") + std::string(120, 'n');
  EchoServer echo(common.substr(0, 107) + "-server");
  echo.server.StartServer(false, 3);
  EXPECT_EQ("answer:same", Ask(common.substr(0, 107) + "-client", "same"));

  sockaddr_un address;
  socklen_t length;
  DomainSocket::MakeAddress("", address, length);
  // Two bytes of address family, the zero byte and the name: 3 for an empty name, 2 + 1 + 3 = 6
  // for "abc". The length has to be exact, as an abstract name is not ended by a zero.
  EXPECT_EQ(3u, length);
  DomainSocket::MakeAddress("abc", address, length);
  EXPECT_EQ(6u, length);
  EXPECT_EQ('\0', address.sun_path[0]);
  EXPECT_EQ(0, std::memcmp(address.sun_path + 1, "abc", 3));
}

TEST(DomainSocketTest, ListenForConnectionWithoutPeers) {
  DomainSocket closed(UniqueName("closed"), 8);
  try {
    closed.ListenForConnection(0);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("DomainSocket::ListenForConnection: the socket is not open", e.what());
  }
  DomainSocket server(UniqueName("idle"), 8);
  server.StartServer(false, 3);
  // No peer is waiting, which is a false result and not an error, unlike the closed socket above.
  EXPECT_FALSE(server.ListenForConnection(0));
}

TEST(DomainSocketTest, FailuresNameTheOperation) {
  DomainSocket client(UniqueName("nobody"), 8);
  try {
    client.ConnectToServer();
    FAIL() << "no exception";
  } catch (const DomainSocket::SystemError &e) {
    EXPECT_EQ(ECONNREFUSED, e.Error());
    EXPECT_EQ("DomainSocket::ConnectToServer: connect failed (error #" +
                  std::to_string(ECONNREFUSED) + ": " +
                  DomainSocket::SystemError::describe(ECONNREFUSED) + ")",
              e.what());
  }
  try {
    // The failed connect has left the socket closed, so later calls on it are refused by state.
    client.ShutdownWrites();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("DomainSocket::ShutdownWrites: the socket is closed", e.what());
  }
  try {
    // The socket is closed here too, yet the null pointer is what gets reported: the argument is
    // checked first.
    client.Write(nullptr, 1, false);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ("DomainSocket::Write: nil pointer", e.what());
  }

  const std::string name = UniqueName("taken");
  EchoServer echo(name);
  echo.server.StartServer(false, 3);
  // A second socket on a name in use: bind fails, and the descriptor opened for it must be given
  // up.
  DomainSocket second(name, 8);
  try {
    second.StartServer(false, 3);
    FAIL() << "no exception";
  } catch (const DomainSocket::SystemError &e) {
    EXPECT_EQ(EADDRINUSE, e.Error());
    EXPECT_EQ(0u, std::string(e.what()).find("DomainSocket::StartServer: bind() failed (error #"));
  }
  EXPECT_EQ(-1, second.GetFileDescriptor());

  DomainSocket connected(name, 8);
  connected.ConnectToServer();
  try {
    connected.ConnectToServer();
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ("DomainSocket::ConnectToServer: socket is open", e.what());
  }
}

// The abstract namespace has no file permissions: the server itself turns away a peer of
// another user id.
TEST(DomainSocketTest, ConnectionFromAnotherUserIsRefused) {
  // Only root may switch to another user id, so other users skip the test.
  if (::geteuid() != 0)
    GTEST_SKIP() << "changing the user id needs root";
  const std::string name = UniqueName("peer");
  EchoServer echo(name);
  echo.server.StartServer(false, 3);

  // The child gets a copy of this thread alone. The listener thread stays in the parent, and that
  // is where the child's connection arrives.
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  // The group id changes first, since setgid is no longer permitted once root is given up. The
  // child leaves through _exit, so it neither runs the destructor of its copied EchoServer nor
  // goes on with the tests.
  if (child == 0) {
    // Exit status 0: refused; 1: answered; 2: could not become another user.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    // A refusal can show as a connection closed without an answer or as an exception, depending on
    // when the server closes it. Both count as refused.
    try {
      ::_exit(Ask(name, "intruder").empty() ? 0 : 1);
    } catch (const std::exception &) {
      ::_exit(0);
    }
  }
  int status = -1;
  // Polling with WNOHANG puts a limit on the wait, in case the child hangs.
  ASSERT_TRUE(WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  EXPECT_EQ("answer:friend", Ask(name, "friend"));
  // The refused request never reached the slot, and the server still serves its own user after the
  // refusal.
  EXPECT_EQ(std::vector<std::string>{"friend"}, echo.Requests());
}

} // namespace
