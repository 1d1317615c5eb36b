#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoTesting/ChildProcess.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/StartBarrier.h"
#include "TarvoTesting/StoppedProcess.h"
#include "TarvoTesting/ThrownText.h"
#include "TarvoTesting/Wait.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Brinewright;
using namespace Brinewright::TarvoFramework;
using namespace Brinewright::Testing;

namespace {

// A minimal servant for in-process tests.
class PingProgram {
public:
  CORBA::Double Ping() { return 42.0; }
};
typedef POA_Brinewright::Tarvo::IPingable_tie<PingProgram> PingServant;

// A servant whose first Ping is held until the test releases it; later ones answer at once.
// A Ping may also deactivate the servant from inside the request.
class HeldPingProgram {
public:
  CORBA::Double Ping() {
    if (deactivateOnPing)
      deactivateOnPing();
    if (calls++ != 0)
      return 1.0;
    entered = true;
    {
      std::unique_lock<std::mutex> lock(mutex);
      releasedChanged.wait(lock, [&] { return released; });
    }
    finished = true;
    return 2.0;
  }
  void Release() {
    std::lock_guard<std::mutex> guard(mutex);
    released = true;
    releasedChanged.notify_all();
  }

  std::function<void()> deactivateOnPing;
  std::atomic<int> calls{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};

private:
  std::mutex mutex;
  std::condition_variable releasedChanged;
  bool released = false;
};
typedef POA_Brinewright::Tarvo::IPingable_tie<HeldPingProgram> HeldPingServant;

class BrokerTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    args = std::make_unique<ArgV>(naming->OrbArgs());
  }
  void Init(ObjectBroker &broker) {
    int argc = args->argc();
    char **argv = args->argv();
    broker.Initialize(argc, argv);
  }
  // A second, client-role view of the naming service.
  CosNaming::NamingContext_var Root(ObjectBroker &broker) {
    return broker.GetRootInstance<CosNaming::NamingContext_var, CosNaming::NamingContext>(
        "NameService");
  }
  static CosNaming::Name Name(const std::string &id, const std::string &kind = "") {
    CosNaming::Name n;
    n.length(1);
    n[0].id = id.c_str();
    n[0].kind = kind.c_str();
    return n;
  }
  std::unique_ptr<ArgV> args;
};
} // namespace

TEST_F(BrokerTest, StateChecksBeforeInitialize) {
  ObjectBroker broker(true);
  IObjectBroker::ServerSet servers;
  PingProgram program;
  PingServant servant(program);
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"GetServers", [&] { broker.GetServers(servers); }},
      {"ActivateInstance", [&] { broker.ActivateInstance(&servant); }},
      {"AdvertiseInstance", [&] { broker.AdvertizeInstance(&servant, "a", "b"); }},
      {"GetRawNamedInstance", [&] { broker.GetRawNamedInstance("a", "", true, nullptr); }},
      {"GetStringizedReference", [&] { broker.GetStringizedReference(CORBA::Object::_nil()); }},
      {"ListenForRequests", [&] { broker.ListenForRequests(); }},
      {"ORB()", [&] { broker.ORB(); }},
      {"StringVectorToAny(const StringVector&)",
       [&] { broker.StringVectorToAny(std::vector<std::string>{}); }},
      {"UnadvertiseAll", [&] { broker.UnadvertiseAll(); }},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ThrownText<IObjectBroker::NotInitialized>(c.second),
              c.first + ": ObjectBroker has not been initialized");
  // Nothing to do and no complaint.
  broker.QueueShutdown();
  broker.Shutdown(true);
  EXPECT_FALSE(broker.IsShutdownQueued());
  EXPECT_FALSE(broker.IsShutDown());
}

TEST_F(BrokerTest, InitializeTwiceAndAfterShutdown) {
  ObjectBroker broker(true);
  Init(broker);
  EXPECT_EQ(ThrownText<IObjectBroker::AlreadyInitialized>([&] { Init(broker); }),
            "Initialize: ObjectBroker was already initialized");
  broker.Shutdown(true);
  EXPECT_TRUE(broker.IsShutDown());
  EXPECT_EQ(ThrownText<IObjectBroker::ShutDown>([&] { Init(broker); }),
            "Initialize: ObjectBroker is shut down");
  IObjectBroker::ServerSet servers;
  // A shut-down broker is reported before anything else.
  EXPECT_EQ(ThrownText<IObjectBroker::ShutDown>([&] { broker.GetServers(servers); }),
            "GetServers: ObjectBroker is shut down");
  broker.UnadvertiseAll();
  broker.DeactivateAll();
}

TEST_F(BrokerTest, FailedInitializeCanBeRepeated) {
  ObjectBroker broker(true);
  // No naming service reference: the initial reference cannot be resolved.
  ArgV noNaming({});
  int argc = noNaming.argc();
  char **argv = noNaming.argv();
  EXPECT_ANY_THROW(broker.Initialize(argc, argv));
  // The ORB is process-wide: give it the naming service, then try again.
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  CORBA::Object_var ns = orb->string_to_object(naming->Corbaname().c_str());
  orb->register_initial_reference("NameService", ns.in());
  try {
    broker.Initialize(argc, argv);
  } catch (CORBA::Exception &e) {
    FAIL() << DecodeCORBAException(e);
  } catch (std::exception &e) {
    FAIL() << e.what();
  }
}

