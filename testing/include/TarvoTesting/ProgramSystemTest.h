#pragma once

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/ProgramSettings.h"
#include "TarvoTesting/RegistrarProcess.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/ServantCalls.h"
#include "TarvoTesting/Wait.h"

#include "Tidings/events/IEventBase.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace Brinewright::Testing {

// A test of one of our server programs run as the vehicle runs it: beside its own omniNames,
// the event manager stand-in and a registry, reached through a client-role broker of this
// process whose recorder keeps every event the event manager pushes. Each part starts when
// the test asks for it; TearDown stops them, the program first.
class ProgramSystemTest : public NamingServiceTest {
public:
  // The peer that a stop test holds up (SIGSTOP) while the program stops: the event manager
  // from just before the stop, the event manager while the program waits inside a call to
  // it (a delivery or a link check), the registry the test started, or omniNames; or all of
  // them together, with one stop signal or with a second one more than a second after the
  // first (an operator who does not want to wait).
  enum class StalledPeer {
    EventManager,
    EventManagerInACall,
    Registry,
    NamingService,
    Everything,
    EverythingSignalledTwice
  };
  static std::vector<StalledPeer> StalledPeers() {
    return {StalledPeer::EventManager, StalledPeer::EventManagerInACall,
            StalledPeer::Registry,     StalledPeer::NamingService,
            StalledPeer::Everything,   StalledPeer::EverythingSignalledTwice};
  }
  static std::string StalledPeerName(const ::testing::TestParamInfo<StalledPeer> &info);
  // The process monitor's kill time: a stop must end within it whatever its peers do.
  static constexpr std::chrono::seconds stopBound{10};

  // How a second copy of the program is started beside the first: both released at one
  // instant, once the first has bound its name but does not serve yet (still starting up),
  // or while the first is frozen (SIGSTOP).
  enum class SecondCopy { ReleasedTogether, DuringStartUp, BesideFrozen };
  static std::vector<SecondCopy> SecondCopies() {
    return {SecondCopy::ReleasedTogether, SecondCopy::DuringStartUp, SecondCopy::BesideFrozen};
  }
  static std::string SecondCopyName(const ::testing::TestParamInfo<SecondCopy> &info);

protected:
  // The program's working directory, for its settings and its log, is a folder of the
  // temporary directory named after the executable. Waits on the system last up to patience.
  explicit ProgramSystemTest(const std::string &executable,
                             std::chrono::milliseconds patience = std::chrono::seconds(30));
  void TearDown() override;

  void StartEventManager();
  // The registry stand-in, handing out that board ID.
  void StartRegistry(unsigned defaultBoardID = 255);
  // The real Registrar, serving with nothing registered yet.
  void StartRegistrar();
  // This process's client-role broker on the naming service, unless it runs already.
  void StartBroker();
  // A server-role broker instead, serving the servants of program objects in this process on
  // the ORB's threads.
  void StartServerBroker();
  // Needs the event manager and the broker.
  void StartRecorder();
  // The event manager, the registry stand-in, the broker and the recorder.
  void StartPeers(unsigned defaultBoardID = 255);

  // The program with its ORB options after the words given.
  void StartProgram(const std::vector<std::string> &words = {});
  // The program with the word between its first two ORB options and the rest: the ORB must
  // take its options out whole around a word of the program's.
  void StartProgramAmidOrbOptions(const std::string &word);
  // The program with exactly that command line.
  void StartProgramAs(const std::vector<std::string> &argv);
  // The log of the program that `program` runs (the copy's, once RunSecondCopy found the copy
  // serving).
  std::string LogFile() const { return (copyServes ? CopyDir() : dir) + "/" + executable + ".log"; }
  // The program's log so far; empty while there is none.
  std::string Log() const;
  std::size_t LogCount(const std::string &text) const;
  // Whether the text shows in the log within patience.
  bool LogShows(const std::string &text) const;
  // The log's size and the time, from which to measure what it grows by.
  struct LogMark {
    std::uintmax_t bytes;
    std::chrono::steady_clock::time_point at;
  };
  LogMark MarkLog() const;
  // Expects the log to have grown since the mark by at most what its budget lets in for that
  // time, the budget's own lines aside (a few of them, told apart), and returns the growth.
  std::uintmax_t ExpectLogWithinBudget(const LogMark &mark) const;
  // Sends one batch of a flood every 100 ms for 10 s from the mark: long enough to show the
  // log's bound per time that a longer flood would.
  void FloodFrom(const LogMark &mark, const std::function<void()> &sendBatch) const;

