#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

// Cuts what the CTD instrument sends into the blocks its dialogue reads, by their content and
// never by read boundaries. Outside an exchange each line goes out as it completes, so sample
// lines streamed without a pause are delivered one by one, and a line the instrument pauses in
// goes out whole once its end comes: quiet does not end a sample line. During an exchange a
// block runs up to and including the prompt that ends the reply, so a reply stays whole with
// whatever came before it; there quiet hands on what is held, because a prompt has no line end
// and some replies end without one. Whatever is unfinished goes out as it is at the cap.
class CtdprobeReceiveFramer {
public:
  explicit CtdprobeReceiveFramer(std::size_t maxBytes);

  // Appends every block the bytes complete to out, in order.
  void Feed(const std::string &bytes, bool inExchange, std::vector<std::string> &out);
  // The line went quiet: during an exchange whatever is held is a block of its own; outside one
  // an unended line waits for the rest.
  void Quiet(bool inExchange, std::vector<std::string> &out);
  // Whatever is held is a block of its own (the end of the input).
  void Flush(std::vector<std::string> &out);
  std::size_t Held() const { return held.size(); }

private:
  void Cut(const std::string &end, std::vector<std::string> &out);

  const std::size_t maxBytes;
  std::string held;
  std::size_t scanFrom = 0; // held before this has no end of the current kind
  bool exchangeScanned = false;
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

} // namespace Ctdprobe
} // namespace Brinewright
