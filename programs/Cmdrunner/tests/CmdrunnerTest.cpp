// The command client: its pure parts, and the program run from a shell beside omniNames,
// the event manager, a registry and a scripted commandable server in this process.
#include "CmdrunnerProgram.h"
#include "CmdrunnerSettings.h"

#include "HostlinkLib/codec/CRC16.h"
#include "HostlinkLib/slave/AddressedPacketEvent.h"

#include "Tidings/events/SendCommandCompleteEvent.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/values/ShellQuote.h"

#include "TarvoTesting/EventManagerFixture.h"
#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RegistryFixture.h"
#include "TarvoTesting/ScriptedCommandable.h"
#include "TarvoTesting/ServerBroker.h"
#include "TarvoTesting/Wait.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brinewright;
using namespace Brinewright::Testing;
using Brinewright::Cmdrunner::CmdrunnerProgram;
using Brinewright::Cmdrunner::CmdrunnerSettings;

namespace {

typedef std::vector<unsigned char> Bytes;

const Bytes abcTo0105 = {0x01, 0x00, 0x0A, 0x64, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x1E, 0x01,
                         0x91, 0x05, 0x01, 0x00, 0x03, 0x00, 0x41, 0x42, 0x43, 0x25, 0xC1};

TEST(CmdrunnerPacketTest, ARemoteCommandIsOneConsoleInputMessageWithTheCRCOfItsBody) {
  const TarvoFramework::ByteArray packet = CmdrunnerProgram::RemotePacket(0x0105, "ABC");
  EXPECT_EQ(Bytes(packet.begin(), packet.end()), abcTo0105);
  const Bytes body(abcTo0105.begin() + 9, abcTo0105.end() - 2);
  EXPECT_EQ(Hostlink::CRC16(body.data(), body.size()).GetValue(), 0xC125);
}

TEST(CmdrunnerAddressTest, AddressesAreDecimalOrHexadecimalAndNothingElse) {
  EXPECT_EQ(CmdrunnerProgram::ConvertAddress("0x0105"), 261u);
  EXPECT_EQ(CmdrunnerProgram::ConvertAddress("0X0105"), 261u);
  EXPECT_EQ(CmdrunnerProgram::ConvertAddress("261"), 261u);
  EXPECT_EQ(CmdrunnerProgram::ConvertAddress(""), 0u);
  for (const char *bad : {"26a", "-1", " 5", "0x1g", "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    try {
      CmdrunnerProgram::ConvertAddress(bad);
      ADD_FAILURE() << "converted";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid address conversion for ") + bad);
    }
  }
  EXPECT_TRUE(CmdrunnerProgram::CanPassAsString("text"));
  EXPECT_FALSE(CmdrunnerProgram::CanPassAsString(std::string("a\0b", 3)));
}

// What one run of the program left: its exit status and its two output streams apart.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class CmdrunnerProgramTest : public NamingServiceTest {
protected:
  void SetUp() override {
    NamingServiceTest::SetUp();
    eventManager = std::make_unique<EventManagerProcess>(*naming, tmp.File("eventmanager"));
    registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry"));
    args = std::make_unique<ArgV>(naming->ServerOrbArgs());
    InitializeServing(broker, *args);
    CORBA::Object_var reference = broker.AdvertizeInstance(&scripted, "Scripted", "");
    scriptedIOR = broker.GetStringizedReference(reference.in());
    recorder = std::make_unique<EventRecorder>(broker.ORB().in(), "cmdrunner-test");

    settings.etSettings.eventServiceName = EventManagerProcess::Name();
    settings.etSettings.eventServiceKind = EventManagerProcess::Kind();
    settings.etSettings.SetEventNameFilter({"CommandComplete"});
    SaveSettings();
  }

  void TearDown() override {
    recorder.reset();
    broker.DeactivateInstance(&scripted);
    registry.reset();
    eventManager.reset();
    broker.Shutdown(true);
    DestroyProcessOrb();
    NamingServiceTest::TearDown();
  }

  void SaveSettings() { settings.Save(tmp.File("Cmdrunner-config.xml")); }

