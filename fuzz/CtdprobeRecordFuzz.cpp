// Whatever the CTD instrument sends becomes a record without a crash, a hang
// or an exception: the parsers have no failure of their own to report. The
// receive framer gives the same units however the reads cut the bytes, and an
// exchange's answer takes them all.
#include "CtdprobeCodec.h"
#include "CtdprobeRecords.h"
#include "FuzzRequire.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace Brinewright::Ctdprobe;
using Brinewright::Fuzzing::Require;

namespace {

// A small cap, so that inputs reach it.
const std::size_t framerCap = 512;

std::vector<std::string> Frame(const std::string &text, std::size_t readSize) {
  CtdprobeReceiveFramer framer(framerCap);
  std::vector<std::string> units;
  for (std::size_t at = 0; at < text.size(); at += readSize) {
    framer.Feed(text.substr(at, readSize), units);
    Require(framer.Held() < framerCap);
  }
  framer.Flush(units);
  return units;
}

void CheckFramer(const std::string &text) {
  const std::size_t readSize = text.empty() ? 1 : 1 + static_cast<unsigned char>(text[0]) % 13;
  const std::vector<std::string> whole = Frame(text, text.size() + 1);
  std::string joined;
  for (const std::string &unit : whole) {
    Require(!unit.empty());
    joined += unit;
  }
  Require(joined == text);
  // The cap cuts at a point that depends on the reads; below it no read changes a unit.
  if (text.size() < framerCap)
    Require(Frame(text, readSize) == whole);

  // Nothing is lost: the answer's text and what it passes on are all of it but echo and prompt.
  CtdprobeAnswer answer("ds", true, !text.empty() && (text[0] & 1));
  std::size_t kept = 0;
  for (const std::string &unit : whole) {
    std::vector<std::string> passOn;
    const bool echo = !answer.EchoSeen();
    answer.Take(unit, passOn);
    for (const std::string &piece : passOn)
      kept += piece.size();
    if (echo && answer.EchoSeen())
      kept += 4; // "ds\r\n"
  }
  const std::size_t prompts = answer.Ended() ? 2 : 0;
  Require(kept + answer.Text().size() + prompts == text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  CheckFramer(text);

  const CtdprobeSample sample(text);
  Require(sample.line == text);
  Require(sample.HaveReading() == (!std::isnan(sample.pressure) && !std::isnan(sample.tempC) &&
                                   !std::isnan(sample.condSm)));
  Require(!sample.ToString().empty());

  const CtdprobeHeader header(text);
  Require(header.line.empty() || header.line == text);
  header.ToString();

  const CtdprobeConfigData config(text);
  Require(config.line == text);
  config.ToString();

  const CtdprobeHardwareData hardware(text);
  Require(hardware.line == text);
  hardware.ToString();
  return 0;
}
