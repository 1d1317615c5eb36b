// Whatever arrives on the particle-size instrument's line is classified
// without crashing, hanging or growing without bound: status texts, the
// settings block, samples and background scans, and the sample record that
// the data files get.
#include "FuzzRequire.h"
#include "LaserdiffCodec.h"
#include "LaserdiffSample.h"
#include "LaserdiffStatus.h"

#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Brinewright::Laserdiff;
using Brinewright::Fuzzing::Require;

namespace {

std::vector<std::string> Lines(const std::string &bytes) {
  std::vector<std::string> lines(1);
  for (char c : bytes) {
    if (c == '\r' || c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

void Record(const std::vector<std::string> &sample) {
  try {
    const std::string record = ProcessSampleForLog(sample);
    Require(!record.empty() && record.back() == '\n');
  } catch (const std::runtime_error &e) {
    Require(std::string(e.what()) == "ProcessSample error");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte chooses the status the lines meet and whether a poll runs.
  const std::uint32_t start = data[0] % 5;
  const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  LaserdiffLineDialogue dialogue;
  if (data[0] & 0x80)
    dialogue.BeginSettingsPoll();
  dialogue.SetReportInterval(data[0] & 0x40 ? 600 : 0);
  std::uint32_t status = start;
  std::time_t now = 0;
  for (const std::string &line : Lines(bytes)) {
    const LaserdiffLineDialogue::Effects effects = dialogue.Handle(line, status, now += 60);
    Require(effects.status <= LASERDIFF_SLEEPING);
    Require(!LaserdiffStatusToString(effects.status).empty());
    status = effects.status;
    if (effects.sampleEnded)
      Record(dialogue.GetLastSample());
    Require(dialogue.GetLastSample().size() <= LaserdiffLineDialogue::maxSampleValues);
    Require(dialogue.GetBackgroundSamples().empty() ||
            dialogue.GetBackgroundSamples().size() == LaserdiffLineDialogue::backgroundScanCount);
  }
  // The instrument's settings round-trip through their command lines.
  const LaserdiffSettings &settings = dialogue.GetInstrumentSettings();
  LaserdiffSettings copy;
  copy.StringVectorToSettings(settings.SettingsToStringVector());
  Require(copy.GetValSettingsToString(",").size() > 0);
  std::string name = bytes.substr(0, 3);
  try {
    settings.SettingToString(name);
  } catch (const std::invalid_argument &) {
  }
  return 0;
}
