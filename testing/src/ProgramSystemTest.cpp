/*
 * Runs one built program as a child process beside its peers (naming service, event manager,
 * registry) and checks how it starts, logs, answers calls and stops. Peers come first, then the
 * broker, then the recorder, which borrows the broker's ORB, and then the program, whose log file
 * many of the waits poll. The stop scenarios freeze peers, send SIGTERM and time the exit;
 * RunSecondCopy sets two copies of the program against each other. TearDown takes everything apart
 * in a fixed order so that the next test can make its own ORB.
 */
#include "TarvoTesting/ProgramSystemTest.h"
#include "TarvoTesting/ServerBroker.h"
#include "TarvoTesting/StartBarrier.h"
#include "TarvoTesting/StoppedProcess.h"
#include "TarvoTesting/TempDir.h"

#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoFramework/broker/BwtTarvoIdl.h"
#include "TarvoFramework/logging/LogBudget.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace Brinewright::Testing {

ProgramSystemTest::ProgramSystemTest(const std::string &executable,
                                     std::chrono::milliseconds patience)
    : executable(executable), patience(patience), dir(tmp.File(executable)) {
  std::filesystem::create_directories(dir);
  // RunSecondCopy puts the second copy's log in here, so the directory has to exist by then.
  std::filesystem::create_directories(CopyDir());
}

void ProgramSystemTest::TearDown() {
  // The recorder and the program copies go while the event manager and broker they use are still
  // there, and the object reference is released before the broker that owns its ORB.
  recorder.reset();
  copy.reset();
  program.reset();
  registrar.reset();
  registry.reset();
  eventManager.reset();
  eventReceiver = Tarvo::IEventReceiver::_nil();
  broker.reset();
  // The next test in this process makes its own ORB for its own naming service; the stand-ins
  // may have made one without a broker to destroy it.
  DestroyProcessOrb();
  // Log reads the file and not the process, so it still works once the program is gone.
  if (HasFailure())
    std::cerr << executable << " log:\n" << Log();
  NamingServiceTest::TearDown();
}

// googletest builds test names from these strings, so each must be unique and made of letters,
// digits or underscores. The switch has no default, which lets a compiler warn about an enumerator
// left out.
std::string ProgramSystemTest::StalledPeerName(const ::testing::TestParamInfo<StalledPeer> &info) {
  switch (info.param) {
  case StalledPeer::EventManager:
    return "EventManagerStopped";
  case StalledPeer::EventManagerInACall:
    return "EventManagerStoppedDuringACall";
  case StalledPeer::Registry:
    return "RegistryStopped";
  case StalledPeer::NamingService:
    return "NamingServiceStopped";
  case StalledPeer::Everything:
    return "EveryPeerStopped";
  case StalledPeer::EverythingSignalledTwice:
    return "EveryPeerStoppedAndSignalledTwice";
  }
  return "Unknown";
}

// Null means that the peer was not started. The registrar wins over the registry when both exist.
// The default covers both event manager cases; StopWithPeerStalled splits the "everything" cases
// into single peers before it asks here.
ChildProcess *ProgramSystemTest::PeerProcess(StalledPeer peer) {
  switch (peer) {
  case StalledPeer::Registry:
    return registrar ? &registrar->Process() : registry ? &registry->Process() : nullptr;
  case StalledPeer::NamingService:
    return &naming->Process();
  default:
    return eventManager ? &eventManager->Process() : nullptr;
  }
}

std::string ProgramSystemTest::SecondCopyName(const ::testing::TestParamInfo<SecondCopy> &info) {
  switch (info.param) {
  case SecondCopy::ReleasedTogether:
    return "ReleasedTogether";
  case SecondCopy::DuringStartUp:
    return "StartedDuringTheFirstsStartUp";
  case SecondCopy::BesideFrozen:
    return "StartedBesideAFrozenFirst";
  }
  return "Unknown";
}

// True once the name resolves to a non-nil reference. Unlike Answers, it makes no call of its own
// on the object, so a program still starting up can already be bound. Both need a broker.
bool ProgramSystemTest::Bound(const std::string &name) {
  try {
    CORBA::Object_var found = ResolveName(broker->ORB().in(), name, "");
    return !CORBA::is_nil(found.in());
  } catch (const CORBA::Exception &) {
    return false;
  }
}