TEST_F(BrokerTest, ClientRoleRefusesServerOperations) {
  ObjectBroker broker(false);
  Init(broker);
  PingProgram program;
  PingServant servant(program);
  EXPECT_EQ(ThrownText<IObjectBroker::NotInitializedAsServer>(
                [&] { broker.AdvertizeInstance(&servant, "x", ""); }),
            "AdvertiseInstance: ObjectBroker has not been initialized as a server");
  EXPECT_EQ(ThrownText<IObjectBroker::NotInitializedAsServer>([&] { broker.ListenForRequests(); }),
            "ListenForRequests: ObjectBroker has not been initialized as a server");
}

TEST_F(BrokerTest, AdvertiseReplacesStaleBindingAndSharesOneReference) {
  ObjectBroker broker(true);
  Init(broker);
  CosNaming::NamingContext_var root = Root(broker);
  // A stale binding of an earlier run: a context under the name.
  CosNaming::NamingContext_var stale = root->bind_new_context(Name("Alpha", "beta"));

  PingProgram program;
  PingServant servant(program);
  CORBA::Object_var a = broker.AdvertizeInstance(&servant, "Alpha", "beta");
  CORBA::Object_var b = broker.AdvertizeInstance(&servant, "Second", nullptr);
  EXPECT_TRUE(a->_is_equivalent(b.in()));
  CORBA::Object_var found = root->resolve(Name("Alpha", "beta"));
  EXPECT_TRUE(found->_is_equivalent(a.in()));
  EXPECT_TRUE(broker.ValidateNamedInstance("Second", nullptr, nullptr, false));

  std::string name, kind;
  const std::string ior = broker.GetStringizedReference(a.in());
  // One reference, two names: the reference remembers the latest.
  ASSERT_TRUE(broker.GetAdvertizedInstanceNameFromStringizedName(ior.c_str(), name, kind));
  EXPECT_EQ(name, "Second");
  EXPECT_EQ(kind, "");

  broker.UnadvertiseInstance("Alpha", "beta");
  EXPECT_FALSE(broker.ValidateNamedInstance("Alpha", "beta", nullptr, false));
  // Still known by its reference until everything is unadvertised.
  EXPECT_TRUE(broker.GetAdvertizedInstanceNameFromStringizedName(ior.c_str(), name, kind));
  broker.UnadvertiseAll();
  EXPECT_FALSE(broker.GetAdvertizedInstanceNameFromStringizedName(ior.c_str(), name, kind));
  EXPECT_FALSE(broker.ValidateNamedInstance("Second", "", nullptr, false));
  // A name never advertised here is left alone.
  root->bind_new_context(Name("Other"));
  broker.UnadvertiseInstance("Other", "");
  EXPECT_TRUE(broker.ValidateNamedInstance("Other", "", nullptr, false));
  broker.Shutdown(true); // deactivates the servant before it goes away
}

TEST_F(BrokerTest, GetServersReadsEveryBatch) {
  ObjectBroker broker(false);
  Init(broker);
  CosNaming::NamingContext_var root = Root(broker);
  IObjectBroker::ServerSet servers;
  broker.GetServers(servers);
  EXPECT_TRUE(servers.empty());
  for (int i = 0; i < 60; ++i)
    root->bind_new_context(Name("ctx" + std::to_string(i), "k"));
  broker.GetServers(servers);
  EXPECT_EQ(servers.size(), 60u);
  EXPECT_TRUE(servers.count(IObjectBroker::BindingName{{"ctx59", "k"}}));
  // With a given set, only that set is searched.
  IObjectBroker::ServerSet only{IObjectBroker::BindingName{{"elsewhere", ""}}};
  EXPECT_TRUE(broker.ValidateNamedInstance("elsewhere", nullptr, &only, false));
  EXPECT_FALSE(broker.ValidateNamedInstance("ctx1", "k", &only, false));
}

TEST_F(BrokerTest, NamedLookups) {
  ObjectBroker broker(true);
  Init(broker);
  EXPECT_THROW((broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("Missing", "")),
               CosNaming::NamingContext::NotFound);
  Root(broker)->bind_new_context(Name("Ctx", "k"));
  try {
    broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("Ctx", "k");
    FAIL() << "no NarrowFailure";
  } catch (const IObjectBroker::NarrowFailure &e) {
    EXPECT_EQ(std::string(e.what()),
              std::string("Narrow failed for named instance Ctx/k ") +
                  TarvoFramework::RunTimeTypeName(typeid(Tarvo::IPingable_var)));
  }
  PingProgram program;
  PingServant servant(program);
  broker.AdvertizeInstance(&servant, "Pinger", "");
  Tarvo::IPingable_var pinger =
      broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("Pinger", nullptr);
  EXPECT_FALSE(CORBA::is_nil(pinger));

  // Serve in the background, call, then shut down: ListenForRequests returns.
  std::thread listener([&] { broker.ListenForRequests(); });
  EXPECT_EQ(pinger->Ping(), 42.0);
  int fired = 0;
  broker.shutdownSignal.connect([&](IObjectBroker &b) {
    ++fired;
    b.Shutdown(true); // nested: returns at once
  });
  broker.QueueShutdown();
  broker.QueueShutdown();
  listener.join();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(broker.IsShutDown());
}

