/*
 * Turns command lines for the Tricolor instrument into command objects and runs them. Parse
 * accepts a line by its verb and builds the command; Execute signals the start, checks the
 * controller's state, sends a short request through Exchange and outputs the reply text. Recognise
 * decides whether a received block is the reply to this command and renders it as text. The
 * controller's state is shared by all commands: 1 is running, 0 is on but stopped, -1 is off, and
 * start and stop update it only after a successful exchange.
 */
#include "TricolorCommands.h"

#include "TricolorFrame.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <thread>

namespace Brinewright {
namespace Tricolor {

using TarvoFramework::ByteArray;
using TarvoFramework::CmdLineParser;
using TarvoFramework::Logger;
using TricolorFrame::Bytes;

namespace {

const char *const runningText = "Tricolor running! Please STOP first.";

template <class Command>
TricolorCommandPtr Make(TricolorControllerBase0 &controller, const CmdLineParser &parser,
                        Logger &logger, const TricolorControllerSettings &settings) {
  return boost::make_shared<Command>(controller, parser.GetTokens(), logger, settings);
}

// Blocks the calling thread; a negative configured delay counts as zero.
void Sleep(int seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(std::max(seconds, 0)));
}

// Reads a two-byte field, so the block must reach at least to offset + 1.
std::uint16_t Word(const ByteArray &block, std::size_t offset) {
  return TricolorCommand::Endian2ByteSwap(block.as<std::uint16_t>(offset));
}

} // namespace

// Parsers of the lines without arguments.
#define TRICOLOR_PARSE_NO_ARGUMENTS(Name, ...)                                                     \
  TricolorCommandPtr Name::Parse(TricolorControllerBase0 &controller, const CmdLineParser &parser, \
                                 TricolorParsingContext &, Logger &logger,                         \
                                 const TricolorControllerSettings &settings) {                     \
    if (!Matches(parser, {__VA_ARGS__}))                                                           \
      return TricolorCommandPtr();                                                                 \
    NoArguments(parser);                                                                           \
    return Make<Name>(controller, parser, logger, settings);                                       \
  }

// Each parser tests its verbs before it checks for arguments, so a line with another verb yields
// an empty pointer rather than an error about its arguments.
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorPowerCommand, "--on", "-o", "--off", "-f")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorStartCommand, "--start", "-r")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorStopCommand, "--stop", "-x")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorGetConfigCommand, "--getconfig")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorStatusCommand, "--status")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorGetDateTime, "--gettime")

#undef TRICOLOR_PARSE_NO_ARGUMENTS

std::string ConfigurationText(const ByteArray &block) {
  // Expects at least 22 bytes, as the last one read is at offset 21; Recognise passes only blocks
  // of 26. The eight gains are joined without separators, so 1, 2, 3, 4, 1, 2, 3, 4 becomes
  // "12341234".
  std::string gains;
  for (std::size_t offset = 10; offset < 18; ++offset)
    gains += std::to_string(block.at(offset));
  return "nsamples=" + std::to_string(Word(block, 2)) +
         " period=" + std::to_string(Word(block, 4)) +
         " pwrondelay=" + std::to_string(Word(block, 6)) +
         " chanmask=" + std::to_string(Word(block, 8)) + " gains=" + gains +
         " nreadings=" + std::to_string(Word(block, 18)) +
         " idlepwr=" + std::to_string(block.at(20)) + " nwiper=" + std::to_string(block.at(21));
}

std::string ClockText(std::time_t utc) {
  // tm counts months from 0 and years from 1900: tm_mon 6 and tm_year 113 give "7/.../2013".
  // Numbers are not padded with zeros.
  std::tm t{};
  gmtime_r(&utc, &t);
  return std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) + "/" +
         std::to_string(t.tm_year + 1900) + " " + std::to_string(t.tm_hour) + ":" +
         std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec);
}

// ---- Power --------------------------------------------------------------------------

bool TricolorPowerCommand::Recognise(const ByteArray &, std::string &) {
  // Execute makes no Exchange of its own, so no block can be its reply.
  return false;
}