bool ProgramSystemTest::Answers(const std::string &name) {
  try {
    CORBA::Object_var found = ResolveName(broker->ORB().in(), name, "");
    // _non_existent is a remote call, so true means that the server itself replied; a CORBA
    // exception counts as no answer.
    return !CORBA::is_nil(found.in()) && !found->_non_existent();
  } catch (const CORBA::Exception &) {
    return false;
  }
}

// Runs two copies with the same command and expects exactly one to give way: it must exit with
// status 1 and log NameHeld or LineHeld, while the other answers under serverName. Afterwards
// program is the survivor, whichever copy that was, and the returned directory is the survivor's.
std::string ProgramSystemTest::RunSecondCopy(SecondCopy how, const std::string &serverName,
                                             const std::vector<std::string> &words) {
  StartBroker();
  std::vector<std::string> command{BuiltProgram(executable)};
  command.insert(command.end(), words.begin(), words.end());
  command = ServerCommand(command, *naming);
  // The copy has its own log and directory, so a refusal can be pinned on one of the two.
  const std::string copyLog = CopyDir() + "/" + executable + ".log";
  const auto startCopy = [&](const std::vector<std::string> &argv) {
    copy = std::make_unique<ChildProcess>(argv, copyLog, CopyDir());
  };
  const auto refused = [&](const std::string &log) {
    const std::string text = ReadFile(log);
    return text.find("NameHeld") != std::string::npos || text.find("LineHeld") != std::string::npos;
  };
  bool firstServes = true;
  if (how == SecondCopy::ReleasedTogether) {
    // Both commands are wrapped in the barrier before it is released, so either may win the race.
    // Which one serves is settled only after one of them has exited.
    StartBarrier barrier(tmp.File("barrier"));
    StartProgramAs(barrier.Behind(command));
    startCopy(barrier.Behind(command));
    EXPECT_TRUE(barrier.Release(2));
    EXPECT_TRUE(WaitUntil([&] { return !program->Running() || !copy->Running(); }, patience))
        << "both copies still run";
    firstServes = program->Running();
  } else {
    StartProgramAs(command);
    // For a start-up overlap a bound name is enough, since the first copy may still be busy
    // starting. The other case waits for a real answer, so that the freeze hits a program that was
    // already serving.
    if (how == SecondCopy::DuringStartUp) {
      EXPECT_TRUE(WaitUntil([&] { return Bound(serverName); }, patience)) << Log();
    } else {
      EXPECT_TRUE(WaitUntil([&] { return Answers(serverName); }, patience)) << Log();
    }
    // Declared inside this block so that the freeze ends before the checks below, which need the
    // first copy to answer again.
    std::unique_ptr<ProcessStall> stall;
    if (how == SecondCopy::BesideFrozen) {
      stall = std::make_unique<ProcessStall>(*program);
      EXPECT_TRUE(stall->Stalled());
    }
    startCopy(command);
    copy->Wait(static_cast<int>(patience.count())); // the stall lasts until the copy is done
  }
  // The refused copy's log and process are picked before the swap below. The reference is bound to
  // the process object and not to the pointer, and the checks run while it still exists.
  const std::string endedLog = firstServes ? copyLog : LogFile();
  ChildProcess &ended = firstServes ? *copy : *program;
  EXPECT_EQ(ended.WaitExitCode(static_cast<int>(patience.count())), 1) << ReadFile(endedLog);
  EXPECT_TRUE(refused(endedLog)) << ReadFile(endedLog);
  if (!firstServes) {
    // From here on program means the survivor, so StopProgram and the last checks act on the copy
    // that serves.
    std::swap(program, copy);
    copyServes = true;
  }
  EXPECT_TRUE(program->Running());
  EXPECT_TRUE(WaitUntil([&] { return Answers(serverName); }, patience)) << Log();
  return firstServes ? dir : CopyDir();
}

namespace {

// Whether the registry lists an entry and the program waits on no request it has not read: how
// a program whose log leaves out the registry's answer shows that it is registered. Only the
// program registers in these tests.
bool ListedByTheRegistry(CORBA::ORB_ptr orb, pid_t program, pid_t registry) {
  try {
    CORBA::Object_var found = ResolveName(orb, RegistrarProcess::Name(), RegistrarProcess::Kind());
    Tarvo::IRegistrar_var listing = Tarvo::IRegistrar::_narrow(found.in());
    if (CORBA::is_nil(listing.in()))
      return false;
    Tarvo::PayloadDescriptionList_var entries = listing->payloadDescriptions();
    return entries->length() > 0 && !AwaitsReply(program, registry);
  } catch (const CORBA::Exception &) {
    return false;
  }
}

} // namespace

