/*
 * Carries the request-and-reply exchange that the concrete commands share. A command's
 * ReadyForExchange looks at the controller's state first; Exchange then subscribes ProcessInput to
 * the received blocks, transmits and waits on the response semaphore. ProcessInput runs meanwhile,
 * lets the command's own Recognise judge each block and leaves the text under replyMutex for
 * ReplyText. When Exchange or Pause returns false, the failure is already set and the caller can
 * simply return.
 */
#include "TricolorCommand.h"
#include "TarvoFramework/stop/StopWait.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <stdexcept>

namespace Brinewright {
namespace Tricolor {

using TarvoFramework::ByteArray;
using TarvoFramework::Logger;

namespace {

const char *const timedOutText = "Timed out without any response.";
const char *const stoppedText = "Tricolor command ended: the controller is shutting down";

// The commands run only on controllers that also offer the clock and the pauses.
TricolorControllerTiming &TimingOf(TricolorControllerBase0 &controller) {
  if (auto *timing = dynamic_cast<TricolorControllerTiming *>(&controller))
    return *timing;
  throw std::logic_error("Tricolor command: the controller has no clock and pauses");
}

} // namespace

// A count rather than a flag: when sequences nest, the end of the inner one leaves Running true
// until the outer one ends.
thread_local int TricolorCommand::PowerOnSequence::depth = 0;

TricolorCommand::TricolorCommand(TricolorControllerBase0 &controller,
                                 const std::vector<std::string> &tokens, Logger &logger,
                                 const TricolorControllerSettings &settings)
    : TricolorConcreteCommand(controller), timing(TimingOf(controller)), logger(logger),
      settings(settings), tokens(tokens) {}

std::uint16_t TricolorCommand::Endian2ByteSwap(std::uint16_t value) {
  // The shifts work on int, so 0x1234 gives 0x123412 and the cast keeps 0x3412.
  return static_cast<std::uint16_t>(value << 8 | value >> 8);
}

std::string TricolorCommand::DecimalText(const ByteArray &block) {
  std::string text;
  for (unsigned char byte : block)
    text += std::to_string(byte);
  return text;
}

bool TricolorCommand::Recognise(const ByteArray &, std::string &) {
  return false;
}

void TricolorCommand::ProcessInput(TricolorControllerBase0 &, const ByteArray &block) {
  std::string text;
  const bool recognised = Recognise(block, text);
  // An empty block must not overwrite the text of an earlier one, or Exchange would report a
  // time-out instead.
  if (!recognised && block.empty())
    return;
  {
    std::lock_guard<std::mutex> guard(replyMutex);
    replyText = recognised ? text : DecimalText(block);
  }
  // Posted only after the text is stored, so the woken Exchange finds it. An unrecognised block
  // leaves the wait running.
  if (recognised)
    response.Post();
}

bool TricolorCommand::Matches(const TarvoFramework::CmdLineParser &parser,
                              std::initializer_list<const char *> verbs) {
  if (parser.Count() < 2 || !boost::algorithm::iequals(parser[0], "Tricolor"))
    return false;
  return std::any_of(verbs.begin(), verbs.end(),
                     [&](const char *verb) { return boost::algorithm::iequals(parser[1], verb); });
}

void TricolorCommand::NoArguments(const TarvoFramework::CmdLineParser &parser) {
  if (parser.Count() > 2)
    throw std::invalid_argument("Too many arguments");
}

bool TricolorCommand::ReadyForExchange(const std::string &runningText) {
  const int state = controller.GetState();
  if (state == 1) {
    Output(runningText);
    return false;
  }
  // Within a power-on the state may still be off; powering on here would start the sequence again
  // from inside itself.
  if (state != -1 || PowerOnSequence::Running())
    return true;
  try {
    controller.ForcePowerOn();
  } catch (const std::exception &e) {
    if (Pause(0)) // the stop's own failure stays
      SetException(Tidings::SensorControllerExceptions::CommFailureNumber, e.what());
    return false;
  }
  return true;
}

bool TricolorCommand::Exchange(const ByteArray &request) {
  {
    std::lock_guard<std::mutex> guard(replyMutex);
    replyText.clear();
  }
  TarvoFramework::SignalConnection slot = controller.SubscribeReceivedDataSignal(
      [this](TricolorControllerBase0 &c, const ByteArray &block) { ProcessInput(c, block); });
  // A post left from an earlier exchange would end the first wait at once. It is not reset between
  // tries, so a late reply to one try still satisfies the next.
  response.SetCount(0);
  // The upper bound keeps the product within 32 bits: 4000000 s gives 4000000000 ms. A negative
  // setting becomes 0.
  const unsigned waitMs =
      static_cast<unsigned>(std::clamp(settings.GetResponseTimeoutSeconds(), 0, 4000000)) * 1000;
  for (int tries = 0; tries < settings.GetNoResponseTries(); ++tries) {
    if (!Pause(0))
      return false;
    controller.Transmit(request);
    if (TarvoFramework::StopWait::Process().AcquireFor(response, std::chrono::milliseconds(waitMs)))
      return true; // the stop ends it as no response does; Pause then ends the tries
  }
  // No late block may change the text from here on.
  slot.reset();
  std::string text = ReplyText();
  if (text.empty()) {
    text = timedOutText;
    Log(Logger::LT_ERROR, text);
  }
  SetException(Tidings::SensorControllerExceptions::CommFailureNumber, text);
  return false;
}

bool TricolorCommand::Pause(int seconds) {
  if (timing.Pause(seconds))
    return true;
  SetException(Tidings::SensorControllerExceptions::NotReadyNumber, stoppedText);
  return false;
}

std::string TricolorCommand::ReplyText() const {
  std::lock_guard<std::mutex> guard(replyMutex);
  // The copy is made while the lock is held, so a later block cannot change what the caller reads.
  return replyText;
}

void TricolorCommand::Output(const std::string &text) {
  if (auto formatter = GetOutputFormatter())
    formatter->AppendOutput(text);
}

void TricolorCommand::Log(Logger::LogType type, const std::string &text) {
  Logger::Locked locked(logger);
  locked->Write(type, text.c_str());
}

} // namespace Tricolor
} // namespace Brinewright
