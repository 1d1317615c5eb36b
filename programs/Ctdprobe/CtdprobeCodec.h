#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

// Cuts what the CTD instrument sends into units by their content alone: a line runs up to and
// including its line end, and the prompt "S>" that starts a line is a unit of its own, as it has
// no line end. Neither a read boundary nor a quiet of the line ends a unit: an instrument that
// pauses after each line, or a USB adapter that hands over a few bytes at a time, gives the units
// of the same stream read at once. So a sample line the instrument pauses in goes out whole once
// its end comes, and the lines of an answer go out one by one for the exchange to join up to the
// prompt. Whatever is unfinished goes out as it is at the cap.
class CtdprobeReceiveFramer {
public:
  explicit CtdprobeReceiveFramer(std::size_t maxBytes);

  // Appends every unit the bytes complete to out, in order.
  void Feed(const std::string &bytes, std::vector<std::string> &out);
  // Whatever is held is a unit of its own (the cap was reached).
  void Flush(std::vector<std::string> &out);
  // The line was cut (it hung up, was closed, or was opened): what is held is dropped, never
  // joined to the next line; with midRecord what follows up to the next line end or prompt
  // may be the tail of a line: it goes out only when it is no sample line (an echo, a reply).
  void Cut(bool midRecord);
  std::size_t Held() const { return held.size(); }

  static bool IsPrompt(const std::string &unit) { return unit == prompt; }
  static constexpr char prompt[] = "S>";
  static constexpr std::size_t promptSize = sizeof prompt - 1;

private:
  const std::size_t maxBytes;
  std::string held;         // at the start of a line
  std::size_t scanFrom = 0; // held before this has no line end
  bool skipping = false;    // up to the next line end, after a cut inside a line
  bool overlong = false;    // what was skipped passed the cap: no echo or reply
};

// A received line read as a sample line. The fields start at the first byte that begins a
// number: line noise (control bytes, bytes outside ASCII, stray punctuation) and prompts before
// it are skipped, so a noise byte does not cost the sample. A line whose text does not begin
// with a number after them (an echo, a reply, a message) is no sample line at all.
struct CtdprobeSampleLine {
  explicit CtdprobeSampleLine(const std::string &line);

  bool IsSampleLine() const { return !fields.empty(); }
  // Whether the line holds pressure, temperature and conductivity: at least 3 fields. The
  // oxygen sensor's output, the fourth, may be absent even with the sensor fitted (its output
  // switched off), and fields after the fourth are ignored.
  bool HoldsASample() const { return fieldCount >= minimumFields; }

  static constexpr std::size_t minimumFields = 3;

  std::string fields;         // the line from its first field on; empty when none
  std::size_t fieldCount = 0; // tokens between blanks, commas and tabs
};

// One exchange's answer, read from the framer's units by their content. With a command, the
// answer opens with the command's echo line and whatever comes before it is passed on; without
// one (a wake-up, the logging check) it opens at once. It ends at the prompt, or, when no prompt
// is awaited, with the echo's line end. Its text is every line in between with its line end.
// The instrument sends a sample line whenever it samples, also in the middle of an answer: a
// sample line is passed on wherever it comes and is no part of the answer, unless the command
// is one whose answer is samples (a sample taken now, the last sample, an upload).
class CtdprobeAnswer {
public:
  CtdprobeAnswer(const std::string &command, bool untilPrompt, bool sampleLinesAnswer);

  // Takes one unit; what is not the answer's is appended to passOn, each text for the
  // asynchronous path. True once the answer has ended; an ended answer passes on all it gets.
  bool Take(const std::string &unit, std::vector<std::string> &passOn);
  bool EchoSeen() const { return echoSeen; }
  bool Ended() const { return ended; }
  // Without echo, prompt and the sample lines passed on; normally ends with a line end.
  const std::string &Text() const { return text; }
  // The answer was not the one awaited (a prompt without the logging state): what it held is
  // passed on and it opens again.
  void Reopen(std::vector<std::string> &passOn);

  // Whether the command is answered with sample lines: "ts", "pts", "tp", "sl", "slp",
  // "tsn:" and "uc" with their counts, in any letter case.
  static bool AnswersWithSamples(const std::string &command);

private:
  const std::string echo; // the command with its line end; empty: none awaited
  const bool untilPrompt;
  const bool sampleLinesAnswer;
  bool echoSeen;
  bool ended = false;
  std::string text;
};

} // namespace Ctdprobe
} // namespace Brinewright