// Freezes the chosen peers, stops the program and returns StopProgram's result. The order matters:
// subscription and registration need live peers, so they are awaited first, then come the freeze
// and the signal. The stalls live until the function returns, so the peers stay frozen for the
// whole stop.
ProgramSystemTest::StopOutcome ProgramSystemTest::StopWithPeerStalled(StalledPeer peer,
                                                                      bool twice) {
  const bool everything =
      peer == StalledPeer::Everything || peer == StalledPeer::EverythingSignalledTwice;
  // Peers that were not started give null and are left out, so "everything" means every peer that
  // is running.
  std::vector<ChildProcess *> held;
  for (StalledPeer one :
       everything ? std::vector<StalledPeer>{StalledPeer::EventManager, StalledPeer::Registry,
                                             StalledPeer::NamingService}
                  : std::vector<StalledPeer>{peer})
    if (ChildProcess *process = PeerProcess(one))
      held.push_back(process);
  if (held.empty() || !program) {
    // ADD_FAILURE records the failure but does not leave the function, so the return below is
    // needed to keep the null program from being used.
    ADD_FAILURE() << "StopWithPeerStalled: the peer or the program is not running";
    return {};
  }
  if (peer != StalledPeer::Registry && eventManager) {
    // Subscribed first, so that what the stall holds up is the program's stop alone.
    const std::string suffix = "-" + std::to_string(program->Pid());
    EXPECT_TRUE(WaitUntil(
        [&] {
          // A line counts only if it ends in the suffix: for pid 412, "-412" matches and "-4123"
          // does not. The size test comes first so that the subtraction cannot wrap around on a
          // short line.
          std::istringstream log(ReadFile(eventManager->LogFile()));
          for (std::string line; std::getline(log, line);)
            if (line.find("Subscriber added: ") != std::string::npos &&
                line.size() >= suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
              return true;
          return false;
        },
        patience))
        << ReadFile(eventManager->LogFile());
  }
  if ((peer == StalledPeer::Registry || peer == StalledPeer::NamingService || everything) &&
      (registry || registrar)) {
    // Registered first (the registry may have the entry before the program has its answer),
    // so that what the stall holds up is the program's stop alone.
    EXPECT_TRUE(WaitUntil(
        [&] {
          // Either log text will do; a program with logsRegistration false is looked up in the
          // registry's own list instead. The outer condition guarantees a registry or registrar,
          // so PeerProcess does not return null here.
          const std::string log = Log();
          return log.find("RegistrarClient::Register ") != std::string::npos ||
                 log.find("Registration with the payload registry") != std::string::npos ||
                 (!logsRegistration && broker &&
                  ListedByTheRegistry(broker->ORB().in(), program->Pid(),
                                      PeerProcess(StalledPeer::Registry)->Pid()));
        },
        patience))
        << Log();
  }
  // Freezing any earlier could block the test itself, because ListedByTheRegistry resolves a name
  // through the naming service and then calls the registry.
  std::vector<std::unique_ptr<ProcessStall>> stalls;
  for (ChildProcess *process : held) {
    stalls.push_back(std::make_unique<ProcessStall>(*process));
    EXPECT_TRUE(stalls.back()->Stalled());
  }
  // held has a single entry in this case, so held[0] is the event manager.
  if (peer == StalledPeer::EventManagerInACall) {
    // The link check comes every few seconds, so a call is under way well within patience.
    EXPECT_TRUE(WaitUntil([&] { return AwaitsReply(program->Pid(), held[0]->Pid()); }, patience))
        << "the program made no call to the stopped event manager";
  }
  return StopProgram(twice || peer == StalledPeer::EverythingSignalledTwice);
}

// The order is the reverse of StopWithPeerStalled: the peer is frozen before start runs, so the
// program gets stuck in its first call to that peer and the SIGTERM reaches it while it waits. The
// start function must set program and must not itself need an answer from the frozen peer.
ProgramSystemTest::StopOutcome
ProgramSystemTest::StopDuringStartUp(StalledPeer peer, const std::function<void()> &start) {
  ChildProcess *held = PeerProcess(peer);
  if (!held) {
    ADD_FAILURE() << "StopDuringStartUp: the peer is not running";
    return {};
  }
  ProcessStall stall(*held);
  EXPECT_TRUE(stall.Stalled());
  start();
  if (!program) {
    ADD_FAILURE() << "StopDuringStartUp: the program did not start";
    return {};
  }
  EXPECT_TRUE(WaitUntil([&] { return AwaitsReply(program->Pid(), held->Pid()); }, patience))
      << "the program's start-up made no call to the stopped peer\n"
      << Log();
  return StopProgram();
}

// Sends SIGTERM and reports the exit status and the time since just before the signal. It waits
// three times stopBound, so a stop that overruns the bound is still measured and the caller can
// judge it. With no program, or when the signal cannot be sent, the outcome keeps its default
// values.
ProgramSystemTest::StopOutcome ProgramSystemTest::StopProgram(bool twice) {
  const auto begun = std::chrono::steady_clock::now();
  StopOutcome outcome;
  if (!program || !program->Signal(SIGTERM))
    return outcome;
  if (twice) {
    // Signals within a second of the first are the same request (the monitor's kill reaches
    // a program by its pid and its group): the second comes once that window has passed.
    const auto window = begun + std::chrono::milliseconds(1500);
    // The wait ends early if the program exits, and then no second signal is sent. Five seconds is
    // only a ceiling, well above the 1500 ms window.
    WaitUntil([&] { return !program->Running() || std::chrono::steady_clock::now() >= window; },
              std::chrono::seconds(5));
    if (program->Running())
      program->Signal(SIGTERM);
  }
  outcome.status = program->WaitExitCode(static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(3 * stopBound).count()));
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begun);
  // A status of -1 is treated as not having ended in time: the program is killed so that it cannot
  // linger, while the outcome keeps the -1 for the caller.
  if (outcome.status == -1)
    program->Signal(SIGKILL);
  std::cerr << executable << " stopped in " << outcome.took.count() << " ms with status "
            << outcome.status << "\n";
  return outcome;
}

