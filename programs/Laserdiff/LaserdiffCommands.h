#pragma once

#include "LaserdiffControllerBase0.h"
#include "LaserdiffControllerSettings.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/logging/Logger.h"

#include <boost/enable_shared_from_this.hpp>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

typedef LaserdiffControllerBase0::ParsingContext LaserdiffParsingContext;

// What every particle-size command shares: its tokens, the settings, the
// reply buffer that the listener thread fills through ProcessInput, and the
// exchange of "break, send, wait" with the instrument.
//
// Threads and locks. The controller's worker runs Execute: it sends through
// the controller and waits for `arrived` (a semaphore) with no lock of the
// command held; the controller's listener thread hands each received line to
// ProcessInput while it holds the controller's lineMutex. replyMutex guards
// the reply buffer and is held while Wanted decides on a line; the sensor
// command's keyMutex guards its reply key and multi-line flag, and its Wanted
// takes it under replyMutex. Order: the controller's lineMutex, then
// replyMutex, then keyMutex. Nothing under either calls the controller, and
// neither is held during a send or a wait.
class LaserdiffCommand : public LaserdiffConcreteCommand,
                         public boost::enable_shared_from_this<LaserdiffCommand> {
public:
  LaserdiffCommand(LaserdiffControllerBase0 &controller, const TarvoFramework::CmdLineParser &line,
                   TarvoFramework::Logger &logger, const LaserdiffControllerSettings &settings);

  // On the listener thread: keeps the line and posts when Wanted says so.
  void ProcessInput(LaserdiffControllerBase0 &controller, const std::string &line);

  // The keyword "Laserdiff" and one of the verbs, in any letter case.
  static bool Matches(const TarvoFramework::CmdLineParser &line,
                      std::initializer_list<const char *> verbs);
  // "Too many arguments" above, "Too few arguments" below.
  static void CheckCount(const TarvoFramework::CmdLineParser &line, std::size_t least,
                         std::size_t most);
  // "; status=" and the controller's status now.
  std::string StatusSuffix() const;
  // The failure text of a power-on or set-up the instrument did not answer, once it is
  // switched off again.
  std::string FailedSetUp(const std::string &cause);
  std::string StatusText() const;

protected:
  // Keep: append the line (and `after`) to the reply buffer. Post: wake the
  // waiting command.
  struct Take {
    bool keep;
    bool post;
    const char *after = "";
  };
  // Which received lines count; the base keeps none.
  virtual Take Wanted(const std::string &line);

  // Up to noResponseTries times, none once the program's stop began: a break,
  // the text, a wait of responseTimeoutSeconds; true once a wait succeeds with
  // `expected` in the reply buffer (any text when `expected` is empty).
  bool Exchange(const std::string &text, const std::string &expected);
  // One wait of responseTimeoutSeconds.
  bool WaitForReply();
  bool WaitForReply(unsigned milliseconds);
  // Whether the program's stop began: no command is tried again after it.
  static bool Stopping();
  std::string Reply() const;
  void ClearReply();
  // The reply so far, emptied in the same step.
  std::string TakeReply();

  // From OFF: PowerOn (and WakeUp when it comes up asleep); from SLEEPING:
  // WakeUp. False after recording the failure with the given numbers.
  bool Prepare(int powerOnFailure, int wakeAfterPowerOnFailure, bool wakeAfterPowerOn);
  // The start of the commands that talk to an instrument that is not
  // sampling: signals the start; refuses with failure 3 while it samples;
  // then prepares it without a wake-up after power-on.
  bool StartOnAnIdleInstrument();

  void Output(const std::string &text);
  void Fail(int number, const std::string &text) { SetException(number, text); }
  // The file commands open files of the instrument file directory only: a
  // name with a directory part, "." or ".." fails with the given number.
  bool CheckPlainFileName(const std::string &name, int failureNumber);
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // Connects ProcessInput for as long as the returned connection lives. The listener shares
  // the command, so a caller dropping it after its wait never frees it under a listener
  // still inside ProcessInput.
  TarvoFramework::SignalConnection Listen();

  std::vector<std::string> tokens;
  TarvoFramework::Logger &logger;
  const LaserdiffControllerSettings &settings;
  TarvoFramework::Semaphore arrived{0, false};

private:
  mutable std::mutex replyMutex;
  std::string reply;
};

typedef LaserdiffCommandPtr (*LaserdiffCommandParser)(LaserdiffControllerBase0 &,
                                                      const TarvoFramework::CmdLineParser &,
                                                      LaserdiffParsingContext &,
                                                      TarvoFramework::Logger &,
                                                      const LaserdiffControllerSettings &);