void TricolorPowerCommand::Execute() {
  SignalStarted();
  // tokens[1] is the verb. The short form must match exactly, the long one in any letter case;
  // whatever is not an off verb is handled as on, which relies on Parse admitting only these four.
  const bool off = tokens[1] == "-f" || boost::algorithm::iequals(tokens[1], "--off");
  if (off) {
    // A running instrument is not switched off; the user has to stop it first.
    if (controller.GetState() == 1) {
      Output(runningText);
      return;
    }
    if (controller.PowerOff() == -1)
      Fail("Tricolor Power Off failed");
    else
      Output("Tricolor OFF");
    return;
  }
  if (controller.GetState() == 0) {
    Output("Already on");
    return;
  }
  // Power goes off first, for a real restart. DTR is raised one second before power-on and held
  // for five seconds after it, then the configured delay follows. With a delay of 10 the sleeps
  // alone take 2 + 1 + 5 + 10 = 18 seconds.
  controller.PowerOff();
  Sleep(2);
  Log(Logger::LT_INFO, "Set DTR");
  controller.SetDtr(true);
  Sleep(1);
  if (controller.PowerOn() == -1)
    Fail("Tricolor Power On failed");
  else
    Output("Tricolor ON");
  Log(Logger::LT_INFO, "Sleep 5 seconds");
  Sleep(5);
  Log(Logger::LT_INFO, "Clear DTR");
  controller.SetDtr(false);
  const int delay = settings.GetPowerOnDelaySeconds();
  Log(Logger::LT_INFO, "Sleep " + std::to_string(delay) + " seconds");
  Sleep(delay);
  controller.GetConfig();
  // The instrument is started in either case and stopped again unless auto-start is set.
  controller.Start();
  if (!controller.GetAutoStart())
    controller.Stop();
}

// ---- Status ---------------------------------------------------------------------------

bool TricolorStatusCommand::Recognise(const ByteArray &, std::string &) {
  return false;
}

void TricolorStatusCommand::Execute() {
  SignalStarted();
  const int state = controller.GetState();
  // Any state other than 1 and -1 is reported as ON.
  Output(state == 1 ? "Tricolor RUNNING" : state == -1 ? "Tricolor OFF" : "Tricolor ON");
}

// ---- Start and stop ----------------------------------------------------------------------

bool TricolorStartCommand::Recognise(const ByteArray &block, std::string &text) {
  // The length is compared first, so block[0] is not read from an empty block. It also separates a
  // sample from the five-byte stop reply, which begins with 4 too.
  if (block.size() != TricolorFrame::sampleFrameLength || block[0] != 4)
    return false;
  text = controller.ParseData(block);
  return true;
}

void TricolorStartCommand::Execute() {
  SignalStarted();
  if (!ReadyForExchange("Already running") || !Exchange(Bytes({4, 1, 1})))
    return;
  Output(ReplyText());
  // Reached only after a successful exchange; a failed start leaves the state as it was.
  controller.SetState(1);
}

// Accepts the bare reply of 5 bytes, or 29 bytes made of a 24-byte sample and the reply, whose
// leading 4 is then at offset 24.
bool TricolorStopCommand::Recognise(const ByteArray &block, std::string &text) {
  // A sampling instrument may send a sample frame right before the reply.
  const bool reply = (block.size() == 5 && block[0] == 4) || (block.size() == 29 && block[24] == 4);
  if (reply)
    text = "OK";
  return reply;
}

void TricolorStopCommand::Execute() {
  // Started before any output: the output formatter takes none before.
  SignalStarted();
  // Only the off state is refused: a stop is sent even when the controller believes the instrument
  // is already stopped.
  if (controller.GetState() == -1) {
    Output("Tricolor currently OFF");
    return;
  }
  if (!Exchange(Bytes({4, 1, 0})))
    return;
  controller.SetState(0);
  Output(ReplyText());
}

// ---- Configuration and clock ----------------------------------------------------------------

bool TricolorGetConfigCommand::Recognise(const ByteArray &block, std::string &text) {
  // The first byte repeats the command code, here the 3 that Execute sends.
  if (block.size() != 26 || block[0] != 3)
    return false;
  text = ConfigurationText(block);
  return true;
}

void TricolorGetConfigCommand::Execute() {
  SignalStarted();
  if (!ReadyForExchange(runningText) || !Exchange(Bytes({3, 0})))
    return;
  const std::string text = ReplyText();
  // The header is handed to the controller before the text is output.
  controller.HandleSampleHeader(text);
  Output(text);
}

bool TricolorGetDateTime::Recognise(const ByteArray &block, std::string &text) {
  if (block.size() != 8 || block[0] != 2)
    return false;
  // The end of the range is exclusive, so the time is the four bytes at offsets 2 to 5.
  text = ClockText(controller.CovertToTick(ByteArray(block.begin() + 2, block.begin() + 6)));
  return true;
}

void TricolorGetDateTime::Execute() {
  SignalStarted();
  // Refused while the instrument is running, like the configuration request; nothing is sent then.
  if (!ReadyForExchange(runningText) || !Exchange(Bytes({2, 0})))
    return;
  Output(ReplyText());
}

} // namespace Tricolor
} // namespace Brinewright
