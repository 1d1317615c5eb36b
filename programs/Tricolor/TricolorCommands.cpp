#include "TricolorCommands.h"

#include "TricolorCodec.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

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

// Words may start at odd offsets: copied out, never read through a misaligned reference.
std::uint16_t Word(const ByteArray &block, std::size_t offset) {
  block.at(offset + 1); // range check
  std::uint16_t value = 0;
  std::memcpy(&value, block.data() + offset, sizeof value);
  return TricolorCommand::Endian2ByteSwap(value);
}

void PutWord(ByteArray &block, std::size_t offset, unsigned value) {
  block.at(offset) = static_cast<unsigned char>(value >> 8);
  block.at(offset + 1) = static_cast<unsigned char>(value & 0xFF);
}

const char *const optionErrorText = "command option error";

// The numeric fields of the configuration block as the set command names
// them: where they lie, what it accepts and what it says to a value outside.
struct NumericField {
  const char *name;
  std::size_t offset;
  bool oneByte; // a larger value does not convert
  unsigned low, high;
  const char *refusal;
  // The controller's cached value.
  unsigned (*load)(const TricolorControllerBase0 &);
  void (*store)(TricolorControllerBase0 &, unsigned);
};

#define TRICOLOR_CACHED(Name, Type)                                                                \
  [](const TricolorControllerBase0 &c) -> unsigned { return c.GetCfg##Name(); },                   \
      [](TricolorControllerBase0 &c, unsigned value) { c.SetCfg##Name(static_cast<Type>(value)); }

const NumericField numericFields[] = {
    {"nsamples", 2, false, 0, 65535, "", TRICOLOR_CACHED(NSamples, std::uint16_t)},
    {"period", 4, false, 1, 65535, "period must be > 0", TRICOLOR_CACHED(Period, std::uint16_t)},
    {"pwrondelay", 6, false, 3500, 65535, "pwrondelay should be >= 3500 milliseconds",
     TRICOLOR_CACHED(PowerOnDelay, std::uint16_t)},
    {"chanmask", 8, false, 455, 455, "chanmask should be > 0x1C7 (111000111b",
     TRICOLOR_CACHED(ChanMask, std::uint16_t)},
    {"nreadings", 18, false, 1, 65535, "nreadings must be >= 1",
     TRICOLOR_CACHED(NReadingAvg, std::uint16_t)},
    {"idlepwr", 20, true, 0, 1, "idlepower must be 0(off) or 1(on)",
     TRICOLOR_CACHED(IdlePower, std::uint8_t)},
    {"nwiper", 21, true, 0, 255, "", TRICOLOR_CACHED(NWiperRev, std::uint8_t)},
};

#undef TRICOLOR_CACHED
const std::size_t fieldCount = sizeof numericFields / sizeof numericFields[0];
const std::size_t gainsOffset = 10;
const std::size_t gainCount = 8;

// What a set-configuration line asks for: the last value of every field it
// names.
struct ConfigChanges {
  std::array<std::optional<unsigned>, fieldCount> numbers;
  std::optional<std::string> gains;
};

bool ToNumber(const std::string &text, unsigned &value) {
  std::uint16_t number = 0;
  // lexical_cast would take "-1" for 65535.
  if (text.empty() || text[0] == '-' || !boost::conversion::try_lexical_convert(text, number))
    return false;
  value = number;
  return true;
}

// Reads the names and values from the third token on; the refusal's text, or
// the empty text when every value is accepted.
std::string ReadChanges(const std::vector<std::string> &tokens, ConfigChanges &changes) {
  for (std::size_t i = 2; i < tokens.size(); ++i) {
    const std::string &name = tokens[i];
    const auto field = std::find_if(std::begin(numericFields), std::end(numericFields),
                                    [&](const NumericField &f) { return name == f.name; });
    if (field == std::end(numericFields) && name != "gains")
      continue; // a value, or no field at all
    if (i + 1 == tokens.size())
      return optionErrorText;
    const std::string &value = tokens[i + 1];
    if (field == std::end(numericFields)) {
      changes.gains = value;
      continue;
    }
    unsigned number = 0;
    if (!ToNumber(value, number) || (field->oneByte && number > 255))
      return optionErrorText;
    if (number < field->low || number > field->high)
      return field->refusal;
    changes.numbers[field - std::begin(numericFields)] = number;
  }
  return "";
}

// The configuration request (03 16 and the block, bytes 22 and 23 zero) of
// the cached configuration with the changes; false when the gains stopped
// short of eight digits.
bool BuildConfigRequest(TricolorControllerBase0 &controller, const ConfigChanges &changes,
                        ByteArray &request) {
  request = Bytes({3, 22});
  request.resize(24, 0);
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const unsigned value = changes.numbers[i].value_or(numericFields[i].load(controller));
    if (numericFields[i].oneByte)
      request.at(numericFields[i].offset) = static_cast<unsigned char>(value);
    else
      PutWord(request, numericFields[i].offset, value);
  }
  const ByteArray &gains = controller.GetCfgGainCtrl();
  for (std::size_t i = 0; i < gainCount; ++i)
    request.at(gainsOffset + i) = i < gains.size() ? gains[i] : 0;
  if (!changes.gains)
    return true;
  const std::string &digits = *changes.gains;
  for (std::size_t i = 0; i < gainCount; ++i) {
    if (i >= digits.size() || !std::isdigit(static_cast<unsigned char>(digits[i])))
      return false;
    request.at(gainsOffset + i) = static_cast<unsigned char>(digits[i] - '0');
  }
  return true;
}

// Stores the named fields' values of the request in the controller's cache.
void StoreChanges(TricolorControllerBase0 &controller, const ConfigChanges &changes,
                  const ByteArray &request) {
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const NumericField &field = numericFields[i];
    if (changes.numbers[i])
      field.store(controller,
                  field.oneByte ? request.at(field.offset) : Word(request, field.offset));
  }
  if (changes.gains)
    controller.SetCfgGainCtrl(
        ByteArray(request.begin() + gainsOffset, request.begin() + gainsOffset + gainCount));
}

