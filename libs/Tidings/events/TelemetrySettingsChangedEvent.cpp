#include "Tidings/events/TelemetrySettingsChangedEvent.h"

#include <boost/algorithm/string/predicate.hpp>
#include <cstdint>
#include <stdexcept>

namespace Brinewright {
namespace Tidings {

typedef TelemetrySettingsChangedEvent TSCE;

const std::string TSCE::formatCodeTag = "TelemChanged-FormatCode";
const std::string TSCE::pendingMessageTreatmentTag = "TelemChanged-PendingMessageTreatment";
const std::string TSCE::maxSamplesTag = "TelemChanged-MaxSamples";
const std::string TSCE::maxRetainTimeTag = "TelemChanged-MaxRetainTime";

namespace {

const struct {
  TSCE::PendingMessageTreatment treatment;
  const char *name;
} treatmentNames[] = {
    {TSCE::PMT_RETAIN, "PMT_RETAIN"},
    {TSCE::PMT_PUBLISH, "PMT_PUBLISH"},
    {TSCE::PMT_CLEAR, "PMT_CLEAR"},
};

} // namespace

boost::shared_ptr<IEventBase> TSCE::Duplicate() const {
  return CopyOf(*this);
}

unsigned char TSCE::GetFormatCode() const {
  return ContainsProperty(formatCodeTag) ? GetProperty(formatCodeTag).GetUInt8() : 0;
}

void TSCE::SetFormatCode(unsigned char code) {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(code);
  SetProperty(formatCodeTag, value);
}

TSCE::PendingMessageTreatment TSCE::GetPendingMessageTreatment() const {
  if (!ContainsProperty(pendingMessageTreatmentTag))
    return PMT_PUBLISH;
  return static_cast<PendingMessageTreatment>(GetProperty(pendingMessageTreatmentTag).GetUInt32());
}

void TSCE::SetPendingMessageTreatment(PendingMessageTreatment treatment) {
  EventPropertyValue value(objectBroker);
  value.SetUInt32(static_cast<unsigned int>(treatment));
  SetProperty(pendingMessageTreatmentTag, value);
}

void TSCE::ClearMaxSamples() {
  ClearPropertyIfPresent(maxSamplesTag);
}

unsigned short TSCE::GetMaxSamples() const {
  return GetProperty(maxSamplesTag).GetUInt16();
}

bool TSCE::HaveMaxSamples() const {
  return ContainsProperty(maxSamplesTag);
}

void TSCE::SetMaxSamples(unsigned short samples) {
  EventPropertyValue value(objectBroker);
  value.SetUInt16(samples);
  SetProperty(maxSamplesTag, value);
}

void TSCE::ClearMaxRetainTime() {
  ClearPropertyIfPresent(maxRetainTimeTag);
}

int TSCE::GetMaxRetainTime() const {
  return static_cast<int>(static_cast<std::int32_t>(GetProperty(maxRetainTimeTag).GetUInt32()));
}

bool TSCE::HaveMaxRetainTime() const {
  return ContainsProperty(maxRetainTimeTag);
}

void TSCE::SetMaxRetainTime(long retainTime) {
  EventPropertyValue value(objectBroker);
  value.SetUInt32(static_cast<std::uint32_t>(retainTime));
  SetProperty(maxRetainTimeTag, value);
}

std::string TSCE::ToString(const PendingMessageTreatment &treatment) {
  for (const auto &entry : treatmentNames)
    if (entry.treatment == treatment)
      return entry.name;
  return std::to_string(static_cast<std::uint32_t>(treatment)) + "?";
}

void TSCE::FromString(const std::string &text, PendingMessageTreatment &treatment) {
  for (const auto &entry : treatmentNames)
    if (boost::algorithm::iequals(text, entry.name)) {
      treatment = entry.treatment;
      return;
    }
  throw std::invalid_argument("Could not decode '" + text + "' as a PendingMessageTreatment");
}

std::ostream &TSCE::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  stream << " format-code=" << static_cast<unsigned int>(GetFormatCode()) << " "
         << ToString(GetPendingMessageTreatment());
  if (HaveMaxSamples())
    stream << " max-samples=" << GetMaxSamples();
  if (HaveMaxRetainTime())
    stream << " max-retain-time=" << GetMaxRetainTime();
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