// A request asks the server to stop, queued or at once; either way the server
// answers, unbinds its name and ends, never waiting for its own request.
class ShutdownFromRequestTest : public BrokerTest,
                                public ::testing::WithParamInterface<const char *> {};

TEST_P(ShutdownFromRequestTest, ServerAnswersAndEnds) {
  const std::string log = tmp.File("server.log");
  const std::vector<std::string> argv = ServerCommand({SERVER_PROGRAM, "Demo", "srv"}, *naming);
  ChildProcess server(argv, log);

  ObjectBroker client(false);
  Init(client);
  // The name holds a fresh context for a moment before it is rebound to the object.
  Tarvo::ICommandable_var commandable;
  ASSERT_TRUE(WaitUntil([&] {
    try {
      commandable =
          client.GetNamedInstance<Tarvo::ICommandable_var, Tarvo::ICommandable>("Demo", "srv");
      return true;
    } catch (const std::exception &) {
      return false;
    } catch (const CORBA::Exception &) {
      return false;
    }
  })) << ReadFile(log);
  CORBA::Any command;
  command <<= GetParam();
  CORBA::Any_var result;
  commandable->SendCommand(command, "", "", result.out());
  const char *text = nullptr;
  ASSERT_TRUE(result.in() >>= text);
  EXPECT_STREQ(text, "ok");

  const int status = server.Wait(10000);
  ASSERT_NE(status, -1) << ReadFile(log);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(log);
  const std::string out = ReadFile(log);
  EXPECT_EQ(out.find("shutdown-signal"), out.rfind("shutdown-signal"));
  EXPECT_NE(out.find("listen-returned"), std::string::npos);
  EXPECT_FALSE(client.ValidateNamedInstance("Demo", "srv", nullptr, false));
}

INSTANTIATE_TEST_SUITE_P(Requests, ShutdownFromRequestTest,
                         ::testing::Values("shutdown", "shutdown-now"));

// QueueShutdown from another thread racing the program's own Shutdown: one
// shutdown, one signal, and no second shutdown thread (run under TSan too).
TEST_F(BrokerTest, QueuedShutdownRacesShutdown) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> fired{0};
    {
      ObjectBroker broker(true);
      Init(broker);
      broker.shutdownSignal.connect([&](IObjectBroker &) { ++fired; });
      std::atomic<bool> go{false};
      std::thread queuer([&] {
        while (!go) {
        }
        for (int i = 0; i < 200 && !broker.IsShutDown(); ++i)
          broker.QueueShutdown();
      });
      go = true;
      broker.Shutdown(true);
      queuer.join();
    }
    EXPECT_EQ(fired, 1) << "round " << round;
  }
}

// A program stopped by its signal thread: QueueShutdown there, ListenForRequests
// returns on the main thread, which destroys the broker while the signal thread
// may still be on its way out. The shutdown thread is joined before the broker
// goes (run under TSan too).
TEST_F(BrokerTest, QueuedShutdownFromAnotherThreadEndsBeforeTheBroker) {
  for (int round = 0; round < 10; ++round) {
    std::atomic<int> fired{0};
    std::thread signalThread;
    {
      ObjectBroker broker(true);
      Init(broker);
      broker.shutdownSignal.connect([&](IObjectBroker &) { ++fired; });
      signalThread = std::thread([&] { broker.QueueShutdown(); });
      try {
        broker.ListenForRequests();
      } catch (const IObjectBroker::ShutDown &) {
        // The shutdown came before the main thread started listening.
      }
    }
    signalThread.join();
    EXPECT_EQ(fired, 1) << "round " << round;
  }
}

// A shutdown event can arrive while the program still registers: the queued shutdown waits
// for the start-up to end in ListenForRequests, so that no servant is deactivated under the
// steps still using it, and the program then ends as after any other shutdown.
TEST_F(BrokerTest, AShutdownQueuedDuringTheStartUpWaitsForListenForRequests) {
  ObjectBroker broker(true);
  Init(broker);
  std::atomic<int> fired{0};
  broker.shutdownSignal.connect([&](IObjectBroker &) { ++fired; });
  PingProgram program;
  PingServant servant(program);
  broker.AdvertizeInstance(&servant, "StartingPinger", "");
  broker.StartServing();
  Tarvo::IPingable_var pinger =
      broker.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("StartingPinger", nullptr);
  broker.QueueShutdown();
  // The rest of the start-up: remote calls that the servant answers.
  for (int call = 0; call < 20; ++call)
    ASSERT_EQ(pinger->Ping(), 42.0) << "call " << call;
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(broker.IsShutdownQueued());
  EXPECT_FALSE(broker.IsShutDown());
  broker.ListenForRequests();
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(broker.IsShutDown());
}