  // The command line through a shell, so that standard output and error stay apart; the
  // ORB options come first, as operators write them. On a terminal, standard output is a
  // pseudo-terminal (script) and standard error still goes to its file.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string> &words,
                                      const std::string &input = "", bool terminal = false,
                                      bool orbArgs = true) {
    std::string line = TarvoFramework::ShellQuote(BuiltProgram("Cmdrunner"));
    for (const std::string &arg : orbArgs ? naming->OrbArgs() : std::vector<std::string>())
      line += " " + TarvoFramework::ShellQuote(arg);
    line += " --config-file " + TarvoFramework::ShellQuote(tmp.File("Cmdrunner-config.xml"));
    for (const std::string &word : words)
      line += " " + TarvoFramework::ShellQuote(word);
    const std::string in = tmp.Write("in" + std::to_string(++runs), input);
    if (terminal)
      line = "script -qec " + TarvoFramework::ShellQuote(line + " 2>" + Err()) + " /dev/null <" +
             in + " >" + Out();
    else
      line += " <" + in + " >" + Out() + " 2>" + Err();
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sh", "-c", line},
                                          tmp.File("shell.log"));
  }
  std::string Out() const { return tmp.File("out" + std::to_string(runs)); }
  std::string Err() const { return tmp.File("err" + std::to_string(runs)); }

  Outcome Run(const std::vector<std::string> &words, const std::string &input = "",
              bool terminal = false, bool orbArgs = true) {
    auto process = Start(words, input, terminal, orbArgs);
    Outcome outcome;
    outcome.status = process->WaitExitCode(30000);
    outcome.out = ReadFile(Out());
    outcome.err = ReadFile(Err());
    return outcome;
  }

  void RegisterScripted(unsigned boardID, unsigned taskID) {
    Tarvo::IRegistrar_var registrar = Tarvo::IRegistrar::_narrow(
        CORBA::Object_var(ResolveName(broker.ORB().in(), "Registrar", "")).in());
    Tarvo::PayloadDescription description;
    description.boardID = static_cast<Tarvo::BoardIDType>(boardID);
    description.taskID = static_cast<Tarvo::TaskIDType>(taskID);
    description.description = "scripted";
    description.ior = scriptedIOR.c_str();
    description.readableName = "Scripted";
    description.descriptiveJSON = "";
    registrar->Register(description, true);
  }

  // The result as text, or the name of a result file after "file:" (owned by the receiver
  // when "owned-file:").
  void PublishCompletion(const std::string &transactionID, const std::string &result, bool complete,
                         bool successful) {
    Tidings::SendCommandCompleteEvent event(settings.commandCompleteEvent, broker);
    event.TransactionID(transactionID);
    event.Requester("someone");
    event.Complete(complete);
    event.Successful(successful);
    if (result.rfind("file:", 0) == 0)
      event.ResultFile(result.substr(5), false);
    else if (result.rfind("owned-file:", 0) == 0)
      event.ResultFile(result.substr(11), true);
    else
      event.ResultVariantString(result);
    Tarvo::IEventReceiver_var events = Tarvo::IEventReceiver::_narrow(
        CORBA::Object_var(ResolveName(broker.ORB().in(), "EventManager", "")).in());
    CosNotification::StructuredEvent_var structured = event.CreateStructuredEvent();
    events->push_structured_event(structured.in());
  }

  // The remote mode: the event set, the lock file in the temporary directory.
  void ConfigureRemote() {
    settings.transmitRemoteCommandEvent = settings.pamssSettings.GetTransmitSettings();
    settings.semaphoreFileName = tmp.File("remote.lock");
    TarvoFramework::PayloadDescription sender = settings.rcSettings.GetPayloadDescription();
    sender.SetBoardID(9);
    sender.SetTaskID(2);
    sender.SetReadableName("Cmdrunner");
    settings.rcSettings.SetPayloadDescription(sender);
    SaveSettings();
  }

  std::vector<Bytes> RemotePackets() {
    std::vector<Bytes> packets;
    for (const auto &e : recorder->Events()) {
      if (settings.pamssSettings.GetTransmitSettings().GetName() !=
          e.header.fixed_header.event_name.in())
        continue;
      Hostlink::AddressedPacketEvent event(broker);
      event.InitFromStructuredEvent(e);
      const auto message = event.GetMessage();
      packets.emplace_back(message->begin(), message->end());
    }
    return packets;
  }

  std::unique_ptr<EventManagerProcess> eventManager;
  std::unique_ptr<RegistryProcess> registry;
  std::unique_ptr<ArgV> args;
  TarvoFramework::ObjectBroker broker{true};
  ScriptedCommandable scripted{ScriptedCommandable::AnswerEcho};
  std::string scriptedIOR;
  std::unique_ptr<EventRecorder> recorder;
  CmdrunnerSettings settings;
  int runs = 0;
};

