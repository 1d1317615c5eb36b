#include "IPCConnect.h"

#include "MonitorOperations.h"
#include "RecordingLogger.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoTesting/Wait.h"

#include <atomic>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <typeinfo>
#include <unistd.h>
#include <vector>

namespace Brinewright {
namespace PelmMonitor {
namespace {

using TarvoFramework::Logger;

// Tests run in parallel: each endpoint gets an ID of its own.
std::string UniqueID() {
  static std::atomic<int> counter{0};
  return "PelmMonitorTest-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void AnswerWithRequestSize(IPCConnect &, const std::string &request, std::string &response) {
  response = std::to_string(request.size()) + ":" + request.substr(0, 8);
}

// A raw client socket connected to the server of the ID, or -1.
int ConnectRaw(const std::string &id) {
  sockaddr_un address;
  unsigned length = 0;
  IPCConnect::MakeAddress(id, address, length);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd != -1 && ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == -1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class IPCConnectTest : public ::testing::Test {
protected:
  boost::shared_ptr<RecordingLogger> logger = boost::make_shared<RecordingLogger>();
  IPCConnect server{UniqueID(), logger, 300};
};

TEST_F(IPCConnectTest, MonitorAnswersEveryRequestWithNone) {
  const TarvoFramework::SignalConnection connection =
      server.StartServer([this](IPCConnect &, const std::string &request, std::string &response) {
        AnswerIPCRequest(logger, request, response);
      });
  IPCConnect client(server.GetIPCID());
  EXPECT_EQ(client.CallServer("dumpstate"), "none");
  EXPECT_EQ(client.CallServer("restart Magnetometer"), "none");
  EXPECT_TRUE(logger->Contains(Logger::LT_INFO, "OnIPCRequest dumpstate ===== START"));
  EXPECT_TRUE(
      logger->Contains(Logger::LT_INFO, "OnIPCRequest restart Magnetometer: none ===== DONE"));
}

TEST_F(IPCConnectTest, LongRequestIsCutTo4096Bytes) {
  const auto connection = server.StartServer(&AnswerWithRequestSize);
  const std::string request(5000, 'r');
  EXPECT_EQ(IPCConnect(server.GetIPCID()).CallServer(request), "4096:rrrrrrrr");
}

TEST_F(IPCConnectTest, HandlersShareTheResponseAndThrowsAreAnswered) {
  struct Case {
    const char *name;
    std::function<void(std::string &)> second;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"second handler sees the first's text", [](std::string &response) { response += "+second"; },
       "first+second"},
      {"throw after writing", [](std::string &) { throw std::runtime_error("broken"); },
       "first\n\nRemote instance caught " +
           std::string(TarvoFramework::RunTimeTypeName(typeid(std::runtime_error))) + ": broken"},
      {"throw of something else", [](std::string &) { throw 42; },
       "first\n\nRemote instance caught generic exception"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IPCConnect endpoint(UniqueID());
    const auto first = endpoint.StartServer(
        [](IPCConnect &, const std::string &, std::string &response) { response = "first"; });
    // Each start connects one handler; the first stays connected while its handle is held.
    endpoint.StopServer();
    const auto again = endpoint.StartServer(
        [&c](IPCConnect &, const std::string &, std::string &response) { c.second(response); });
    EXPECT_EQ(IPCConnect(endpoint.GetIPCID()).CallServer("x"), c.answer);
  }

  IPCConnect endpoint(UniqueID());
  const auto only = endpoint.StartServer([](IPCConnect &, const std::string &, std::string &) {
    throw std::invalid_argument("at once");
  });
  EXPECT_EQ(IPCConnect(endpoint.GetIPCID()).CallServer("x"),
            "Remote instance caught " +
                std::string(TarvoFramework::RunTimeTypeName(typeid(std::invalid_argument))) +
                ": at once");
}

TEST_F(IPCConnectTest, StartStopAndRestart) {
  auto connection = server.StartServer(&AnswerWithRequestSize);
  try {
    server.StartServer(&AnswerWithRequestSize);
    FAIL() << "started twice";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "IPCConnect::StartServer: the listener thread has already been started");
  }

  IPCConnect rival(server.GetIPCID());
  try {
    rival.StartServer(&AnswerWithRequestSize);
    FAIL() << "a second server bound the same ID";
  } catch (const IPCConnect::SystemError &e) {
    EXPECT_EQ(e.errorNumber, EADDRINUSE);
    EXPECT_EQ(std::string(e.what()), "IPCConnect::StartServer: bind() failed (error #" +
                                         std::to_string(EADDRINUSE) + ": " +
                                         IPCConnect::SystemError::describe(EADDRINUSE) + ")");
  }

  server.StopServer();
  server.StopServer(); // harmless
  try {
    IPCConnect(server.GetIPCID()).CallServer("x");
    FAIL() << "reached a stopped server";
  } catch (const IPCConnect::SystemError &e) {
    EXPECT_EQ(e.errorNumber, ECONNREFUSED);
    EXPECT_EQ(std::string(e.what()).rfind("IPCConnect::CallServer: connect failed (error #", 0),
              0u);
  }
  connection = server.StartServer(&AnswerWithRequestSize);
  EXPECT_EQ(IPCConnect(server.GetIPCID()).CallServer("again"), "5:again");
}

TEST_F(IPCConnectTest, AServerStuckInItsHandlerDoesNotHoldTheClient) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const TarvoFramework::SignalConnection connection =
      server.StartServer([released](IPCConnect &, const std::string &, std::string &response) {
        released.wait();
        response = "late";
      });
  try {
    IPCConnect(server.GetIPCID(), nullptr, 300, 200).CallServer("x");
    FAIL() << "the call outlived its time-out";
  } catch (const IPCConnect::SystemError &e) {
    EXPECT_EQ(e.errorNumber, EAGAIN);
    EXPECT_EQ(std::string(e.what()).rfind(
                  "IPCConnect::CallServer: the server did not answer within 200 ms", 0),
              0u);
  }
  release.set_value();
  server.StopServer();
}

// A frozen monitor: its socket listens, the kernel queues the connection, and nobody ever
// accepts it. Both with room in its queue and with the queue full, the call ends at its bound.
TEST(IPCConnectFrozenServerTest, ACallToAListenerThatNeverAnswersEndsAtItsBound) {
  for (const bool queueFull : {false, true}) {
    SCOPED_TRACE(queueFull ? "queue full" : "room in the queue");
    const std::string id = UniqueID();
    sockaddr_un address;
    unsigned length = 0;
    IPCConnect::MakeAddress(id, address, length);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> queued;
    while (queueFull) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == -1) {
        ASSERT_EQ(errno, EAGAIN);
        ::close(fd);
        break;
      }
      queued.push_back(fd);
    }
    auto call = std::async(std::launch::async,
                           [&] { return IPCConnect(id, nullptr, 300, 200).CallServer("x"); });
    ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the call has no bound";
    try {
      call.get();
      ADD_FAILURE() << "answered by nobody";
    } catch (const IPCConnect::SystemError &e) {
      EXPECT_EQ(e.errorNumber, EAGAIN) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(queueFull
                                                ? "IPCConnect::CallServer: connect failed"
                                                : "IPCConnect::CallServer: the server did not "
                                                  "answer within 200 ms",
                                            0),
                0u)
          << e.what();
    }
    for (const int fd : queued)
      ::close(fd);
    ::close(listener);
  }
}