// The owner of a servant destroys it once DeactivateInstance returns: by then no request may
// still run in it. Requests that come meanwhile are refused.
TEST_F(BrokerTest, DeactivationWaitsForTheRequestsRunningInTheServant) {
  ObjectBroker broker(true);
  Init(broker);
  HeldPingProgram program;
  HeldPingServant servant(program);
  CORBA::Object_var reference = broker.ActivateInstance(&servant);
  std::thread listener([&] { broker.ListenForRequests(); });
  Tarvo::IPingable_var target = Tarvo::IPingable::_narrow(reference.in());
  std::thread caller([&] { EXPECT_EQ(target->Ping(), 2.0); });
  ASSERT_TRUE(WaitUntil([&] { return program.entered.load(); }, std::chrono::seconds(20)));

  std::atomic<bool> finishedWhenDeactivated{false};
  std::thread deactivator([&] {
    broker.DeactivateInstance(&servant);
    finishedWhenDeactivated = program.finished.load();
  });
  EXPECT_TRUE(WaitUntil(
      [&] {
        try {
          target->Ping();
          return false;
        } catch (const CORBA::SystemException &) {
          return true; // the deactivation has begun
        }
      },
      std::chrono::seconds(20)));
  program.Release();
  deactivator.join();
  caller.join();
  EXPECT_TRUE(finishedWhenDeactivated);

  // A request that deactivates its own servant cannot wait for itself: it goes on.
  HeldPingProgram selfStopping;
  selfStopping.calls = 1; // nothing held
  HeldPingServant selfServant(selfStopping);
  Tarvo::IPingable_var selfTarget =
      Tarvo::IPingable::_narrow(CORBA::Object_var(broker.ActivateInstance(&selfServant)).in());
  selfStopping.deactivateOnPing = [&] { broker.DeactivateInstance(&selfServant); };
  EXPECT_EQ(selfTarget->Ping(), 1.0);
  broker.Shutdown(true);
  listener.join();
}

TEST_F(BrokerTest, VectorsTravelAsArrays) {
  ObjectBroker broker(false);
  Init(broker);
  auto roundTrip = [&](auto values, CORBA::TypeCode_ptr tc) {
    CORBA::Any_var any = broker.CppVectorToAny(values, tc);
    CORBA::TypeCode_var type = any->type();
    EXPECT_EQ(type->kind(), CORBA::tk_array);
    EXPECT_EQ(type->length(), values.size());
    decltype(values) back;
    broker.AnyToCppVector(back, any.in());
    EXPECT_EQ(back, values);
  };
  roundTrip(std::vector<bool>{true, false, true}, CORBA::_tc_boolean);
  roundTrip(std::vector<unsigned char>{0, 1, 255}, CORBA::_tc_octet);
  roundTrip(std::vector<char>{'a', '\0', 'z'}, CORBA::_tc_char);
  roundTrip(std::vector<short>{-32768, 0, 32767}, CORBA::_tc_short);
  roundTrip(std::vector<unsigned short>{0, 65535}, CORBA::_tc_ushort);
  roundTrip(std::vector<int>{-2147483647 - 1, 7}, CORBA::_tc_long);
  roundTrip(std::vector<unsigned int>{0, 4294967295u}, CORBA::_tc_ulong);
  roundTrip(std::vector<float>{-1.5f, 3.25f}, CORBA::_tc_float);
  roundTrip(std::vector<double>{1e300, -0.0}, CORBA::_tc_double);
  roundTrip(std::vector<std::string>{"", "one", "two words"}, CORBA::_tc_string);
  std::vector<unsigned char> big(65536);
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<unsigned char>(i * 7);
  roundTrip(big, CORBA::_tc_octet);

  ByteArray bytes;
  bytes.assign("abc", 3);
  CORBA::Any_var any = broker.CppVectorToAny(bytes, CORBA::_tc_octet);
  ByteArray back;
  broker.AnyToCppVector(back, any.in());
  EXPECT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2], 'c');

  std::vector<std::string> strings{"a", "b"};
  CORBA::Any_var s = broker.StringVectorToAny(strings);
  std::vector<std::string> sback;
  broker.AnyToStringVector(sback, s.in());
  EXPECT_EQ(sback, strings);
}

TEST_F(BrokerTest, VectorConversionErrors) {
  ObjectBroker broker(false);
  Init(broker);
  CORBA::Any_var longs = broker.CppVectorToAny(std::vector<int>{1, 2}, CORBA::_tc_long);
  std::vector<std::string> out;
  EXPECT_EQ(ThrownText<std::runtime_error>([&] { broker.AnyToStringVector(out, longs.in()); }),
            std::string("AnyToCppVectorDefaultCopier failed to convert Any to target type ") +
                TarvoFramework::RunTimeTypeName(typeid(std::string)));
  CORBA::Any notAnArray;
  notAnArray <<= CORBA::Long(5);
  EXPECT_THROW(broker.AnyToStringVector(out, notAnArray), IObjectBroker::NarrowFailure);
}

