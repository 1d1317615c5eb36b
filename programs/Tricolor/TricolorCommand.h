#pragma once

#include "TricolorControllerBase0.h"
#include "TricolorControllerSettings.h"

#include "TarvoFramework/cmdtext/CmdLineParser.h"
#include "TarvoFramework/concurrency/Semaphore.h"
#include "TarvoFramework/logging/Logger.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tricolor {

// The base of every fluorometer command: the controller, the logger, the
// settings, the tokens of its line, and the request-and-reply exchange. The
// reply slot runs on the serial listener's thread and only decodes and posts;
// the reply text it leaves is guarded for that.
class TricolorCommand : public TricolorConcreteCommand {
public:
  // Failures of this driver's own rules are reported as run-time errors.
  static constexpr int failureNumber = 10;

  TricolorCommand(TricolorControllerBase0 &controller, const std::vector<std::string> &tokens,
                  TarvoFramework::Logger &logger, const TricolorControllerSettings &settings);

  static std::uint16_t Endian2ByteSwap(std::uint16_t value);
  // The decimal value of every byte, run together (04 01 00 gives 410).
  static std::string DecimalText(const TarvoFramework::ByteArray &block);

  // The reply slot: a block this command recognises becomes the reply text
  // and posts the response semaphore; another non-empty block leaves its
  // decimal text.
  void ProcessInput(TricolorControllerBase0 &controller, const TarvoFramework::ByteArray &block);
  // Whether the block is this command's reply, and its text. The base
  // recognises nothing.
  virtual bool Recognise(const TarvoFramework::ByteArray &block, std::string &text);

  // Parsing: the keyword "Tricolor" and one of the verbs, in any letter case.
  static bool Matches(const TarvoFramework::CmdLineParser &parser,
                      std::initializer_list<const char *> verbs);
  // "Too many arguments" for more than two tokens.
  static void NoArguments(const TarvoFramework::CmdLineParser &parser);

protected:
  // Marks a power-on sequence running on this thread for its lifetime. The
  // commands that controllers run themselves run on the caller's thread, so
  // this is exactly the nesting of one power-on.
  class PowerOnSequence {
  public:
    PowerOnSequence() { ++depth; }
    ~PowerOnSequence() { --depth; }
    PowerOnSequence(const PowerOnSequence &) = delete;
    PowerOnSequence &operator=(const PowerOnSequence &) = delete;
    static bool Running() { return depth > 0; }

  private:
    static thread_local int depth;
  };

  // Refuses while sampling (outputs the text, false) and powers an
  // instrument that is off on first, unless a power-on is what runs it; a
  // power-on that failed fails the command with its text (false).
  bool ReadyForExchange(const std::string &runningText);
  // Sends the request up to noResponseTries times, each followed by a wait
  // of responseTimeoutSeconds. True on a reply; otherwise the command fails
  // with CommFailure and the decimal text of the last unrecognised block, or
  // "Timed out without any response.".
  //
  // At the controller's stop no request is sent: the command fails with
  // NotReady.
  bool Exchange(const TarvoFramework::ByteArray &request);
  // The controller's pause; false, and the command failed with NotReady, when
  // the controller stops meanwhile.
  bool Pause(int seconds);
  std::string ReplyText() const;
  void Output(const std::string &text);
  void Fail(const std::string &text) { SetException(failureNumber, text); }
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);

  // The controller's clock and pauses.
  TricolorControllerTiming &timing;
  TarvoFramework::Logger &logger;
  const TricolorControllerSettings &settings;
  const std::vector<std::string> tokens;
  TarvoFramework::Semaphore response{0, false};

private:
  mutable std::mutex replyMutex;
  std::string replyText;
};

} // namespace Tricolor
} // namespace Brinewright