void ProgramSystemTest::StartEventManager() {
  eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
}

void ProgramSystemTest::StartRegistry(unsigned defaultBoardID) {
  registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"), defaultBoardID);
}

void ProgramSystemTest::StartRegistrar() {
  registrar = std::make_unique<RegistrarProcess>(*naming, tmp.File("registrar"));
}

// Does nothing when a broker exists, so RunSecondCopy can call it whether or not the test already
// has, and an ORB in use is not replaced. args is a member, so the argv strings outlive this call.
void ProgramSystemTest::StartBroker() {
  if (broker)
    return;
  args = std::make_unique<ArgV>(naming->OrbArgs());
  broker = std::make_unique<TarvoFramework::ObjectBroker>(false);
  char **argv = args->argv();
  broker->Initialize(args->argc(), argv);
}

// For tests that serve objects themselves: ServerOrbArgs adds the endpoint that a listening ORB
// needs. A later StartBroker finds this broker and leaves it in place.
void ProgramSystemTest::StartServerBroker() {
  args = std::make_unique<ArgV>(naming->ServerOrbArgs());
  broker = std::make_unique<TarvoFramework::ObjectBroker>(true);
  InitializeServing(*broker, *args);
}

// Dereferences the broker without a check, so StartBroker or StartServerBroker has to come first.
void ProgramSystemTest::StartRecorder() {
  recorder = std::make_unique<EventRecorder>(broker->ORB().in(), executable + "-test");
}

void ProgramSystemTest::StartPeers(unsigned defaultBoardID) {
  StartEventManager();
  StartRegistry(defaultBoardID);
  StartBroker();
  StartRecorder();
}

// The test's own words go before the ORB options; StartProgramAmidOrbOptions covers a word that
// stands between them.
void ProgramSystemTest::StartProgram(const std::vector<std::string> &words) {
  std::vector<std::string> command{BuiltProgram(executable)};
  command.insert(command.end(), words.begin(), words.end());
  StartProgramAs(ServerCommand(command, *naming));
}

void ProgramSystemTest::StartProgramAmidOrbOptions(const std::string &word) {
  std::vector<std::string> argv{BuiltProgram(executable)};
  const std::vector<std::string> orb = naming->ServerOrbArgs();
  // ServerOrbArgs returns two option pairs, four words in all. Cutting after the second keeps each
  // pair whole: -ORBInitRef and its value, then word, then -ORBendPoint and its value.
  argv.insert(argv.end(), orb.begin(), orb.begin() + 2);
  argv.push_back(word);
  argv.insert(argv.end(), orb.begin() + 2, orb.end());
  StartProgramAs(argv);
}

