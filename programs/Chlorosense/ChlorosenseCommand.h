#pragma once

#include "ChlorosenseControllerBase0.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/logging/Logger.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Chlorosense {

typedef ChlorosenseControllerBase0::ParsingContext ChlorosenseParsingContext;

// The base of every fluorometer command: the controller, the logger, the
// settings, the words of its command line, a reply semaphore and the text
// collected from the instrument's lines. Instrument lines arrive on the
// listener thread; the collected text is guarded for that.
class ChlorosenseCommand : public ChlorosenseConcreteCommand {
public:
  // Failures of this driver's commands are reported as run-time errors.
  static constexpr int failureNumber = 10;

  ChlorosenseCommand(ChlorosenseControllerBase0 &controller, const std::vector<std::string> &words,
                     TarvoFramework::Logger &logger, const ChlorosenseControllerSettings &settings);

  // Default reply handler: collects the line; a prompt ("L:") or "00" is the answer.
  virtual void ProcessInput(ChlorosenseControllerBase0 &controller, const std::string &line);

  // Sends CR until the instrument answers with its prompt; 0, or -1 after
  // recording "failed to wake up", naming the instrument's line.
  int WakeUp();

  // Parsing helpers: the keyword and one of the verbs, both in any letter case.
  static bool Matches(const TarvoFramework::CmdLineParser &parser, const std::string &keyword,
                      const std::vector<std::string> &verbs);
  // "Too many arguments" when the line has more than maxTokens tokens.
  static void LimitTokens(const TarvoFramework::CmdLineParser &parser, unsigned maxTokens);

protected:
  // Up to noResponseTries times: sends the request and waits for the semaphore.
  // True when it was posted.
  bool Request(const std::string &request, TarvoFramework::Semaphore &semaphore);
  bool Request(const std::string &request) { return Request(request, replySemaphore); }
  // Sets the instrument's date ("d", answered with DDMMYY) and then its time
  // ("t", answered with HHMMSS), both UTC, while the instrument asks for them.
  // An unanswered date is recorded as "failed to set date" when asked to, an
  // unanswered time as "failed to set time". True when the time was set.
  bool SetClock(TarvoFramework::Semaphore &semaphore, bool recordDateFailure);
  void Fail(const std::string &text) { SetException(failureNumber, text); }
  void Output(const std::string &text);
  void OutputTag(const std::string &tag, const std::string &value);
  void Collect(const std::string &line);
  std::string Collected() const;
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // Connects the handler to the received lines for the life of the returned connection.
  TarvoFramework::SignalConnection ListenWith(std::function<void(const std::string &)> handler);
  TarvoFramework::SignalConnection Listen();
  // The request dialogue: the wake-up when asked for, then the request up to
  // noResponseTries times while the handler sees every line; the handler
  // posts the reply semaphore on the awaited line. False when no answer came
  // (a failed wake-up is recorded already).
  bool Dialogue(const std::string &request, bool wakeUp,
                std::function<void(const std::string &)> handler);
  // The same, recording the collected text as the failure when no answer came.
  bool DialogueOrFail(const std::string &request, bool wakeUp,
                      std::function<void(const std::string &)> handler);
  // Runs the action; a failure is logged and recorded as "<name> caught <type> '<what>'".
  void Reported(const char *name, const std::function<void()> &action);

  TarvoFramework::Logger &logger;
  const ChlorosenseControllerSettings &settings;
  const std::vector<std::string> words;
  TarvoFramework::Semaphore replySemaphore;

private:
  mutable std::mutex collectedMutex;
  std::string collected;
};

// "MM-YY" of the controller's current time, as data lines carry it.
std::string CurrentMonthYear(ChlorosenseControllerBase0 &controller);
// "Exception type 'message'" for the log lines of caught failures.
std::string DescribeException(const std::exception &e);

} // namespace Chlorosense
} // namespace Brinewright
