#pragma once

#include "NereonCommand.h"
#include "NereonControllerInterface.h"
#include "NereonControllerSettings.h"
#include "NereonExceptions.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/logging/Logger.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Nereon {

// The "Nereon" commands. Each verb class has a Parse that returns a command
// when the line is its verb, nothing when it is not, and raises ParamError
// when it is its verb with wrong arguments.

// State and default behaviour of every command.
class ConcreteNereonCommand : public NereonCommand {
public:
  ConcreteNereonCommand(TarvoFramework::Logger &logger, const NereonControllerSettings &settings,
                        NereonControllerInterface &controller, const std::string &requester,
                        const std::string &transactionID, const std::string &response = "");

  void Abort(const std::string &text) override { SetException(Exceptions::AbortedType, text); }
  void ActionStart() override;
  bool ActionWait(std::string &result) override;
  void Execute() override;
  std::string GetResult() override;
  void SignalStarted() override { started.Post(); }
  void SignalComplete() override;
  void AsynchComplete() override;
  void ACKResponse(const std::string &) override { SetResponse("ACK,\t" + GetResponse()); }
  void NAKResponse(const std::string &) override { SetResponse("NAK,\t" + GetResponse()); }
  std::string GetRequester() override { return requester; }
  std::string GetTransID() override { return transactionID; }
  std::string GetResponse() override;

  void SetException(int kind, const std::string &text);
  void SetResponse(const std::string &text);
  // Raises the recorded failure, if any.
  void DoThrow();

protected:
  // Runs the verb's work under the error path shared by every verb: the
  // response becomes a "NAK" and the failure is raised as NotReady.
  void ExecuteGuarded(const std::string &commandLine, bool messageAlone,
                      const std::function<void()> &work);

  NereonControllerInterface &controller;
  TarvoFramework::Logger &logger;
  const NereonControllerSettings &settings;

private:
  TarvoFramework::Semaphore started{0, false};
  TarvoFramework::Semaphore completed{0, false};
  std::mutex stateMutex; // the response is written on the listener's thread too
  int failureKind = Exceptions::None;
  std::string failureText;
  const std::string requester;
  const std::string transactionID;
  std::string response;
};

// What every Parse takes.
struct NereonParseContext {
  TarvoFramework::Logger &logger;
  const NereonControllerSettings &settings;
  NereonControllerInterface &controller;
  const TarvoFramework::CmdLineParser &line;
  const std::string &requester;
  const std::string &transactionID;
};

// A command of one line: its result is its response.
class NereonVerbCommand : public ConcreteNereonCommand {
public:
  explicit NereonVerbCommand(const NereonParseContext &context);
  std::string GetResult() override;

protected:
  const std::string commandLine; // as given, for the response
};

// A sentence sent up to noResponseTries times until a block holds the answer.
class NereonRequestCommand : public NereonVerbCommand {
public:
  NereonRequestCommand(const NereonParseContext &context, const std::string &sentence,
                       const std::string &expected);
  void Execute() override;
  void CommandComplete(NereonControllerInterface &controller, const std::string &received);

protected:
  // The line is exactly the keyword and the verb.
  static bool IsBareVerb(const NereonParseContext &context, const char *verb);

private:
  const std::string sentence;
  const std::string expected;
  TarvoFramework::Semaphore answered{0, false};
};

class NereonVersionCommand : public NereonRequestCommand {
public:
  using NereonRequestCommand::NereonRequestCommand;
  static NereonCommandPtr Parse(const NereonParseContext &context);
};

class NereonGetconfigCommand : public NereonRequestCommand {
public:
  using NereonRequestCommand::NereonRequestCommand;
  static NereonCommandPtr Parse(const NereonParseContext &context);
};

class NereonSetconfigCommand : public NereonRequestCommand {
public:
  using NereonRequestCommand::NereonRequestCommand;
  static NereonCommandPtr Parse(const NereonParseContext &context);
};

class NereonResetCommand : public NereonRequestCommand {
public:
  using NereonRequestCommand::NereonRequestCommand;
  static NereonCommandPtr Parse(const NereonParseContext &context);
};

class NereonDebugCommand : public NereonVerbCommand {
public:
  NereonDebugCommand(const NereonParseContext &context, const std::string &level);
  static NereonCommandPtr Parse(const NereonParseContext &context);
  void Execute() override;

private:
  const std::string level;
};

class NereonPowerCommand : public NereonVerbCommand {
public:
  NereonPowerCommand(const NereonParseContext &context, bool on);
  static NereonCommandPtr Parse(const NereonParseContext &context);
  void Execute() override;
  void CommandComplete(NereonControllerInterface &controller, const std::string &text, int status);

private:
  const bool on;
};

class NereonOutputCommand : public NereonVerbCommand {
public:
  NereonOutputCommand(const NereonParseContext &context, const std::string &verb, bool status,
                      const std::string &fileName);
  static NereonCommandPtr Parse(const NereonParseContext &context);
  void Execute() override;

private:
  void Apply();

  const std::string verb;
  const bool status;
  const std::string fileName;
};

class NereonReportrateCommand : public NereonVerbCommand {
public:
  NereonReportrateCommand(const NereonParseContext &context, int interval);
  static NereonCommandPtr Parse(const NereonParseContext &context);
  void Execute() override;

private:
  const int interval;
};

class NereonGPSCommand : public NereonVerbCommand {
public:
  NereonGPSCommand(const NereonParseContext &context, const std::string &verb, bool status,
                   const std::string &fileName);
  static NereonCommandPtr Parse(const NereonParseContext &context);
  void Execute() override;

private:
  void Apply();

  const std::string verb;
  const bool status;
  const std::string fileName;
};

// The commands of several lines, run in order and reported once.
class MultipleLinesCommand : public ConcreteNereonCommand {
public:
  typedef std::list<NereonCommandPtr> CommandList;

  MultipleLinesCommand(TarvoFramework::Logger &logger, const NereonControllerSettings &settings,
                       NereonControllerInterface &controller, std::shared_ptr<CommandList> commands,
                       const std::string &requester, const std::string &transactionID);
  // Tarvo::BadParameter "command", "No commands were given" when no line is a command.
  // With fileName, the lines come from that run file: they are never logged, and a line
  // that does not parse is named by its number only, since the file may hold any text.
  static NereonCommandPtr Parse(TarvoFramework::Logger &logger,
                                const NereonControllerSettings &settings,
                                NereonControllerInterface &controller,
                                const std::vector<std::string> &lines, const std::string &requester,
                                const std::string &transactionID,
                                const std::string *fileName = nullptr);
  void Execute() override;
  std::string GetResult() override;
  // Writes each non-empty line of the text as "(number) line".
  static void AppendResults(std::ostream &out, const std::string &text, int number);

private:
  std::shared_ptr<CommandList> commands;
  std::string combinedResult;
};

// Turns a command file into the command of its lines.
class NereonRunCommand {
public:
  static NereonCommandPtr Parse(const NereonParseContext &context);

private:
  static NereonCommandPtr ParseRunFile(const NereonParseContext &context,
                                       const std::string &fileName,
                                       const std::vector<std::string> &lines);
};

} // namespace Nereon
} // namespace Brinewright