TEST_F(CmdrunnerProgramTest, ASynchronousResultIsWrittenExactlyToStandardOutput) {
  const Outcome text = Run({"Scripted", "status"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "status");
  // Standard output is not a terminal: no newline anywhere.
  EXPECT_EQ(text.err, "");

  // A command with a zero byte travels as bytes, read from standard input.
  const std::string binary("a\0b\n", 4);
  const Outcome bytes = Run({"Scripted"}, binary);
  EXPECT_EQ(bytes.status, 0) << bytes.err;
  EXPECT_EQ(bytes.out, binary);
}

// A command that takes longer than the limit of the setting: a run under that limit gives up
// and says the command may still be running; a run with a longer limit on its command line,
// started at the same time, gets the result.
TEST_F(CmdrunnerProgramTest, TheCallTimeLimitIsASettingAndAnOption) {
  EXPECT_GT(CmdrunnerSettings().commandCallTimeoutSeconds, 600u);
  settings.commandCallTimeoutSeconds = 1;
  SaveSettings();
  scripted.SetAnswer(ScriptedCommandable::AnswerWhenReleased);
  auto longer = Start({"--calltimeout=120", "Scripted", "long"});
  const std::string longerOut = Out(), longerErr = Err();
  ASSERT_TRUE(WaitUntil([&] { return scripted.Calls().size() == 1; }, std::chrono::seconds(20)));

  const Outcome limited = Run({"Scripted", "long"});
  scripted.Release();
  EXPECT_EQ(limited.status, 4);
  EXPECT_EQ(limited.out, "");
  EXPECT_EQ(limited.err, "No reply from Scripted within 1 seconds; the command may still be "
                         "running there. The limit is the option --calltimeout= or the setting "
                         "commandCallTimeoutSeconds.\n");
  EXPECT_EQ(longer->WaitExitCode(30000), 0) << ReadFile(longerErr);
  EXPECT_EQ(ReadFile(longerOut), "long");

  const Outcome refused = Run({"--calltimeout=0", "Scripted", "long"});
  EXPECT_EQ(refused.status, 5);
  EXPECT_NE(refused.err.find("--calltimeout= takes seconds above 0 and up to 4294967"),
            std::string::npos)
      << refused.err;
}

TEST_F(CmdrunnerProgramTest, OnATerminalTheClosingNewlineGoesToStandardErrorUnlessRefused) {
  const Outcome terminal = Run({"Scripted", "status"}, "", true);
  EXPECT_EQ(terminal.status, 0) << terminal.err;
  EXPECT_EQ(terminal.out, "status");
  EXPECT_EQ(terminal.err, "\n");

  const Outcome refused = Run({"--nonl", "Scripted", "status"}, "", true);
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(refused.out, "status");
  EXPECT_EQ(refused.err, "");
}

TEST_F(CmdrunnerProgramTest, AnAsynchronousCommandWritesEveryCompletionAndEndsWithTheLast) {
  scripted.SetAnswer(ScriptedCommandable::AnswerLater);
  auto process = Start({"Scripted", "sample"});
  ASSERT_TRUE(WaitUntil([&] { return !scripted.Calls().empty(); }, std::chrono::seconds(20)));
  std::vector<std::string> call;
  boost::split(call, scripted.Calls().front(), boost::is_any_of("|"));
  ASSERT_EQ(call.size(), 3u);
  EXPECT_EQ(call[2], call[1] + "-1");

  PublishCompletion("another-1", "not ours ", true, true);
  PublishCompletion(call[2], "first part, ", false, true);
  PublishCompletion(call[2], "last part", true, false);
  EXPECT_EQ(process->WaitExitCode(30000), 4) << ReadFile(Err());
  EXPECT_EQ(ReadFile(Out()), "first part, last part");
}

// A server that takes a command to complete later and then never completes it (it died, or
// its event was lost): the run ends at the limit of the whole command, the setting's or the
// option's, with what came so far and a line saying the command may still be running.
TEST_F(CmdrunnerProgramTest, ACompletionThatNeverComesEndsTheRunAtItsLimit) {
  struct Case {
    const char *what;
    unsigned settingSeconds;
    std::vector<std::string> options;
    const char *partial; // published as an incomplete completion, when not empty
    const char *limitText;
  };
  const std::vector<Case> cases = {
      {"the setting's limit, nothing heard", 2, {}, "", "2"},
      {"the option's limit, part of the output heard",
       600,
       {"--calltimeout=2.5"},
       "first part",
       "2.5"},
  };
  scripted.SetAnswer(ScriptedCommandable::AnswerLater);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings.commandCallTimeoutSeconds = c.settingSeconds;
    SaveSettings();
    const std::size_t callsBefore = scripted.Calls().size();
    std::vector<std::string> words = c.options;
    words.insert(words.end(), {"Scripted", "sample"});
    const auto started = std::chrono::steady_clock::now();
    auto process = Start(words);
    ASSERT_TRUE(
        WaitUntil([&] { return scripted.Calls().size() > callsBefore; }, std::chrono::seconds(20)));
    std::vector<std::string> call;
    boost::split(call, scripted.Calls().back(), boost::is_any_of("|"));
    ASSERT_EQ(call.size(), 3u);
    if (*c.partial)
      PublishCompletion(call[2], c.partial, false, true);

    ASSERT_EQ(process->WaitExitCode(30000), 4) << ReadFile(Err());
    // Not before its limit: the run waited for the completion.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(ReadFile(Out()), c.partial);
    EXPECT_EQ(ReadFile(Err()), std::string("No completion from Scripted within ") + c.limitText +
                                   " seconds; the command may still be running there. The limit "
                                   "is the option --calltimeout= or the setting "
                                   "commandCallTimeoutSeconds.\n");
  }
}