namespace {
// Same copying, but not the default copier: forces the element-by-element path.
struct SlowToAny : CppVectorToAnyDefaultCopier {};
struct SlowFromAny : AnyToCppVectorDefaultCopier {};

std::string WireBytes(const CORBA::Any &any) {
  cdrMemoryStream stream;
  any.NP_marshalDataOnly(stream);
  return std::string(static_cast<const char *>(stream.bufPtr()), stream.bufSize());
}
} // namespace

TEST_F(BrokerTest, OctetFastPathKeepsTheWireForm) {
  ObjectBroker broker(false);
  Init(broker);
  for (std::size_t size : {0u, 1u, 7u, 65536u}) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<unsigned char>(i * 13 + 1);
    CORBA::Any_var fast = broker.CppVectorToAny(bytes, CORBA::_tc_octet);
    CORBA::Any_var slow =
        broker.CppVectorToAny<std::vector<unsigned char>, SlowToAny>(bytes, CORBA::_tc_octet);
    CORBA::TypeCode_var fastType = fast->type(), slowType = slow->type();
    EXPECT_TRUE(fastType->equal(slowType.in())) << size;
    EXPECT_EQ(WireBytes(fast.in()), WireBytes(slow.in())) << size;

    std::vector<unsigned char> viaFast, viaSlow;
    broker.AnyToCppVector(viaFast, slow.in());
    broker.AnyToCppVector<std::vector<unsigned char>, SlowFromAny>(viaSlow, fast.in());
    EXPECT_EQ(viaFast, bytes);
    EXPECT_EQ(viaSlow, bytes);
  }
}

// What listens on the port of a name holder that was killed: another program, which hangs up
// at once, answers in another protocol, or takes the connection and says nothing. It serves
// every connection until it goes away.
class PortTaker {
public:
  enum Manner { ClosesAtOnce, AnswersHttp400, Silent };

  explicit PortTaker(Manner manner) : manner(manner) {
    listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listenFd, 16) != 0 ||
        ::getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("PortTaker: no loopback port to listen on");
    port = ntohs(address.sin_port);
    serving = std::thread([this] { Serve(); });
  }
  ~PortTaker() {
    stop = true;
    ::shutdown(listenFd, SHUT_RDWR); // wakes the accept
    serving.join();
    ::close(listenFd);
    for (const int fd : held)
      ::close(fd);
  }

  // A reference that leads here, as the killed holder's did.
  std::string Corbaloc() const {
    return "corbaloc::1.2@127.0.0.1:" + std::to_string(port) + "/Demo";
  }
  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port); }
  int Connections() const { return connections; }

private:
  void Serve() {
    while (!stop) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        return;
      ++connections;
      if (manner == Silent) {
        held.push_back(fd);
        continue;
      }
      if (manner == AnswersHttp400) {
        char request[512];
        (void)::recv(fd, request, sizeof request, 0);
        const std::string answer =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  }

  const Manner manner;
  int listenFd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::vector<int> held; // the serving thread's alone until it is joined
  std::thread serving;
};

// The name of a holder whose port another program now listens on: a connection closed without
// an answer, or an answer that is not GIOP, is no server, and the name is taken; a connection
// that is taken and stays silent is a frozen holder, which keeps it, and the refusal says so.
TEST_F(BrokerTest, AHolderPortTakenByAnotherProgramIsJudgedByItsAnswer) {
  const struct {
    const char *name;
    PortTaker::Manner manner;
    bool taken;
  } cases[] = {
      {"ClosesAtOnce", PortTaker::ClosesAtOnce, true},
      {"AnswersHttp400", PortTaker::AnswersHttp400, true},
      {"Silent", PortTaker::Silent, false},
  };
  ObjectBroker broker(true);
  Init(broker);
  CosNaming::NamingContext_var root = Root(broker);
  PingProgram program;
  PingServant servant(program);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PortTaker taker(c.manner);
    CORBA::Object_var dead = broker.GetRawObjectFromStringizedName(taker.Corbaloc().c_str());
    root->bind(Name(c.name, "srv"), dead.in());
    const std::string refusal =
        ThrownText([&] { broker.AdvertizeInstance(&servant, c.name, "srv"); });
    CORBA::Object_var bound = root->resolve(Name(c.name, "srv"));
    EXPECT_GE(taker.Connections(), 1); // the holder was looked at, not guessed
    if (c.taken) {
      EXPECT_EQ(refusal, "(nothing thrown)");
      CORBA::Object_var own = broker.ActivateInstance(&servant);
      EXPECT_TRUE(bound->_is_equivalent(own.in()));
    } else {
      const std::string frozen =
          "\"" + std::string(c.name) + "\" (kind \"srv\") is held in the naming service at " +
          naming->Corbaname() + " by a frozen server, at " + taker.Endpoint() + " (";
      EXPECT_EQ(refusal.rfind(frozen, 0), 0u) << refusal;
      EXPECT_TRUE(bound->_is_equivalent(dead.in()));
    }
  }
  broker.Shutdown(true);
}