void ProgramSystemTest::StartProgramAs(const std::vector<std::string> &argv) {
  // The new child is started before the assignment destroys the previous one. A test that restarts
  // the program has to end the old one first if the two must not overlap.
  program = std::make_unique<ChildProcess>(argv, LogFile(), dir);
}

// Reads the whole file afresh on each call. A log that does not exist yet gives an empty string,
// so waits can poll from before the program has written anything.
std::string ProgramSystemTest::Log() const {
  std::ifstream in(LogFile());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t ProgramSystemTest::LogCount(const std::string &text) const {
  const std::string log = Log();
  std::size_t count = 0;
  // Searching on from at + 1 also counts overlapping matches: "aa" is found twice in "aaa".
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    ++count;
  return count;
}

bool ProgramSystemTest::LogShows(const std::string &text) const {
  return WaitUntil([&] { return Log().find(text) != std::string::npos; }, patience);
}

// Notes the log's size and the time as the starting point for ExpectLogWithinBudget and FloodFrom.
// If the size cannot be read it counts as 0, so everything in the log is later taken as growth.
ProgramSystemTest::LogMark ProgramSystemTest::MarkLog() const {
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(LogFile(), error);
  return LogMark{error ? 0 : bytes, std::chrono::steady_clock::now()};
}

// Compares the log's growth since the mark with what LogBudget allows for the time that has
// passed. The budget's own notices are taken out of the byte count and held to a limit of 60 lines
// instead. The result is the whole growth, notices included.
std::uintmax_t ProgramSystemTest::ExpectLogWithinBudget(const LogMark &mark) const {
  const auto span = std::chrono::steady_clock::now() - mark.at;
  const std::string log = Log();
  // substr throws when its start lies beyond the end, so a log shorter than the mark is treated as
  // no growth.
  const std::string grown = log.size() > mark.bytes ? log.substr(mark.bytes) : std::string();
  std::uintmax_t budgetLines = 0, budgetBytes = 0;
  std::istringstream lines(grown);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" Log budget: ") != std::string::npos) {
      ++budgetLines;
      // getline drops the newline, so one byte is added back: a notice of 80 characters counts as
      // 81.
      budgetBytes += line.size() + 1;
    }
  }
  const double seconds = std::chrono::duration<double>(span).count();
  // The rate is scaled to 20 s, and the span is taken as at least one second to keep the division
  // sane: 3000 bytes in 6 s print as 10000.
  std::cout << executable << "'s log grew by " << grown.size() << " bytes in " << seconds << " s ("
            << static_cast<std::uintmax_t>(grown.size() * 20 / std::max(seconds, 1.0))
            << " bytes per 20 s), " << budgetLines << " lines of them the budget's own"
            << std::endl;
  EXPECT_LE(grown.size() - budgetBytes, TarvoFramework::LogBudget::MostBytes(span));
  EXPECT_LE(budgetLines, 60u) << "a few episodes, each told a few times";
  return grown.size();
}

// Calls sendBatch on a timetable counted from the mark: at 0, 100, 200 and so on up to 9900 ms,
// 100 batches in all. Each batch waits for its planned time and not for a pause after the last
// one, so overdue batches follow a slow one at once and the rate holds.
void ProgramSystemTest::FloodFrom(const LogMark &mark,
                                  const std::function<void()> &sendBatch) const {
  const auto floodFor = std::chrono::seconds(10);
  const auto batchEvery = std::chrono::milliseconds(100);
  for (auto batch = mark.at; batch < mark.at + floodFor; batch += batchEvery) {
    WaitUntil([&] { return std::chrono::steady_clock::now() >= batch; }, patience);
    sendBatch();
  }
}

CORBA::Any ProgramSystemTest::TextCommand(const std::string &text) {
  CORBA::Any any;
  // Inserting a const char* copies the text, so the Any does not depend on the caller's string.
  any <<= text.c_str();
  return any;
}

std::string ProgramSystemTest::CallOn(Tarvo::ICommandable_ptr target, const std::string &text,
                                      const std::string &requester,
                                      const std::string &transactionID) {
  return CallOn(target, TextCommand(text), requester, transactionID);
}