TEST_F(CmdrunnerProgramTest, AResultFileIsPrintedAndRemovedOnlyWhenItIsHandedOver) {
  scripted.SetAnswer(ScriptedCommandable::AnswerLater);
  const std::string kept = tmp.Write("kept.txt", "kept file, ");
  const std::string owned = tmp.Write("owned.txt", "owned file");
  auto process = Start({"Scripted", "files"});
  ASSERT_TRUE(WaitUntil([&] { return !scripted.Calls().empty(); }, std::chrono::seconds(20)));
  std::vector<std::string> call;
  boost::split(call, scripted.Calls().front(), boost::is_any_of("|"));
  ASSERT_EQ(call.size(), 3u);
  PublishCompletion(call[2], "file:" + kept, false, true);
  PublishCompletion(call[2], "owned-file:" + owned, true, true);
  EXPECT_EQ(process->WaitExitCode(30000), 0) << ReadFile(Err());
  EXPECT_EQ(ReadFile(Out()), "kept file, owned file");
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_FALSE(std::filesystem::exists(owned));
}

TEST_F(CmdrunnerProgramTest, StandardInputBeyondTheLimitIsRefused) {
  const Outcome outcome = Run({"Scripted"}, std::string(67108864 + 1, 'x'));
  EXPECT_EQ(outcome.status, 5);
  EXPECT_EQ(outcome.err, "Caught exception std::runtime_error 'Input data stream exceeds maximum "
                         "command content size' while \n");
  EXPECT_TRUE(scripted.Calls().empty());
}

TEST_F(CmdrunnerProgramTest, APingWaitGivesUpAfterItsTimeAndRefusesABadTime) {
  const Outcome gone = Run({"--pingwait", "Scripted", "0"});
  EXPECT_EQ(gone.status, 1) << gone.err;
  EXPECT_EQ(gone.out, "Timeout on ping request to Scripted\n");

  const Outcome bad = Run({"--pingwait", "Registrar", "5s"});
  EXPECT_EQ(bad.status, 5);
  EXPECT_NE(bad.err.find("' while converting timeout parameter\n"), std::string::npos) << bad.err;
}