// Runs of the test server under one name, and what the naming service says of them.
class SecondRunTest : public BrokerTest {
protected:
  void SetUp() override {
    BrokerTest::SetUp();
    Init(client);
  }
  std::vector<std::string> Command(const std::string &name, long startUpMs = 0) const {
    std::vector<std::string> words = {SERVER_PROGRAM, name, "srv"};
    if (startUpMs > 0)
      words.insert(words.end(), {"--start-up-ms", std::to_string(startUpMs)});
    return ServerCommand(words, *naming);
  }
  // The reference bound to the name, stringified; empty while none is. Nothing is asked of
  // the bound object, which may be stopped.
  std::string Holder(const std::string &name) {
    try {
      CORBA::Object_var bound = Root(client)->resolve(Name(name, "srv"));
      return client.GetStringizedReference(bound.in());
    } catch (const CosNaming::NamingContext::NotFound &) {
      return "";
    }
  }
  // The reference a run advertised, from its log; empty while it has not.
  static std::string Advertised(const std::string &log) {
    const std::string text = ReadFile(log);
    if (text.rfind("advertised ", 0) != 0)
      return "";
    return text.substr(11, text.find('\n') - 11);
  }
  bool Answers(const std::string &name) {
    try {
      auto c = client.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>(name.c_str(), "srv");
      c->Ping();
      return true;
    } catch (const std::exception &) {
      return false;
    } catch (const CORBA::Exception &) {
      return false;
    }
  }
  // The refusal of a second run by a "live" holder (one that answers) or a "frozen" one (one
  // that takes the connection and stays silent), as its log shows it.
  std::string Refusal(const std::string &name, const std::string &holder = "live") const {
    return "Caught Brinewright::TarvoFramework::IObjectBroker::NameHeld: \"" + name +
           "\" (kind \"srv\") is held in the naming service at " + naming->Corbaname() + " by a " +
           holder + " server, at ";
  }

  ObjectBroker client{false};
};

// Two runs released at one instant: one serves under the name, the other ends with status 1
// and NameHeld. Several rounds, for a race that a single one might miss.
TEST_F(SecondRunTest, TwoRunsReleasedTogetherLeaveOneServing) {
  for (int round = 0; round < 4; ++round) {
    const std::string name = "Demo" + std::to_string(round);
    const std::string dir = tmp.File("round" + std::to_string(round));
    std::filesystem::create_directories(dir);
    StartBarrier barrier(dir + "/barrier");
    ChildProcess a(barrier.Behind(Command(name)), dir + "/a.log");
    ChildProcess b(barrier.Behind(Command(name)), dir + "/b.log");
    ASSERT_TRUE(barrier.Release(2));
    ASSERT_TRUE(WaitUntil([&] { return !a.Running() || !b.Running(); }, std::chrono::seconds(30)))
        << "both still run in round " << round;
    ChildProcess &loser = a.Running() ? b : a;
    ChildProcess &winner = a.Running() ? a : b;
    const std::string winnerLog = &winner == &a ? dir + "/a.log" : dir + "/b.log";
    const std::string loserLog = &loser == &a ? dir + "/a.log" : dir + "/b.log";
    EXPECT_EQ(loser.WaitExitCode(20000), 1) << ReadFile(loserLog);
    // The winner may still be starting up (frozen to a ping) when the loser looks at it.
    const std::string refused = ReadFile(loserLog);
    EXPECT_TRUE(refused.find(Refusal(name)) != std::string::npos ||
                refused.find(Refusal(name, "frozen")) != std::string::npos)
        << refused;
    ASSERT_TRUE(WaitUntil([&] { return !Advertised(winnerLog).empty(); })) << ReadFile(winnerLog);
    EXPECT_EQ(Holder(name), Advertised(winnerLog));
    EXPECT_TRUE(Answers(name));
    EXPECT_TRUE(winner.Running());
  }
}

// A run that has bound its name but does not serve yet (a program still starting up, whose
// requests wait) keeps it: a second run is refused.
TEST_F(SecondRunTest, ARunStillStartingUpKeepsItsName) {
  ChildProcess first(Command("Demo", 600000), tmp.File("first.log"));
  ASSERT_TRUE(WaitUntil([&] { return !Advertised(tmp.File("first.log")).empty(); }))
      << ReadFile(tmp.File("first.log"));
  ChildProcess second(Command("Demo"), tmp.File("second.log"));
  EXPECT_EQ(second.WaitExitCode(20000), 1) << ReadFile(tmp.File("second.log"));
  EXPECT_NE(ReadFile(tmp.File("second.log")).find(Refusal("Demo", "frozen")), std::string::npos)
      << ReadFile(tmp.File("second.log"));
  EXPECT_EQ(Holder("Demo"), Advertised(tmp.File("first.log")));
  EXPECT_TRUE(first.Running());
}