// The reply of both configuration commands.
bool RecogniseConfiguration(const ByteArray &block, std::string &text) {
  if (block.size() != 26 || block[0] != 3)
    return false;
  text = ConfigurationText(block);
  return true;
}

// The text of the non-zero bytes of a range of characters.
std::string Characters(const ByteArray &block, std::size_t offset, std::size_t count) {
  std::string text;
  for (std::size_t i = offset; i < offset + count; ++i)
    if (block.at(i) != 0)
      text += static_cast<char>(block.at(i));
  return text;
}

// 1 when any of the four bytes is set: the instrument's encoding of these
// times is not known.
std::string AnySet(const ByteArray &block, std::size_t offset) {
  return std::any_of(block.begin() + offset, block.begin() + offset + 4,
                     [](unsigned char byte) { return byte != 0; })
             ? "1"
             : "0";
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

TRICOLOR_PARSE_NO_ARGUMENTS(TricolorPowerCommand, "--on", "-o", "--off", "-f")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorStartCommand, "--start", "-r")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorStopCommand, "--stop", "-x")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorGetConfigCommand, "--getconfig")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorStatusCommand, "--status")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorGetDateTime, "--gettime")

TRICOLOR_PARSE_NO_ARGUMENTS(TricolorSetDateTime, "--settime")
TRICOLOR_PARSE_NO_ARGUMENTS(TricolorGetIdCommand, "--getid")

#undef TRICOLOR_PARSE_NO_ARGUMENTS

TricolorCommandPtr TricolorSetConfigCommand::Parse(TricolorControllerBase0 &controller,
                                                   const CmdLineParser &parser,
                                                   TricolorParsingContext &, Logger &logger,
                                                   const TricolorControllerSettings &settings) {
  if (!Matches(parser, {"--setconfig"}))
    return TricolorCommandPtr();
  if (parser.Count() < 3)
    throw std::invalid_argument("Missing arguments");
  return Make<TricolorSetConfigCommand>(controller, parser, logger, settings);
}

TricolorCommandPtr TricolorGetCalibration::Parse(TricolorControllerBase0 &controller,
                                                 const CmdLineParser &parser,
                                                 TricolorParsingContext &, Logger &logger,
                                                 const TricolorControllerSettings &settings) {
  if (!Matches(parser, {"--getcalib"}))
    return TricolorCommandPtr();
  if (parser.Count() < 3)
    throw std::invalid_argument("Missing argument! Command should be Tricolor --getcalib channelN");
  return Make<TricolorGetCalibration>(controller, parser, logger, settings);
}

