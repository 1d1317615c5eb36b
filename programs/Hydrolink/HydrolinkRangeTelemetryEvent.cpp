/*
 * Keeps link-test samples and one measured range as event properties, and fills them from the text
 * a modem command prints. SetFromCommandOutput offers each line to the Parse methods, collects the
 * finished samples and stores them through SetATXSample, and a range through SetRangeF. Each
 * sample slot has an image property and a presence flag, and a count property follows the flags,
 * so the three must change together. Samples are stored as fixed little-endian byte images,
 * whatever the host's byte order. Fractional readings are kept as whole tenths.
 */
#include "HydrolinkRangeTelemetryEvent.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>

namespace Brinewright {
namespace Hydrolink {

using Tidings::EventPropertyValue;
using Sample = HydrolinkRangeTelemetryEvent;

// Defines the two tags of one slot: for 3, ATXSample3_tag is "ATXSample3" and
// ATXSample3Present_tag is "ATXSample3Present".
#define HYDROLINK_ATX_TAGS(i)                                                                      \
  const std::string Sample::ATXSample##i##_tag = "ATXSample" #i;                                   \
  const std::string Sample::ATXSample##i##Present_tag = "ATXSample" #i "Present";
HYDROLINK_ATX_TAGS(0)
HYDROLINK_ATX_TAGS(1)
HYDROLINK_ATX_TAGS(2)
HYDROLINK_ATX_TAGS(3)
HYDROLINK_ATX_TAGS(4)
HYDROLINK_ATX_TAGS(5)
HYDROLINK_ATX_TAGS(6)
HYDROLINK_ATX_TAGS(7)
HYDROLINK_ATX_TAGS(8)
HYDROLINK_ATX_TAGS(9)
#undef HYDROLINK_ATX_TAGS
const std::string Sample::ATXNumSamples_tag = "ATXNumSamples";
const std::string Sample::ATRSample_tag = "ATRSample";
const std::string Sample::ATRSamplePresent_tag = "ATRSamplePresent";

// Pairs each slot's image tag with its flag tag by index. It holds addresses, so it does not
// depend on the strings having been constructed first.
const std::pair<const std::string *, const std::string *> Sample::atxLookup[10] = {
    {&ATXSample0_tag, &ATXSample0Present_tag}, {&ATXSample1_tag, &ATXSample1Present_tag},
    {&ATXSample2_tag, &ATXSample2Present_tag}, {&ATXSample3_tag, &ATXSample3Present_tag},
    {&ATXSample4_tag, &ATXSample4Present_tag}, {&ATXSample5_tag, &ATXSample5Present_tag},
    {&ATXSample6_tag, &ATXSample6Present_tag}, {&ATXSample7_tag, &ATXSample7Present_tag},
    {&ATXSample8_tag, &ATXSample8Present_tag}, {&ATXSample9_tag, &ATXSample9Present_tag}};

namespace {

constexpr unsigned kSamples = 10;
// Comes to 25 only while the record is packed: four 16-bit fields, one 8-bit field and eight more
// 16-bit fields make 8 + 1 + 16. ToImage writes as many bytes field by field, and GetATXSample
// refuses any other size.
constexpr std::size_t kImageSize = sizeof(ATX_DATA);
const std::string kLinkTestPrefix = "(3) ";
const std::string kRangePrefix = "(4) ";

void CheckIndex(unsigned index, const char *operation) {
  if (index >= kSamples)
    throw std::out_of_range(std::string(operation) + ": index out of range");
}

// The record as its 25-byte little-endian image, and back.
TarvoFramework::ByteArray ToImage(const ATX_DATA &sample) {
  TarvoFramework::ByteArray bytes;
  auto put16 = [&](int16_t value) {
    // Low byte first, taken from the unsigned bits so that the shift is well defined for
    // negatives: -2 is 0xFFFE and goes out as FE FF.
    const auto bits = static_cast<uint16_t>(value);
    bytes.push_back(static_cast<unsigned char>(bits & 0xFF));
    bytes.push_back(static_cast<unsigned char>(bits >> 8));
  };
  put16(sample.baud);
  put16(sample.acqSNR);
  put16(sample.acqMPD);
  put16(sample.acqSPD);
  bytes.push_back(static_cast<unsigned char>(sample.hdrCRC));
  for (int16_t value : {sample.hdrSNR, sample.hdrCCERR, sample.dataMOD, sample.dataERR,
                        sample.dataSNR, sample.dataAGC, sample.dataSPD, sample.dataCCERR})
    put16(value);
  return bytes;
}

// Does not check the length; GetATXSample has tested it before the call. The order of the reads
// must mirror ToImage.
ATX_DATA FromImage(const TarvoFramework::ByteArray &bytes) {
  std::size_t at = 0;
  auto get16 = [&]() {
    const auto value = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
    at += 2;
    return static_cast<int16_t>(value);
  };
  ATX_DATA sample{};
  sample.baud = get16();
  sample.acqSNR = get16();
  sample.acqMPD = get16();
  sample.acqSPD = get16();
  sample.hdrCRC = static_cast<int8_t>(bytes[at++]);
  // Assigned by name: the fields after hdrCRC lie at odd addresses, where a pointer to them
  // is undefined.
  sample.hdrSNR = get16();
  sample.hdrCCERR = get16();
  sample.dataMOD = get16();
  sample.dataERR = get16();
  sample.dataSNR = get16();
  sample.dataAGC = get16();
  sample.dataSPD = get16();
  sample.dataCCERR = get16();
  return sample;
}

// The whole text as a double; false when anything is left over or nothing is there.
bool ToDouble(const std::string &text, double &value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  // strtod stops at the first character it cannot use, so "12.5x" leaves end short of the text's
  // end and is refused. The value is overwritten even then.
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Plain truncation would lose a unit when
// a scaled product falls just below a whole number.
double RoundHalfAway(double value) {
  return value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

std::string DescribeSample(const ATX_DATA &s) {
  return "baud=" + std::to_string(s.baud) + " Acq { SNR=" + std::to_string(s.acqSNR) +
         " MPD=" + std::to_string(s.acqMPD) + " SPD=" + std::to_string(s.acqSPD) + " }" +
         " Header { CRC=" + std::to_string(s.hdrCRC) + " SNR=" + std::to_string(s.hdrSNR) +
         " CCERR=" + std::to_string(s.hdrCCERR) + " }" +
         " Data { MOD=" + std::to_string(s.dataMOD) + " ERR=" + std::to_string(s.dataERR) +
         " SNR=" + std::to_string(s.dataSNR) + " AGC=" + std::to_string(s.dataAGC) +
         " SPD=" + std::to_string(s.dataSPD) + " CCERR=" + std::to_string(s.dataCCERR) + " }";
}

// Fields of the packed record may lie at odd addresses, where binding a
// reference to them is undefined: each is parsed into a local and assigned.
template <class Set>
bool ExtractField(const std::string &line, std::size_t start, const std::string &key, int16_t scale,
                  Set set) {
  // The setter runs only on success, so a field whose key is missing keeps its earlier value.
  int16_t value = 0;
  if (!Sample::Extract(line, start, key, value, scale))
    return false;
  set(value);
  return true;
}

} // namespace

// Each constructor ends by writing a default under every tag, because the getters read their
// properties without asking whether they exist.
Sample::HydrolinkRangeTelemetryEvent(TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(broker) {
  SetDefaultFields();
  ClearRange();
}

Sample::HydrolinkRangeTelemetryEvent(const Tidings::EventSettings &settings,
                                     TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(settings, broker) {
  SetDefaultFields();
  ClearRange();
}

Sample::HydrolinkRangeTelemetryEvent(const std::string &eventName,
                                     const Tidings::EventType &eventType,
                                     TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(eventName, eventType, broker) {
  SetDefaultFields();
  ClearRange();
}

Sample::HydrolinkRangeTelemetryEvent(const std::string &eventName,
                                     const Tidings::EventType &eventType,
                                     const std::string &senderIOR,
                                     TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(eventName, eventType, senderIOR, broker) {
  SetDefaultFields();
  ClearRange();
}

boost::shared_ptr<Tidings::IEventBase> Sample::Duplicate() const {
  return FreshCopyOf(*this);
}

void Sample::SetBoolean(const std::string &tag, bool value) {
  EventPropertyValue property(objectBroker);
  property.SetBoolean(value);
  SetProperty(tag, property);
}

void Sample::SetUInt8(const std::string &tag, unsigned char value) {
  EventPropertyValue property(objectBroker);
  property.SetUInt8(value);
  SetProperty(tag, property);
}

void Sample::SetImage(const std::string &tag, const ATX_DATA &sample) {
  const TarvoFramework::ByteArray image = ToImage(sample);
  EventPropertyValue property(objectBroker);
  property.SetUInt8Vector(image.data(), image.size());
  SetProperty(tag, property);
}

// An empty slot holds a full-size image of zeros, so only its flag tells it from a sample that
// measured zeros. The range is left alone; ClearRange resets that.
void Sample::SetDefaultFields() {
  for (const auto &tags : atxLookup) {
    SetImage(*tags.first, ATX_DATA{});
    SetBoolean(*tags.second, false);
  }
  SetUInt8(ATXNumSamples_tag, 0);
}

// Leaves -1 as the value, which SetRangeX10 refuses, so it cannot pass for a measured range.
void Sample::ClearRange() {
  SetBoolean(ATRSamplePresent_tag, false);
  EventPropertyValue property(objectBroker);
  property.SetInt32(-1);
  SetProperty(ATRSample_tag, property);
}

void Sample::SetRangeX10(int32_t tenths) {
  if (tenths < 0)
    throw std::invalid_argument("Negative ranges are not supported");
  EventPropertyValue property(objectBroker);
  property.SetInt32(tenths);
  SetProperty(ATRSample_tag, property);
  SetBoolean(ATRSamplePresent_tag, true);
}

// Cuts to whole tenths towards zero: 12.39 becomes 123 and reads back as 12.3. A value such as
// -1.5 becomes -15, which SetRangeX10 refuses.
void Sample::SetRangeF(double metres) {
  SetRangeX10(static_cast<int32_t>(std::trunc(metres * 10)));
}

int32_t Sample::GetRangeX10() const {
  return GetProperty(ATRSample_tag).GetInt32();
}

double Sample::GetRangeF() const {
  return GetRangeX10() / 10.0;
}

bool Sample::HaveRange() const {
  return GetProperty(ATRSamplePresent_tag).GetBoolean();
}

unsigned Sample::GetATXSampleCount() const {
  return GetProperty(ATXNumSamples_tag).GetUInt8();
}

bool Sample::HaveATXSample(unsigned index) const {
  CheckIndex(index, "HaveATXSample");
  return GetProperty(*atxLookup[index].second).GetBoolean();
}

void Sample::SetATXSample(unsigned index, const ATX_DATA &sample) {
  CheckIndex(index, "SetATXSample");
  // Read before the flag changes: only a slot that was empty raises the count, so replacing the
  // sample in a filled slot leaves the count as it was.
  const bool wasPresent = HaveATXSample(index);
  SetImage(*atxLookup[index].first, sample);
  if (wasPresent)
    return;
  SetBoolean(*atxLookup[index].second, true);
  const unsigned count = GetATXSampleCount();
  if (count < kSamples)
    SetUInt8(ATXNumSamples_tag, static_cast<unsigned char>(count + 1));
}

// Raises std::out_of_range for a bad index, std::invalid_argument for an empty slot and
// std::logic_error for an image of the wrong length; the sample is written only after all three
// tests.
void Sample::GetATXSample(unsigned index, ATX_DATA &sample) const {
  CheckIndex(index, "GetATXSample");
  if (!HaveATXSample(index))
    throw std::invalid_argument("GetATXSample: sample is not present");
  const auto bytes = GetProperty(*atxLookup[index].first).GetByteArray();
  if (!bytes || bytes->size() != kImageSize)
    throw std::logic_error("The embedded byte array is not the right size for ATX_DATA");
  sample = FromImage(*bytes);
}

// The other samples keep their slots; nothing moves down. Clearing an empty slot changes nothing,
// so the count drops once per sample.
void Sample::ClearATXSample(unsigned index) {
  CheckIndex(index, "ClearATXSample");
  if (!HaveATXSample(index))
    return;
  SetImage(*atxLookup[index].first, ATX_DATA{});
  SetBoolean(*atxLookup[index].second, false);
  const unsigned count = GetATXSampleCount();
  if (count > 0)
    SetUInt8(ATXNumSamples_tag, static_cast<unsigned char>(count - 1));
}

// Slot 2 fills bytes 50 to 74 of the 250. GetATXSample raises for an empty slot, so the call
// completes only when all ten are filled.
void Sample::GetATXSampleBuffer(TarvoFramework::ByteArray &bytes) const {
  bytes.resize(kSamples * kImageSize);
  for (unsigned index = 0; index < kSamples; ++index) {
    ATX_DATA sample;
    GetATXSample(index, sample);
    const TarvoFramework::ByteArray image = ToImage(sample);
    std::copy(image.begin(), image.end(), bytes.begin() + index * kImageSize);
  }
}

// Takes the first match at or after the start position, and the value runs to the next blank or
// tab. The key must hold no blank itself, since the search for the value's end begins at the key.
bool Sample::Extract(const std::string &line, std::size_t start, const std::string &key,
                     std::string &value) {
  const std::size_t at = line.find(key, start);
  if (at == std::string::npos)
    return false;
  const std::size_t end = line.find_first_of(" \t", at);
  value = line.substr(at + key.size(),
                      end == std::string::npos ? std::string::npos : end - at - key.size());
  return true;
}

// Scales before rounding, so a scale of 10 keeps one decimal: "SNR:+12.3" gives 123. The value is
// untouched when the key is missing or its text is not a number.
bool Sample::Extract(const std::string &line, std::size_t start, const std::string &key,
                     int16_t &value, int16_t scale) {
  std::string text;
  if (!Extract(line, start, key, text))
    return false;
  if (!text.empty() && text[0] == '+')
    text.erase(0, 1);
  double number = 0;
  if (!ToDouble(text, number))
    return false;
  value = static_cast<int16_t>(RoundHalfAway(number * scale));
  return true;
}

bool Sample::Extract(const std::string &line, std::size_t start, const std::string &key,
                     int8_t &value, int16_t scale) {
  int16_t wide = 0;
  if (!Extract(line, start, key, wide, scale))
    return false;
  value = static_cast<int8_t>(wide);
  return true;
}

// Takes the baud from the word straight after the dollar sign: "$800 bits/sec" gives 800, while a
// blank after the sign leaves an empty word and is refused. The pointer is replaced only on
// success.
bool Sample::ParseATXStart(const std::string &line, SamplePtr &sample) {
  if (!boost::algorithm::starts_with(line, kLinkTestPrefix))
    return false;
  const std::size_t dollar = line.find('$', kLinkTestPrefix.size());
  if (dollar == std::string::npos || line.find("bits/sec", dollar) == std::string::npos)
    return false;
  std::vector<std::string> pieces;
  const std::string rest = line.substr(dollar + 1);
  boost::algorithm::split(pieces, rest, boost::algorithm::is_any_of(" \t"));
  char *end = nullptr;
  const long baud = std::strtol(pieces[0].c_str(), &end, 10);
  if (pieces[0].empty() || *end != '\0')
    return false;
  sample = std::make_shared<ATX_DATA>();
  *sample = ATX_DATA{};
  sample->baud = static_cast<int16_t>(baud);
  return true;
}

bool Sample::ParseATXAcquisition(const std::string &line, const SamplePtr &sample) {
  if (!boost::algorithm::starts_with(line, kLinkTestPrefix))
    return false;
  // The fields are searched from this heading on, so the same keys earlier in the line are passed
  // over. Reading stops at the first missing key, and fields read before it stay set.
  const std::size_t at = line.find("Acquisition stats ", kLinkTestPrefix.size());
  if (at == std::string::npos)
    return false;
  return ExtractField(line, at, "SNR:", 10, [&](int16_t v) { sample->acqSNR = v; }) &&
         ExtractField(line, at, "MPD:", 10, [&](int16_t v) { sample->acqMPD = v; }) &&
         ExtractField(line, at, "SPD:", 10, [&](int16_t v) { sample->acqSPD = v; });
}

bool Sample::ParseATXHeader(const std::string &line, const SamplePtr &sample) {
  if (!boost::algorithm::starts_with(line, kLinkTestPrefix))
    return false;
  const std::size_t at = line.find("Header stats ", kLinkTestPrefix.size());
  if (at == std::string::npos)
    return false;
  std::string crc;
  const bool matched =
      Extract(line, at, "CRC:", crc) &&
      ExtractField(line, at, "SNR:", 10, [&](int16_t v) { sample->hdrSNR = v; }) &&
      ExtractField(line, at, "CCERR:", 1, [&](int16_t v) { sample->hdrCCERR = v; });
  // Set whether or not the line matched: a missing or unknown CRC word counts as 0.
  sample->hdrCRC = boost::algorithm::iequals(crc, "Pass") ? 1 : 0;
  return matched;
}

bool Sample::ParseATXEnd(const std::string &line, const SamplePtr &sample) {
  if (!boost::algorithm::starts_with(line, kLinkTestPrefix))
    return false;
  const std::size_t at = kLinkTestPrefix.size();
  // MOD: is read first, so a line without it fails before a field is written, although other lines
  // share keys such as SNR:. ERR: has to precede CCERR: in the line, as the first match counts.
  if (!(ExtractField(line, at, "MOD:", 1, [&](int16_t v) { sample->dataMOD = v; }) &&
        ExtractField(line, at, "ERR:", 1, [&](int16_t v) { sample->dataERR = v; }) &&
        ExtractField(line, at, "SNR:", 10, [&](int16_t v) { sample->dataSNR = v; }) &&
        ExtractField(line, at, "AGC:", 1, [&](int16_t v) { sample->dataAGC = v; }) &&
        ExtractField(line, at, "SPD:", 10, [&](int16_t v) { sample->dataSPD = v; })))
    return false;
  // CCERR: may be missing; -1 marks that, where 0 would look like a reading.
  if (!ExtractField(line, at, "CCERR:", 1, [&](int16_t v) { sample->dataCCERR = v; }))
    sample->dataCCERR = -1;
  return true;
}

bool Sample::ParseATR(const std::string &line, double &metres) {
  if (!boost::algorithm::starts_with(line, kRangePrefix))
    return false;
  const std::size_t range = line.find("Range", kRangePrefix.size());
  if (range == std::string::npos)
    return false;
  const std::size_t colon = line.find(": ", range);
  if (colon == std::string::npos)
    return false;
  const std::size_t unit = line.find('m', colon + 2);
  if (unit == std::string::npos)
    return false;
  return ToDouble(boost::algorithm::trim_copy(line.substr(colon + 2, unit - colon - 2)), metres);
}

void Sample::SetFromCommandOutput(const std::string &text) {
  SetDefaultFields();
  ClearRange();
  std::vector<std::string> lines;
  boost::algorithm::split(lines, text, boost::algorithm::is_any_of("\r\n"));
  SamplePtr current;
  std::map<int16_t, ATX_DATA> finished;
  for (const std::string &line : lines) {
    SamplePtr started;
    double metres = 0;
    if (ParseATXStart(line, started)) {
      current = started; // an unfinished sample before it is dropped
    } else if (!current) {
      if (ParseATR(line, metres))
        SetRangeF(metres);
    } else if (ParseATXEnd(line, current)) {
      // Keyed by baud, so a second sample at one rate replaces the first. Once ten are kept,
      // further ones are dropped, which keeps the slot index below in range.
      if (finished.size() < kSamples)
        finished[current->baud] = *current;
      current.reset();
    } else if (ParseATXAcquisition(line, current) || ParseATXHeader(line, current)) {
      // the current sample keeps what they read
    } else if (ParseATR(line, metres)) {
      // A range line counts inside a sample as well as outside one, and the last one read wins.
      SetRangeF(metres);
    }
  }
  unsigned index = 0;
  // Walks from the highest baud down and skips 0: rates 800, 2400 and 140 land in slots 1, 0 and
  // 2. A sample without its end line never reached the map.
  for (auto entry = finished.rbegin(); entry != finished.rend(); ++entry)
    if (entry->first != 0)
      SetATXSample(index++, entry->second);
}

std::ostream &Sample::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HaveRange())
    stream << " range=" << GetRangeF() << "M";
  else
    stream << " range=n/a";
  const unsigned count = GetATXSampleCount();
  stream << " sampleCount=" << count;
  for (unsigned index = 0; index < count; ++index) {
    // Tested first because GetATXSample raises for an empty slot.
    if (!HaveATXSample(index))
      continue;
    ATX_DATA sample;
    GetATXSample(index, sample);
    stream << "\n   " << index << "={ " << DescribeSample(sample) << " }";
  }
  return stream;
}

} // namespace Hydrolink
} // namespace Brinewright