#define LASERDIFF_COMMAND_PARSE                                                                    \
  static LaserdiffCommandPtr Parse(                                                                \
      LaserdiffControllerBase0 &controller, const TarvoFramework::CmdLineParser &line,             \
      LaserdiffParsingContext &context, TarvoFramework::Logger &logger,                            \
      const LaserdiffControllerSettings &settings)

// "--sleep" [timer=seconds]
class LaserdiffSleepCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  Take Wanted(const std::string &line) override;
  void SetTimer(const std::string &value);
};

// "--wakeUp"
class LaserdiffWakeupCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;
};

// "--start"; keeps its own copy of the settings.
class LaserdiffStartCommand : public LaserdiffCommand {
public:
  LaserdiffStartCommand(LaserdiffControllerBase0 &controller,
                        const TarvoFramework::CmdLineParser &line, TarvoFramework::Logger &logger,
                        const LaserdiffControllerSettings &settings);
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  Take Wanted(const std::string &line) override;
  LaserdiffControllerSettings ownSettings;
};

// "--stop" and "--break"
class LaserdiffStopCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  Take Wanted(const std::string &line) override;
  void Stop();
  void Break();
};

// "--setVal" name=value ...: writes settings into the instrument, gathers its
// confirmations and then saves the user settings.
class LaserdiffSetValCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

  // The fourteen names "--setVal" accepts, in any case.
  static bool CheckSetValCommands(const std::string &name);

private:
  Take Wanted(const std::string &line) override;
  // The instrument's confirmation of one token; empty when it never came.
  std::string Confirm(const std::string &token);
  void Report(const std::string &output);
};

// "--getVal" name ...: the instrument's settings as "name=value" items.
class LaserdiffGetValCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

  // The nineteen names "--getVal" accepts ("ALL" among them), in any case.
  static bool CheckGetValCommands(const std::string &name);

private:
  std::string Items(const LaserdiffSettings &values, bool cached);
};

// "--status"
class LaserdiffStatusCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;
};

// "--on" and "--off"
class LaserdiffPowerCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  void On();
  void Off();
};

// "--command" with one two-letter instrument command.
class LaserdiffSensorCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

  // The twenty commands that "--command" passes on.
  static bool CheckLaserdiffCommands(const std::string &command);
  // The text a line must hold to answer the command; empty for any line.
  static std::string ReplyText(const std::string &command);
  // The reply as the caller sees it: "DD" gives the data file names joined
  // by ", ", every other command the kept lines run together.
  static std::string ProcessCommandPutput(const std::string &buffer, const std::string &command);

private:
  Take Wanted(const std::string &line) override;
  std::mutex keyMutex;
  std::string replyKey;
  bool multiLine = false;
};

// "--resetDepthOffset"
class LaserdiffResetDepthSensorCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  Take Wanted(const std::string &line) override;
};

// "--settings" save [file], load file, list, default(s): user-settings files
// in the instrument file directory, and pushing settings to the instrument.
class LaserdiffUserSettingsCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  void Save();
  void Load();
  void List();
  void SendDefaults();
  // Each command line after a break, without waiting for answers.
  // False when the stop cut the settings short.
  bool SendSettings(const LaserdiffSettings &values);
};

// "--output" with the name of the sample file.
class LaserdiffOutputCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;
};

// "--telemetry" with "rate=" seconds or "state=" on or off.
class LaserdiffTelemetryCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  void SetRate(const std::string &value);
  void SetState(const std::string &value);
};

// "--setProcessing" kind=file and "--getProcessing" kind: the four files the
// sample and background computations read, in the instrument file directory.
class LaserdiffProcessingFilesCommand : public LaserdiffCommand {
public:
  using LaserdiffCommand::LaserdiffCommand;
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  void Set(const std::string &argument);
  void Get(const std::string &argument);
};

// "--deleteFile" with a file on the instrument's own storage; keeps its own
// copy of the settings.
class LaserdiffDeleteFileCommand : public LaserdiffCommand {
public:
  LaserdiffDeleteFileCommand(LaserdiffControllerBase0 &controller,
                             const TarvoFramework::CmdLineParser &line,
                             TarvoFramework::Logger &logger,
                             const LaserdiffControllerSettings &settings);
  LASERDIFF_COMMAND_PARSE;
  void Execute() override;

private:
  Take Wanted(const std::string &line) override;
  LaserdiffControllerSettings ownSettings;
  // Set once "y" is sent: from then on the prompt answers too.
  std::atomic<bool> confirming{false};
};

#undef LASERDIFF_COMMAND_PARSE

// The verbs in the order they are offered a line (after "--run").
const std::vector<LaserdiffCommandParser> &LaserdiffCommandParsers();

} // namespace Laserdiff
} // namespace Brinewright