std::string ConfigurationText(const ByteArray &block) {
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

bool IdentityText(const ByteArray &block, std::string &text) {
  // The serial number's terminating zero; the fields after it take 11 bytes.
  const std::size_t n = std::find(block.begin(), block.end(), 0) - block.begin();
  if (n + 11 >= block.size())
    return false;
  text = "serial=" + std::string(block.begin() + std::min<std::size_t>(2, n), block.begin() + n) +
         " fwmajor=" + std::to_string(block.at(n + 1)) +
         " fwminor=" + std::to_string(block.at(n + 2)) +
         " sensorbitmask=" + std::to_string(Word(block, n + 3)) +
         " datalog=" + std::to_string(block.at(n + 5)) +
         " datalogsize=" + std::to_string(Word(block, n + 6)) +
         " datalogFree=" + std::to_string(Word(block, n + 8)) +
         " commMajor=" + std::to_string(block.at(n + 10)) +
         " commMinor=" + std::to_string(block.at(n + 11));
  return true;
}

std::string CalibrationText(const ByteArray &block) {
  return "chan " + std::to_string(block.at(2)) + " name " + Characters(block, 21, 14) + " serial " +
         Characters(block, 36, 17) + " blanktime " + AnySet(block, 3) + " blankgain1 " +
         std::to_string(Word(block, 7)) + " blankgain10 " + std::to_string(Word(block, 9)) +
         " blankgain100 " + std::to_string(Word(block, 11)) + " caltime " + AnySet(block, 13) +
         " stdvalue " + std::to_string(Word(block, 17)) + " stdreading " +
         std::to_string(Word(block, 19)) + " tempcoef " + std::to_string(block.at(54)) + " temp " +
         std::to_string(Word(block, 55));
}

std::string ClockText(std::time_t utc) {
  std::tm t{};
  gmtime_r(&utc, &t);
  return std::to_string(t.tm_mon + 1) + "/" + std::to_string(t.tm_mday) + "/" +
         std::to_string(t.tm_year + 1900) + " " + std::to_string(t.tm_hour) + ":" +
         std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec);
}

// ---- Power --------------------------------------------------------------------------

bool TricolorPowerCommand::Recognise(const ByteArray &, std::string &) {
  return false;
}

void TricolorPowerCommand::Execute() {
  SignalStarted();
  const bool off =
      boost::algorithm::iequals(tokens[1], "-f") || boost::algorithm::iequals(tokens[1], "--off");
  if (off) {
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
  // The commands this sequence runs must not start it again: with empty power
  // verbs the state stays off until the instrument is heard.
  const PowerOnSequence sequence;
  controller.PowerOff();
  if (!Pause(2))
    return;
  Log(Logger::LT_INFO, "Set DTR");
  controller.SetDtr(true);
  if (!Pause(1))
    return;
  const bool poweredOn = controller.PowerOn() != -1;
  if (!poweredOn)
    Fail("Tricolor Power On failed");
  Log(Logger::LT_INFO, "Sleep 5 seconds");
  if (!Pause(5))
    return;
  Log(Logger::LT_INFO, "Clear DTR");
  controller.SetDtr(false);
  const int delay = settings.GetPowerOnDelaySeconds();
  Log(Logger::LT_INFO, "Sleep " + std::to_string(delay) + " seconds");
  if (!Pause(delay))
    return;
  controller.GetConfig();
  try {
    controller.Start();
  } catch (const std::exception &e) {
    // A power-on whose start did not start has failed: the instrument goes off again.
    if (Pause(0)) // not ended by the stop, which switches off by itself
      SetException(Tidings::SensorControllerExceptions::CommFailureNumber,
                   e.what() + std::string(controller.PowerOff() == -1
                                              ? "; switching it off failed too"
                                              : "; it is switched off again"));
    return;
  }
  if (!controller.GetAutoStart())
    controller.Stop();
  // A stop during the steps above ends them at once; the power-on then has not completed.
  if (Pause(0) && poweredOn)
    Output("Tricolor ON");
}

// ---- Status ---------------------------------------------------------------------------

bool TricolorStatusCommand::Recognise(const ByteArray &, std::string &) {
  return false;
}

void TricolorStatusCommand::Execute() {
  SignalStarted();
  // While the line is gone no data arrives, whatever the instrument was doing before.
  const std::string fault = controller.GetLineFault();
  if (!fault.empty()) {
    Output("Tricolor NO DATA: " + fault);
    return;
  }
  const int state = controller.GetState();
  Output(state == 1 ? "Tricolor RUNNING" : state == -1 ? "Tricolor OFF" : "Tricolor ON");
}

// ---- Start and stop ----------------------------------------------------------------------

bool TricolorStartCommand::Recognise(const ByteArray &block, std::string &text) {
  if (block.size() != TricolorFrame::sampleFrameLength || block[0] != 4)
    return false;
  text = controller.ParseData(block);
  return true;
}

void TricolorStartCommand::Execute() {
  SignalStarted();
  // Switched on by this start (not by a power-on that runs it): switched off again on failure.
  const bool switchesOn = controller.GetState() == -1 && !PowerOnSequence::Running();
  if (!ReadyForExchange("Already running"))
    return;
  if (!Exchange(Bytes({4, 1, 1}))) {
    if (Pause(0)) // not ended by the stop, which switches off by itself
      FailUnanswered(switchesOn);
    return;
  }
  Output(ReplyText());
  controller.SetState(1);
}

void TricolorStartCommand::FailUnanswered(bool switchOff) {
  if (!ReplyText().empty())
    return; // it answered, with something else: that text stays the failure
  std::string text = "The three-channel fluorometer on " +
                     settings.GetSerialPortSettings().GetPortName() +
                     " did not answer its start (no sample frame within " +
                     std::to_string(settings.GetNoResponseTries()) + " x " +
                     std::to_string(settings.GetResponseTimeoutSeconds()) + " s)";
  if (switchOff)
    text += controller.PowerOff() == -1 ? "; switching it off failed too"
                                        : "; it is switched off again";
  SetException(Tidings::SensorControllerExceptions::CommFailureNumber, text);
}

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
  return RecogniseConfiguration(block, text);
}