TEST_F(IPCConnectTest, EmptyRequestIsRefused) {
  try {
    server.CallServer("");
    FAIL() << "sent an empty request";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "IPCConnect::CallServer: the request is empty");
  }
}

// Neither a client that leaves without a word nor one that stays silent holds up the next.
TEST_F(IPCConnectTest, SilentClientsAreDropped) {
  const auto connection = server.StartServer(&AnswerWithRequestSize);
  const int leaving = ConnectRaw(server.GetIPCID());
  ASSERT_NE(leaving, -1);
  ::close(leaving);
  const int silent = ConnectRaw(server.GetIPCID());
  ASSERT_NE(silent, -1);

  auto answer = std::async(std::launch::async,
                           [this] { return IPCConnect(server.GetIPCID()).CallServer("next"); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(answer.get(), "4:next");

  char byte;
  EXPECT_EQ(::read(silent, &byte, 1), 0); // closed without an answer
  ::close(silent);
  EXPECT_TRUE(logger->Contains(Logger::LT_WARNING, "sent no request within 300 ms"));
}

// Writing the answer to a client that has gone must not raise SIGPIPE in the server.
TEST_F(IPCConnectTest, ClientLeavingBeforeItsAnswerDoesNotHurtTheServer) {
  std::promise<void> clientGone;
  const std::shared_future<void> gone = clientGone.get_future().share();
  const auto connection =
      server.StartServer([gone](IPCConnect &, const std::string &request, std::string &response) {
        if (request == "wait")
          gone.wait();
        response = "answer to " + request;
      });
  const int leaving = ConnectRaw(server.GetIPCID());
  ASSERT_NE(leaving, -1);
  ASSERT_EQ(::send(leaving, "wait", 4, MSG_NOSIGNAL), 4);
  ::close(leaving);
  clientGone.set_value();
  EXPECT_EQ(IPCConnect(server.GetIPCID()).CallServer("next"), "answer to next");
}

// Waits until the peer has read everything this socket sent, so that the next send cannot
// join it in one read.
void WaitUntilRead(int fd) {
  EXPECT_TRUE(Testing::WaitUntil([fd] {
    int unread = -1;
    return ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0;
  }));
}

// One connection carries one message, however many pieces its writer cuts it into.
TEST_F(IPCConnectTest, RequestsAndAnswersWrittenInPiecesArriveWhole) {
  const auto connection = server.StartServer(&AnswerWithRequestSize);
  const int client = ConnectRaw(server.GetIPCID());
  ASSERT_NE(client, -1);
  ASSERT_EQ(::send(client, "dump", 4, MSG_NOSIGNAL), 4);
  WaitUntilRead(client);
  ASSERT_EQ(::send(client, "state", 5, MSG_NOSIGNAL), 5);
  ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
  char answer[64];
  const ssize_t count = ::read(client, answer, sizeof answer);
  ::close(client);
  EXPECT_EQ(std::string(answer, static_cast<std::size_t>(std::max<ssize_t>(count, 0))),
            "9:dumpstat");

  // A server of our own that answers in two pieces.
  const std::string id = UniqueID();
  sockaddr_un address;
  unsigned length = 0;
  IPCConnect::MakeAddress(id, address, length);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address), length), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  auto reply = std::async(std::launch::async, [&id] { return IPCConnect(id).CallServer("x"); });
  const int peer = ::accept(listening, nullptr, nullptr);
  ASSERT_NE(peer, -1);
  char request;
  ASSERT_EQ(::read(peer, &request, 1), 1);
  ASSERT_EQ(::send(peer, "no", 2, MSG_NOSIGNAL), 2);
  WaitUntilRead(peer);
  ASSERT_EQ(::send(peer, "ne", 2, MSG_NOSIGNAL), 2);
  ::close(peer);
  ::close(listening);
  EXPECT_EQ(reply.get(), "none");
}