// Sends the command and returns the reply as raw bytes in a string. The deadline is set on the
// target reference, so it also holds for later calls through it. CORBA exceptions pass to the
// caller; FailureOf turns them into text.
std::string ProgramSystemTest::CallOn(Tarvo::ICommandable_ptr target, const CORBA::Any &command,
                                      const std::string &requester,
                                      const std::string &transactionID) {
  // A command that wakes an instrument may outlast the broker's default deadline on a slow
  // (sanitized or loaded) machine: the call waits as long as the test waits for anything.
  omniORB::setClientCallTimeout(target, static_cast<CORBA::ULong>(patience.count()));
  // SendCommand allocates the reply, and the _var takes it over and frees it.
  CORBA::Any_var result;
  target->SendCommand(command, requester.c_str(), transactionID.c_str(), result.out());
  std::vector<unsigned char> bytes;
  broker->AnyToCppVector(bytes, result.in());
  return std::string(bytes.begin(), bytes.end());
}

// A call that succeeds is returned as text too, so a test that expected a failure shows in its
// message what came back instead.
std::string ProgramSystemTest::FailureOf(Tarvo::ICommandable_ptr target, const std::string &text) {
  try {
    return "succeeded: " + CallOn(target, text);
  } catch (CORBA::Exception &e) {
    return TarvoFramework::DecodeCORBAException(e);
  }
}

// Gives an empty string when a CORBA exception gets in the way, so a test can poll while the
// registry is not yet reachable.
std::string ProgramSystemTest::Dump() {
  try {
    CORBA::Object_var found =
        ResolveName(broker->ORB().in(), RegistrarProcess::Name(), RegistrarProcess::Kind());
    return RegistrarProcess::Dump(found.in());
  } catch (const CORBA::Exception &) {
    return "";
  }
}

std::vector<CosNotification::StructuredEvent> ProgramSystemTest::Named(const std::string &name) {
  return EventsNamed(recorder->Events(), name);
}

bool ProgramSystemTest::WaitForEvent(const std::string &name) {
  return WaitForEvent(name, patience);
}

bool ProgramSystemTest::WaitForEvent(const std::string &name, std::chrono::milliseconds deadline) {
  return recorder->WaitFor([&](const auto &events) { return HasEvent(events, name); },
                           static_cast<int>(deadline.count()));
}

// Waits for the CommandComplete event that carries this transaction ID and passes over those of
// other transactions. An empty string also stands for no such event within patience.
std::string ProgramSystemTest::Completion(const std::string &transactionID) {
  std::string result;
  recorder->WaitFor(
      [&](const std::vector<CosNotification::StructuredEvent> &events) {
        for (const auto &e : EventsNamed(events, "CommandComplete")) {
          Tidings::SendCommandCompleteEvent completion(*broker);
          completion.InitFromStructuredEvent(e);
          if (completion.TransactionID() == transactionID) {
            result = completion.ResultVariantString();
            return true;
          }
        }
        return false;
      },
      static_cast<int>(patience.count()));
  return result;
}

namespace {

// Whether the event manager's log shows a subscription made by the process.
bool SubscribedIn(const std::string &log, pid_t pid) {
  const std::string added = "Subscriber added: ";
  const std::string ending = "-" + std::to_string(pid);
  for (std::size_t at = log.find(added); at != std::string::npos; at = log.find(added, at + 1)) {
    const std::size_t end = log.find('\n', at);
    // The last line may have no newline yet: end is then npos and substr takes the rest of the
    // log.
    const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
    if (line.size() >= ending.size() &&
        line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
      return true;
  }
  return false;
}

} // namespace

void ProgramSystemTest::Publish(const CosNotification::StructuredEvent &event) {
  // Resolved at first use and then reused, so the event manager's name must be bound before the
  // first Publish.
  if (CORBA::is_nil(eventReceiver.in()))
    eventReceiver = Resolve<Tarvo::IEventReceiver>(EventManagerProcess::Name());
  // A program subscribes once it serves requests, a moment after its name resolves: an event
  // for it waits for that (for a program that never subscribes, up to patience).
  if (program && eventManager && program->Running() &&
      !SubscribedIn(ReadFile(eventManager->LogFile()), program->Pid()))
    WaitUntil([&] { return SubscribedIn(ReadFile(eventManager->LogFile()), program->Pid()); },
              patience);
  // The wait's result is not checked: the event goes out even when no subscription was seen.
  eventReceiver->push_structured_event(event);
}

void ProgramSystemTest::Publish(const Tidings::IEventBase &event) {
  // The _var owns the created event and frees it after the call below has returned.
  CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
  Publish(structured.in());
}

} // namespace Brinewright::Testing