// A frozen run (SIGSTOP: its endpoint accepts connections but nothing answers) keeps its
// name, and serves under it once it runs again; a serving one keeps it too.
TEST_F(SecondRunTest, AServingOrFrozenRunKeepsItsName) {
  ChildProcess first(Command("Demo"), tmp.File("first.log"));
  ASSERT_TRUE(WaitUntil([&] { return Answers("Demo"); })) << ReadFile(tmp.File("first.log"));
  const std::string held = Holder("Demo");
  {
    ChildProcess second(Command("Demo"), tmp.File("second.log"));
    EXPECT_EQ(second.WaitExitCode(20000), 1) << ReadFile(tmp.File("second.log"));
  }
  const std::string refused = ReadFile(tmp.File("second.log"));
  EXPECT_NE(refused.find(Refusal("Demo")), std::string::npos) << refused;
  EXPECT_EQ(Holder("Demo"), held);

  {
    ProcessStall stall(first);
    ASSERT_TRUE(stall.Stalled());
    ChildProcess third(Command("Demo"), tmp.File("third.log"));
    EXPECT_EQ(third.WaitExitCode(20000), 1) << ReadFile(tmp.File("third.log"));
    EXPECT_NE(ReadFile(tmp.File("third.log")).find(Refusal("Demo", "frozen")), std::string::npos)
        << ReadFile(tmp.File("third.log"));
    EXPECT_EQ(Holder("Demo"), held);
  }
  EXPECT_TRUE(WaitUntil([&] { return Answers("Demo"); }));
  EXPECT_EQ(Holder("Demo"), held);
}

// Two runs that replace a killed one at the same instant: one takes the name over, the other
// is refused.
TEST_F(SecondRunTest, TwoRunsReplacingAKilledOneLeaveOneServing) {
  {
    ChildProcess first(Command("Demo"), tmp.File("first.log"));
    ASSERT_TRUE(WaitUntil([&] { return Answers("Demo"); })) << ReadFile(tmp.File("first.log"));
    first.Signal(SIGKILL);
    first.Wait(5000);
  }
  const std::string dead = Holder("Demo");
  ASSERT_FALSE(dead.empty());
  StartBarrier barrier(tmp.File("barrier"));
  ChildProcess a(barrier.Behind(Command("Demo")), tmp.File("a.log"));
  ChildProcess b(barrier.Behind(Command("Demo")), tmp.File("b.log"));
  ASSERT_TRUE(barrier.Release(2));
  ASSERT_TRUE(WaitUntil([&] { return !a.Running() || !b.Running(); }, std::chrono::seconds(30)))
      << "both still run";
  const bool aWon = a.Running();
  ChildProcess &loser = aWon ? b : a;
  const std::string winnerLog = tmp.File(aWon ? "a.log" : "b.log");
  EXPECT_EQ(loser.WaitExitCode(20000), 1) << ReadFile(tmp.File(aWon ? "b.log" : "a.log"));
  ASSERT_TRUE(WaitUntil([&] { return Answers("Demo"); })) << ReadFile(winnerLog);
  EXPECT_EQ(Holder("Demo"), Advertised(winnerLog));
}

TEST_F(SecondRunTest, KilledRunIsReplacedByTheNextOne) {
  {
    ChildProcess first(Command("Demo"), tmp.File("first.log"));
    ASSERT_TRUE(WaitUntil([&] { return Answers("Demo"); }));
    first.Signal(SIGKILL);
    first.Wait(5000);
  }
  EXPECT_FALSE(Answers("Demo")); // the stale binding of the killed run
  ChildProcess second(Command("Demo"), tmp.File("second.log"));
  EXPECT_TRUE(WaitUntil([&] { return Answers("Demo"); })) << ReadFile(tmp.File("second.log"));
}

// The stop's bound as every call made while stopping gets it: the normal time-out before the
// stop, what is left of it afterwards (never 0, which the ORB reads as none), and the earliest
// deadline given holds.
TEST(BrokerStopBoundTest, EachCallGetsWhatIsLeftOfTheStop) {
  using std::chrono::milliseconds;
  ObjectBroker broker(false);
  EXPECT_FALSE(broker.IsStopping());
  EXPECT_EQ(broker.StopDeadline(), IObjectBroker::StopClock::time_point::max());
  EXPECT_EQ(broker.CallTimeout(milliseconds(1500)), milliseconds(1500));

  const auto deadline = IObjectBroker::StopClock::now() + std::chrono::seconds(60);
  broker.BeginStop(deadline);
  broker.BeginStop(deadline + std::chrono::seconds(30)); // a later one changes nothing
  EXPECT_TRUE(broker.IsStopping());
  EXPECT_EQ(broker.StopDeadline(), deadline);
  EXPECT_EQ(broker.CallTimeout(milliseconds(1500)), milliseconds(1500));
  EXPECT_LE(broker.CallTimeout(milliseconds(120000)), milliseconds(60000));
  EXPECT_GT(broker.CallTimeout(milliseconds(120000)), milliseconds(50000));

  broker.BeginStop(IObjectBroker::StopClock::now() - std::chrono::seconds(1)); // an earlier one
  EXPECT_EQ(broker.CallTimeout(milliseconds(1500)), milliseconds(1));
}