TEST_F(IPCConnectTest, OtherUsersAreRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run a client under another user id";
  const auto connection = server.StartServer(&AnswerWithRequestSize);
  sockaddr_un address;
  unsigned length = 0;
  IPCConnect::MakeAddress(server.GetIPCID(), address, length);

  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls: the test process has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd == -1 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) != 0)
      ::_exit(4);
    // The server may already have closed the refused connection.
    if (::send(fd, "hello", 5, MSG_NOSIGNAL) != 5)
      ::_exit(0);
    ::shutdown(fd, SHUT_WR);
    char answer[16];
    const ssize_t count = ::read(fd, answer, sizeof answer);
    ::_exit(count > 0 ? 1 : 0);
  }
  ASSERT_NE(child, -1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 3-4: the client failed";
  EXPECT_TRUE(logger->Contains(Logger::LT_WARNING, "refused a connection from user id 65534"));
  EXPECT_EQ(IPCConnect(server.GetIPCID()).CallServer("mine"), "4:mine");
}

TEST(IPCConnectAddressTest, LongIDsAreCut) {
  const std::string id(200, 'i');
  sockaddr_un address;
  unsigned length = 0;
  IPCConnect::MakeAddress(id, address, length);
  EXPECT_EQ(address.sun_family, AF_UNIX);
  EXPECT_EQ(address.sun_path[0], '\0');
  EXPECT_EQ(length, 110u);
  EXPECT_EQ(std::string(address.sun_path + 1, 107), id.substr(0, 107));

  IPCConnect::MakeAddress("PelmMonitor", address, length);
  EXPECT_EQ(length, 3u + 11u);
  EXPECT_EQ(std::string(address.sun_path + 1, 11), "PelmMonitor");
  EXPECT_EQ(address.sun_path[12], '\0');
}

} // namespace
} // namespace PelmMonitor
} // namespace Brinewright