TEST_F(CmdrunnerProgramTest, MisuseEndsWithItsStatusAndTheUsage) {
  const Outcome none = Run({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("No server name was specified\n\nUsage: (1) ", 0), 0u) << none.err;
  EXPECT_NE(none.err.find("The typical ORB parameter list is:  -ORBInitRef "
                          "NameService=corbaname::localhost\n"),
            std::string::npos);

  // Options the program takes away do not count as arguments.
  const Outcome many = Run({"Scripted", "LogType=lt_none", "a", "--NONL", "b"});
  EXPECT_EQ(many.status, 2);
  EXPECT_EQ(many.err.rfind("Too many options were specified: give the command as one argument, "
                           "in quotes: Scripted 'a b'\n\nUsage: (1) ",
                           0),
            0u)
      << many.err;

  const Outcome timeout = Run({"--timeout=5", "Scripted", "x"});
  EXPECT_EQ(timeout.status, 5);
  EXPECT_EQ(timeout.err, "Caught exception std::invalid_argument 'Local command executions cannot "
                         "specify timeout' while \n");

  const Outcome unknown = Run({"Nobody", "x"});
  EXPECT_EQ(unknown.status, 5);
  EXPECT_EQ(unknown.err, "Caught exception std::invalid_argument 'Nobody is not an advertised "
                         "service name: --list shows the names' while validating/translating "
                         "server name\n");

  std::filesystem::remove(tmp.File("Cmdrunner-config.xml"));
  const Outcome noSettings = Run({"Scripted", "x"});
  EXPECT_EQ(noSettings.status, 5);
  EXPECT_EQ(noSettings.err.rfind("Caught exception ", 0), 0u) << noSettings.err;
  EXPECT_NE(noSettings.err.find("' while loading the settings\n\nUsage: (1) "), std::string::npos)
      << noSettings.err;
  EXPECT_NE(noSettings.err.find(": name it with --config-file <file>"), std::string::npos)
      << noSettings.err;
}

// The statuses of the README's table, each with a run that ends with it and the start of
// what it writes; the table holds exactly these statuses.
TEST_F(CmdrunnerProgramTest, EveryStatusOfTheReadmeTableIsTheOneARunEndsWith) {
  struct Case {
    const char *name;
    std::vector<std::string> words;
    ScriptedCommandable::Answer answer;
    int status;
    const char *begins; // what the run writes, standard output first
    bool orbArgs;
  };
  const std::vector<Case> cases = {
      {"command", {"Scripted", "x"}, ScriptedCommandable::AnswerEcho, 0, "x", true},
      {"list", {"--list"}, ScriptedCommandable::AnswerEcho, 0, "", true},
      {"nothing", {}, ScriptedCommandable::AnswerEcho, 1, "No server name was specified\n", false},
      {"only options",
       {"LogType=LT_DEBUG", "--nonl"},
       ScriptedCommandable::AnswerEcho,
       1,
       "No server name was specified\n",
       true},
      {"unanswered ping-wait",
       {"--pingwait", "Scripted", "0"},
       ScriptedCommandable::AnswerEcho,
       1,
       "Timeout on ping request to Scripted",
       true},
      {"too many",
       {"Scripted", "a", "b"},
       ScriptedCommandable::AnswerEcho,
       2,
       "Too many options",
       true},
      {"refused",
       {"Scripted", "x"},
       ScriptedCommandable::RaiseBadParameter,
       4,
       "Caught CORBA exception ",
       true},
      {"unknown name",
       {"Nobody", "x"},
       ScriptedCommandable::AnswerEcho,
       5,
       "Caught exception std::invalid_argument 'Nobody is not an advertised service name",
       true},
      {"ping-wait without its time",
       {"--pingwait", "Scripted"},
       ScriptedCommandable::AnswerEcho,
       5,
       "Caught exception std::invalid_argument '--pingwait takes a server name and a time in "
       "seconds: --pingwait server-name max-time' while reading the command line\n",
       true},
      {"ping without a name",
       {"--ping"},
       ScriptedCommandable::AnswerEcho,
       5,
       "Caught exception std::invalid_argument '--ping takes one server name",
       true},
      {"undecodable result",
       {"Scripted", "x"},
       ScriptedCommandable::AnswerStructure,
       6,
       "The result of Scripted could not be decoded: ",
       true},
  };
  std::set<int> statuses;
  for (const Case &c : cases) {
    scripted.SetAnswer(c.answer);
    const Outcome outcome = Run(c.words, "", false, c.orbArgs);
    EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.err;
    const std::string text = outcome.out + outcome.err;
    EXPECT_EQ(text.rfind(c.begins, 0), 0u) << c.name << ": " << text;
    statuses.insert(c.status);
  }

  std::ifstream readme(std::string(TARVO_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme) << "README.md";
  std::set<int> table;
  bool inSection = false;
  const std::regex row(R"(^\| ([0-9]+) \| .*\|$)");
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0)
      inSection = line == "## The command client's exit status";
    std::smatch match;
    if (inSection && std::regex_match(line, match, row))
      table.insert(std::stoi(match[1]));
  }
  EXPECT_EQ(table, statuses);
}