// A server in another process, "Demo"/"srv", serving until the test stalls it (SIGSTOP).
class BrokerStopTest : public BrokerTest {
protected:
  void StartDemo(ObjectBroker &client) {
    demo = std::make_unique<ChildProcess>(ServerCommand({SERVER_PROGRAM, "Demo", "srv"}, *naming),
                                          tmp.File("demo.log"));
    ASSERT_TRUE(WaitUntil([&] {
      try {
        Demo(client)->Ping();
        return true;
      } catch (const std::exception &) {
        return false;
      } catch (const CORBA::Exception &) {
        return false;
      }
    })) << ReadFile(tmp.File("demo.log"));
  }
  static Tarvo::IPingable_var Demo(ObjectBroker &client) {
    return client.GetNamedInstance<Tarvo::IPingable_var, Tarvo::IPingable>("Demo", "srv");
  }
  std::unique_ptr<ChildProcess> demo;
};

// A stop that begins while the start-up waits on a peer cuts that call at once, and the
// start-up looks nothing up any more; the stop's own look-ups, in Shutdown, still run.
TEST_F(BrokerStopTest, AStopDuringTheStartUpCutsItsCallAndEndsItsLookUps) {
  ObjectBroker broker(true);
  Init(broker);
  ASSERT_NO_FATAL_FAILURE(StartDemo(broker));
  ProcessStall stall(*demo);
  ASSERT_TRUE(stall.Stalled());
  std::string failure;
  const auto begun = std::chrono::steady_clock::now();
  std::thread startUp([&] {
    try {
      Demo(broker)->Ping();
    } catch (const CORBA::SystemException &e) {
      failure = e._name();
    }
  });
  const bool inCall = WaitUntil([&] { return AwaitsReply(getpid(), demo->Pid()); });
  broker.BeginStop(IObjectBroker::StopClock::now() + IObjectBroker::stopBound);
  startUp.join();
  ASSERT_TRUE(inCall);
  EXPECT_EQ(failure, "COMM_FAILURE");
  // Ended by the cut, not by the ORB's time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - begun,
            std::chrono::milliseconds(ObjectBroker::clientCallTimeOutMs));
  EXPECT_THROW(Demo(broker), IObjectBroker::StartUpStopped);
  bool lookedUp = false;
  broker.shutdownSignal.connect([&](IObjectBroker &b) {
    CORBA::Object_var found = b.GetRawNamedInstance("Demo", "srv", false, nullptr);
    lookedUp = !CORBA::is_nil(found.in());
  });
  broker.Shutdown(true);
  EXPECT_TRUE(lookedUp);
}

// A worker's naming-service look-up in flight when the stop begins, after the start-up, is
// cut rather than left to its normal time-out; the stop's own look-ups still run once the
// naming service answers again.
TEST_F(BrokerStopTest, AfterTheStartUpAStopCutsALookUpInFlight) {
  ObjectBroker broker(true);
  Init(broker);
  ASSERT_NO_FATAL_FAILURE(StartDemo(broker));
  std::thread listener([&] { broker.ListenForRequests(); });
  ASSERT_TRUE(WaitUntil([&] { return broker.IsServing(); }));
  std::string failure;
  std::chrono::steady_clock::duration took{};
  {
    ProcessStall stall(naming->Process());
    ASSERT_TRUE(stall.Stalled());
    std::thread worker([&] {
      const auto begun = std::chrono::steady_clock::now();
      try {
        Demo(broker);
      } catch (const CORBA::SystemException &e) {
        failure = e._name();
      } catch (const std::exception &e) {
        failure = e.what();
      }
      took = std::chrono::steady_clock::now() - begun;
    });
    const bool inCall = WaitUntil([&] { return AwaitsReply(getpid(), naming->Process().Pid()); });
    broker.BeginStop(IObjectBroker::StopClock::now() + IObjectBroker::stopBound);
    worker.join();
    ASSERT_TRUE(inCall);
  }
  EXPECT_FALSE(failure.empty());
  EXPECT_LT(took, std::chrono::milliseconds(ObjectBroker::clientCallTimeOutMs));
  broker.Shutdown(true);
  listener.join();
}

// Once the start-up is over, a stop bounds every call made through a reference the broker
// hands out from then on by what is left of it.
TEST_F(BrokerStopTest, AfterTheStartUpAStopBoundsTheCallsMadeWhileStopping) {
  ObjectBroker broker(true);
  Init(broker);
  ASSERT_NO_FATAL_FAILURE(StartDemo(broker));
  std::thread listener([&] { broker.ListenForRequests(); });
  ASSERT_TRUE(WaitUntil([&] { return broker.IsServing(); }));
  ProcessStall stall(*demo);
  ASSERT_TRUE(stall.Stalled());
  broker.BeginStop(IObjectBroker::StopClock::now() + std::chrono::milliseconds(500));
  Tarvo::IPingable_var stalled = Demo(broker);
  const auto begun = std::chrono::steady_clock::now();
  try {
    stalled->Ping();
    ADD_FAILURE() << "the stalled peer answered";
  } catch (const CORBA::SystemException &e) {
    EXPECT_STREQ(e._name(), "TIMEOUT");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begun,
            std::chrono::milliseconds(ObjectBroker::clientCallTimeOutMs));
  broker.Shutdown(true);
  listener.join();
}
