#pragma once

#include "CmdrunnerSettings.h"

#include "Tidings/registry/RegistrarClient.h"
#include "Tidings/transport/EventTransceiver.h"

#include "TarvoFramework/broker/BwtTarvoObjectBroker.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace Brinewright {
namespace Cmdrunner {

// The shell front end of the system's text commands: runs one command on a server named
// in the naming service (or by board address through the payload registry) and writes its
// result, synchronous or by "CommandComplete" events, to standard output; or lists the
// advertised names, pings a server, waits for one, or sends the command to a board
// address through the board link. The ORB runs on the main thread, the command on a
// second one; the exit status tells the outcome.
class CmdrunnerProgram {
public:
  // Status of a run whose broker stopped before the command had an outcome.
  static constexpr int InterruptedStatus = 3;
  // How long a remote command stays registered so that the board link can take it.
  static constexpr int RemoteHoldSeconds = 30;
  // The option that sets the SendCommand time limit in seconds.
  static constexpr const char *CallTimeoutOption = "--calltimeout=";

  CmdrunnerProgram(int argc, char **argv);
  ~CmdrunnerProgram();
  CmdrunnerProgram(const CmdrunnerProgram &) = delete;
  CmdrunnerProgram &operator=(const CmdrunnerProgram &) = delete;

  // The whole program; returns the exit status.
  int Run();
  void ShowUsage(std::ostream &stream) const;

  // The level-2 console-input command for a board address, as the board link takes it: a
  // 2-byte prefix, then header, body and the CRC of the body.
  static TarvoFramework::ByteArray RemotePacket(unsigned short address, const std::string &text);
  // Decimal, or hexadecimal after "0x"; std::invalid_argument for anything else.
  static unsigned long ConvertAddress(const std::string &text);
  // True when no byte is 0.
  static bool CanPassAsString(const std::string &bytes);

private:
  typedef std::lock_guard<std::mutex> Guard;

  void Run2();
  // Whether the first argument after the ORB's options and the settings file's is --help
  // (or -h): that asks for the usage, before settings are read or the ORB is started.
  bool AsksForHelp() const;
  std::string FirstWord() const;
  // The message, an empty line and the usage on standard error; the status.
  int Misuse(const std::string &message, int status) const;
  int RunCommandLine();
  void LoadSettings();
  void InitObjectBroker();
  void SetArgs(int argc, char **argv);
  void ParseOptions();
  // Milliseconds of a call time limit given in seconds; source names where it came from.
  static unsigned long CallTimeoutMs(double seconds, const std::string &source);
  // --list, --ping or --pingwait: needs no event manager.
  bool IsDiagnostic() const;
  void StartEventReceiver();
  void QueueShutdown(int status);
  // The error line of an exception (and the usage when the broker is not up); the status.
  int ReportException();

  int ListServers();
  int Ping(const std::string &server);
  int PingWait(const std::string &server, double seconds);
  std::string ValidateTranslateServerName(const std::string &server);
  static double GetCurrentTime();

  int ExecuteCommand(const std::string &server, const std::string &text, double timeout,
                     bool timeoutGiven, bool wait);
  // Waits, for at most the command's limit, until the completions can reach this program.
  void AwaitSubscription();
  int ExecuteLocalCommand(const std::string &server, const std::string &text, bool wait);
  int ExecuteRemoteCommand(unsigned long address, const std::string &text, double timeout);
  // Waits for the complete completion event until the deadline; false when none came, and
  // then later events are ignored.
  bool AwaitCompletion(std::chrono::steady_clock::time_point deadline);
  void CommandCompleteHandler(Tidings::EventTransceiver &transceiver,
                              const Tidings::IEventBase &event);
  void DecodeResult(const CORBA::Any &result, std::ostream &stream);
  static void CatFile(const std::string &fileName, std::ostream &stream);
  std::string Collect(std::FILE *input) const;
  void EndResult();

  const std::string programPath;
  std::atomic<bool> brokerInitialized{false};
  const std::size_t standardInputLimit = 67108864;
  CmdrunnerSettings settings;
  std::string requesterID;
  std::vector<std::string> args;
  // The ORB's argument vector must outlive the ORB.
  std::vector<std::vector<char>> orbArgStorage;
  std::vector<char *> orbArgs;
  std::unique_ptr<TarvoFramework::ObjectBroker> broker;
  std::unique_ptr<TarvoFramework::Logger> logger;
  std::unique_ptr<Tidings::EventTransceiver> transceiver;
  std::unique_ptr<PortableServer::ServantBase> servant;
  std::string progress;
  // Guards the pending transaction ID and the last-completion flag; a completion handler
  // holds it throughout, so the output of two events never mixes.
  std::mutex completionMutex;
  std::string pendingTransactionID;
  std::atomic<int> exitStatus{InterruptedStatus};
  std::atomic<bool> statusRecorded{false};
  boost::shared_ptr<Tidings::RegistrarClient> registrarClient;
  TarvoFramework::SignalConnection completeConnection;
  TarvoFramework::Semaphore completed{0, false};
  CORBA::Object_var self;
  bool trailingNewline;
  // The SendCommand time limit in milliseconds: the option, else the setting.
  unsigned long callTimeoutMs = 0;
  bool lastCompletionSuccessful = true;
  std::thread commandThread;
  std::atomic<bool> commandThreadDone{false};
};

} // namespace Cmdrunner
} // namespace Brinewright