  // Waits up to patience for {name, ""} to serve that interface; nil when it does not.
  template <class Interface> typename Interface::_ptr_type Resolve(const std::string &name) {
    typename Interface::_var_type object;
    WaitUntil(
        [&] {
          try {
            CORBA::Object_var found = ResolveName(broker->ORB().in(), name, "");
            object = Interface::_narrow(found.in());
            return !CORBA::is_nil(object.in());
          } catch (const CORBA::Exception &) {
            return false;
          }
        },
        patience);
    return object._retn();
  }

  // The Any of a text command.
  static CORBA::Any TextCommand(const std::string &text);
  // A text command as a caller sends it; its result, an array of octets, as text.
  std::string CallOn(Tarvo::ICommandable_ptr target, const std::string &text,
                     const std::string &requester = "", const std::string &transactionID = "");
  std::string CallOn(Tarvo::ICommandable_ptr target, const CORBA::Any &command,
                     const std::string &requester = "", const std::string &transactionID = "");
  // How a text command that a caller waits for fails: the IDL exception as one line (its
  // name and message); "succeeded: " and the result when it does not fail.
  std::string FailureOf(Tarvo::ICommandable_ptr target, const std::string &text);
  // The registry's DUMP text; empty while it does not answer.
  std::string Dump();
  // The recorded events of that name.
  std::vector<CosNotification::StructuredEvent> Named(const std::string &name);
  // Whether an event of that name arrives within patience, or within the deadline.
  bool WaitForEvent(const std::string &name);
  bool WaitForEvent(const std::string &name, std::chrono::milliseconds deadline);
  // The events of that name, decoded: those recorded so far, or those given.
  template <class Event> std::vector<Event> Decoded(const std::string &name) {
    return Decoded<Event>(recorder->Events(), name);
  }
  template <class Event>
  std::vector<Event> Decoded(const std::vector<CosNotification::StructuredEvent> &events,
                             const std::string &name) {
    std::vector<Event> found;
    for (const auto &e : EventsNamed(events, name)) {
      found.emplace_back(*broker);
      found.back().InitFromStructuredEvent(e);
    }
    return found;
  }
  // The result text of the "CommandComplete" event of the transaction, waiting up to patience
  // for it; empty when none comes.
  std::string Completion(const std::string &transactionID);
  struct StopOutcome {
    int status = -1; // -1: not ended within the wait, then killed
    std::chrono::milliseconds took{0};
  };
  // Stalls the peer, sends the program SIGTERM (twice as StopProgram does, with twice) and
  // waits for it to end, far longer than stopBound so that a slow stop is measured; the peer
  // runs again afterwards.
  StopOutcome StopWithPeerStalled(StalledPeer peer, bool twice = false);
  // Sends the program SIGTERM now (and, with twice, again once the same-request window of
  // the first has passed) and waits for it to end in the same way; the time taken, from the
  // first signal, and the status go to standard error.
  StopOutcome StopProgram(bool twice = false);
  // Stalls the peer, starts the program with start, sends it SIGTERM once its start-up waits
  // inside a call to the peer, and waits for it to end as StopWithPeerStalled does.
  StopOutcome StopDuringStartUp(StalledPeer peer, const std::function<void()> &start);

  // The working directory of a second copy of the program, beside dir; its settings are the
  // test's to write.
  std::string CopyDir() const { return dir + "-copy"; }
  // Starts the program in dir and a copy in CopyDir as the case says, both serving under
  // {serverName, ""}, and checks that exactly one of them serves: the other ends with status 1,
  // refused the name or the line, and the one that serves keeps the name (a frozen first runs
  // again before this returns). Returns the directory of the one that serves; `program` is
  // that one and `copy` the one that ended, whichever of the two started them.
  std::string RunSecondCopy(SecondCopy how, const std::string &serverName,
                            const std::vector<std::string> &words = {});

  // Pushes the event to the event manager, as a program publishes.
  void Publish(const CosNotification::StructuredEvent &event);
  void Publish(const Tidings::IEventBase &event);

  // The process of the peer; null when the test has not started it.
  ChildProcess *PeerProcess(StalledPeer peer);

  const std::string executable;
  const std::chrono::milliseconds patience;
  const std::string dir;
  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<RegistrarProcess> registrar;
  std::unique_ptr<ArgV> args;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<EventRecorder> recorder;
  std::unique_ptr<ChildProcess> program;
  std::unique_ptr<ChildProcess> copy; // the second copy of RunSecondCopy
  bool copyServes = false;
  // Whether the program's log shows the registry's answer to its registration; one that logs
  // from its notices up leaves it out, and StopWithPeerStalled then waits for the program's
  // entry in the registry's list instead.
  bool logsRegistration = true;

private:
  // Whether {name, ""} is bound, and whether the object bound there answers.
  bool Bound(const std::string &name);
  bool Answers(const std::string &name);

  Tarvo::IEventReceiver_var eventReceiver; // resolved on the first publish
};

} // namespace Brinewright::Testing