void TricolorGetConfigCommand::Execute() {
  SignalStarted();
  if (!ReadyForExchange(runningText) || !Exchange(Bytes({3, 0})))
    return;
  const std::string text = ReplyText();
  controller.HandleSampleHeader(text);
  Output(text);
}

bool TricolorGetDateTime::Recognise(const ByteArray &block, std::string &text) {
  if (block.size() != 8 || block[0] != 2)
    return false;
  text = ClockText(controller.CovertToTick(ByteArray(block.begin() + 2, block.begin() + 6)));
  return true;
}

void TricolorGetDateTime::Execute() {
  SignalStarted();
  if (!ReadyForExchange(runningText) || !Exchange(Bytes({2, 0})))
    return;
  Output(ReplyText());
}

std::time_t TricolorSetDateTime::CovertToTick(const ByteArray &block) {
  if (block.size() < 6)
    throw std::out_of_range("CovertToTick needs a clock reply of 6 bytes, not " +
                            std::to_string(block.size()));
  return TricolorFrame::CovertToTick(ByteArray(block.begin() + 2, block.begin() + 6));
}

void TricolorSetDateTime::Execute() {
  SignalStarted();
  if (!ReadyForExchange(runningText))
    return;
  // Taken once: every try sets the same time.
  const std::time_t since2000 = std::max<std::time_t>(timing.ClockNow() - 946684800, 0);
  ByteArray request = Bytes({2, 4});
  request.resize(6);
  PutWord(request, 2, static_cast<unsigned>(since2000 / 43200));
  PutWord(request, 4, static_cast<unsigned>(since2000 % 43200));
  if (Exchange(request))
    Output(ReplyText());
}

void TricolorSetConfigCommand::Execute() {
  SignalStarted();
  if (tokens.size() % 2 != 0) {
    Fail("Missing command paramters");
    return;
  }
  // Every value is checked before anything is sent.
  ConfigChanges changes;
  const std::string refusal = ReadChanges(tokens, changes);
  if (!refusal.empty()) {
    Log(Logger::LT_ERROR, refusal);
    Fail(refusal);
    return;
  }
  if (!ReadyForExchange(runningText))
    return;
  controller.GetConfig();
  ByteArray request;
  if (!BuildConfigRequest(controller, changes, request))
    Log(Logger::LT_INFO, "gains = " + *changes.gains);
  if (!Exchange(request))
    return;
  StoreChanges(controller, changes, request);
  Output(ReplyText());
}

bool TricolorSetConfigCommand::Recognise(const ByteArray &block, std::string &text) {
  return RecogniseConfiguration(block, text);
}

// ---- Identity and calibration -------------------------------------------------------------

bool TricolorGetIdCommand::Recognise(const ByteArray &block, std::string &text) {
  return block.size() == 23 && block[0] == 1 && IdentityText(block, text);
}

void TricolorGetIdCommand::Execute() {
  SignalStarted();
  if (!ReadyForExchange(runningText) || !Exchange(Bytes({1, 0})))
    return;
  Output(ReplyText());
}

bool TricolorGetCalibration::Recognise(const ByteArray &block, std::string &text) {
  if (block.empty() || block[0] != 5)
    return false;
  // A short record ends the wait with the text there is.
  text = block.size() > 60 ? CalibrationText(block) : ReplyText();
  return true;
}

void TricolorGetCalibration::Execute() {
  SignalStarted();
  if (!ReadyForExchange(runningText))
    return;
  // Read as a signed number: the unsigned conversion takes "-65535" for channel 1.
  int channel = 0;
  if (!boost::conversion::try_lexical_convert(tokens[2], channel) || channel < 1 || channel > 6) {
    const std::string text = "chan must be 1-6";
    Log(Logger::LT_ERROR, text);
    Fail(text);
    return;
  }
  if (Exchange(Bytes({5, 1, static_cast<unsigned char>(channel)})))
    Output(ReplyText());
}

} // namespace Tricolor
} // namespace Brinewright