// Asked for its usage, the client prints it on standard output and ends well, whatever its
// settings: a shell user asks before anything is set up.
TEST_F(CmdrunnerProgramTest, HelpPrintsTheUsageAndSucceeds) {
  // A command text that happens to be "--help" is still a command for the server.
  const Outcome command = Run({"Scripted", "--help"});
  EXPECT_EQ(command.status, 0) << command.err;
  EXPECT_EQ(command.out.rfind("--help", 0), 0u) << command.out; // the server's echo
  EXPECT_EQ(command.out.find("Usage: "), std::string::npos) << command.out;

  std::filesystem::remove(tmp.File("Cmdrunner-config.xml"));
  for (const char *help : {"--help", "-h", "--HELP"}) {
    const Outcome outcome = Run({help});
    EXPECT_EQ(outcome.status, 0) << help << outcome.err;
    EXPECT_EQ(outcome.out.rfind("Usage: (1) ", 0), 0u) << help << outcome.out;
    EXPECT_EQ(outcome.err, "") << help;
  }
}

TEST_F(CmdrunnerProgramTest, ABoardAddressNamesTheServerRegisteredThere) {
  RegisterScripted(1, 5);
  for (const char *address : {"--address=0x0105", "--address=261"}) {
    const Outcome outcome = Run({address, "via address"});
    EXPECT_EQ(outcome.status, 0) << address << outcome.err;
    EXPECT_EQ(outcome.out, "via address") << address;
  }
  const Outcome missing = Run({"--address=0x0106", "x"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_NE(missing.err.find("No match for --address=0x0106 (262) in services registered with "
                             "Registrar"),
            std::string::npos)
      << missing.err;
}

TEST_F(CmdrunnerProgramTest, APingPrintsTheServersClockAndBothDelays) {
  const Outcome ping = Run({"--PING", "Registrar"});
  EXPECT_EQ(ping.status, 0) << ping.err;
  const std::regex figures(R"(^[0-9.]+ \(time delta=[-0-9.e]+\+[-0-9.e]+=[-0-9.e]+\)\n$)");
  EXPECT_TRUE(std::regex_match(ping.out, figures)) << ping.out;

  const Outcome up = Run({"--pingwait", "Registrar", "5"});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "Registrar is up\n");

  const Outcome list = Run({"--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "EventManager/\nRegistrar/\nScripted/");
}

TEST_F(CmdrunnerProgramTest, ARemoteCommandIsPublishedForTheBoardLink) {
  ConfigureRemote();
  auto process = Start({"--timeout=5", "--remote=0x0105", "ABC"});
  ASSERT_TRUE(WaitUntil([&] { return !RemotePackets().empty(); }, std::chrono::seconds(20)))
      << ReadFile(Err());
  EXPECT_EQ(RemotePackets().front(), abcTo0105);
}

// The inode of a file has a waiter on its lock when /proc/locks lists a blocked request.
bool HasLockWaiter(const std::string &file) {
  struct stat status;
  if (::stat(file.c_str(), &status) != 0)
    return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
      return true;
  return false;
}

TEST_F(CmdrunnerProgramTest, RemoteCommandsWaitForTheLockFile) {
  ConfigureRemote();
  const int held = ::open(settings.semaphoreFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto process = Start({"--remote=0x0105", "ABC"});
  ASSERT_TRUE(WaitUntil([&] { return HasLockWaiter(settings.semaphoreFileName); },
                        std::chrono::seconds(20)))
      << ReadFile(Err());
  EXPECT_TRUE(RemotePackets().empty());
  ::close(held);
  EXPECT_TRUE(WaitUntil([&] { return !RemotePackets().empty(); }, std::chrono::seconds(20)));
}

} // namespace

// The defaults work once the event manager is named: the transceiver's placeholder filter
// (kept by files an older client wrote) does not leave out the completion awaited.
TEST_F(CmdrunnerProgramTest, WrittenDefaultsReceiveTheCompletionOfAnAsynchronousCommand) {
  struct Case {
    const char *what;
    bool placeholderFilter;
  };
  for (const Case &c :
       {Case{"the defaults", false}, Case{"an older file's placeholder filter", true}}) {
    SCOPED_TRACE(c.what);
    settings = CmdrunnerSettings();
    settings.etSettings.eventServiceName = EventManagerProcess::Name();
    settings.etSettings.eventServiceKind = EventManagerProcess::Kind();
    if (c.placeholderFilter) {
      settings.etSettings.SetEventNameFilter({"event-name"});
      settings.etSettings.SetEventTypeFilter({Tidings::EventType("sample-type", "sample-domain")});
    }
    SaveSettings();
    scripted.SetAnswer(ScriptedCommandable::AnswerLater);
    const std::size_t before = scripted.Calls().size();
    auto process = Start({"--calltimeout=60", "Scripted", "MAG --start"});
    ASSERT_TRUE(
        WaitUntil([&] { return scripted.Calls().size() > before; }, std::chrono::seconds(20)));
    std::vector<std::string> call;
    boost::split(call, scripted.Calls().back(), boost::is_any_of("|"));
    ASSERT_EQ(call.size(), 3u);
    PublishCompletion(call[2], "started", true, true);
    EXPECT_EQ(process->WaitExitCode(30000), 0) << ReadFile(Err());
    EXPECT_EQ(ReadFile(Out()), "started");
  }
}

// Listing and pinging need only the naming service and the server: they work while the
// event manager is away, and a ping-wait begun before its server is advertised ends once it
// answers.
TEST_F(CmdrunnerProgramTest, ListingAndPingingNeedNoEventManagerAndWaitForAServerStillStarting) {
  eventManager.reset();
  const Outcome list = Run({"--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  const Outcome ping = Run({"--ping", "Registrar"});
  EXPECT_EQ(ping.status, 0) << ping.err;

  registry.reset();
  auto waiting = Start({"--pingwait", "Registrar", "60"});
  registry = std::make_unique<RegistryProcess>(*naming, tmp.File("registry2"));
  EXPECT_EQ(waiting->WaitExitCode(90000), 0) << ReadFile(Err());
  EXPECT_EQ(ReadFile(Out()), "Registrar is up\n");
}

TEST_F(CmdrunnerProgramTest, TheUsageNamesTheSettingsFileOption) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--config-file file"), std::string::npos) << help.out;
}

// A server that is frozen holds a ping until the ORB's own time-out; the wait still ends
// about its own time (here 1 s; the bound leaves room for a loaded machine, and stays under
// the ORB's 10 s).
TEST_F(CmdrunnerProgramTest, APingWaitOnAFrozenServerEndsAtItsOwnTime) {
  ASSERT_TRUE(registry->Process().Signal(SIGSTOP));
  auto waiting = Start({"--pingwait", "Registrar", "1"});
  const int status = waiting->WaitExitCode(8000);
  registry->Process().Signal(SIGCONT);
  EXPECT_EQ(status, 1) << ReadFile(Err());
  EXPECT_EQ(ReadFile(Out()), "Timeout on ping request to Registrar\n");
}
