#include "LaserdiffSummaryDataEvent.h"

#include "Tidings/events/EventPropertyValue.h"

#include <functional>
#include <utility>

namespace Brinewright {
namespace Tidings {

typedef LaserdiffSummaryDataEvent Summary;

const std::string Summary::LaserdiffSummaryDataNameTag =
    "LaserdiffSummaryDataEvent_LaserdiffSummaryDataName";
const std::string Summary::VolumeTag = "LaserdiffSummaryDataEvent_Volume";
const std::string Summary::SizeTag = "LaserdiffSummaryDataEvent_Size";
const std::string Summary::SampleCountTag = "LaserdiffSummaryDataEvent_SampleCount";
const std::string Summary::SerialNumberTag = "LaserdiffSummaryDataEvent_SerialNumber";
const std::string Summary::BackgroundFileDateLengthTag =
    "LaserdiffSummaryDataEvent_BackgroundFileDateLength";
const std::string Summary::BackgroundFileDateTag = "LaserdiffSummaryDataEvent_BackgroundFileDate";

Summary::LaserdiffSummaryDataEvent(TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(broker) {}

Summary::LaserdiffSummaryDataEvent(const EventSettings &settings,
                                   TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(settings, broker) {}

boost::shared_ptr<IEventBase> Summary::Duplicate() const {
  return CopyOf(*this);
}

namespace {

// One property of the given storage type.
template <class Setter, class Value>
EventPropertyValue Property(TarvoFramework::IObjectBroker &broker, Setter set, Value value) {
  EventPropertyValue property(broker);
  (property.*set)(std::move(value));
  return property;
}

} // namespace

std::string Summary::GetLaserdiffSummaryDataName() const {
  return GetProperty(LaserdiffSummaryDataNameTag).GetString();
}
bool Summary::HasLaserdiffSummaryDataName() const {
  return ContainsProperty(LaserdiffSummaryDataNameTag);
}
void Summary::ClearLaserdiffSummaryDataName() {
  ClearPropertyIfPresent(LaserdiffSummaryDataNameTag);
}

void Summary::SetVolume(float value) {
  SetProperty(VolumeTag, Property(objectBroker, &EventPropertyValue::SetSingleFloat, value));
}
float Summary::GetVolume() const {
  return GetProperty(VolumeTag).GetSingleFloat();
}

void Summary::SetSize(float value) {
  SetProperty(SizeTag, Property(objectBroker, &EventPropertyValue::SetSingleFloat, value));
}
float Summary::GetSize() const {
  return GetProperty(SizeTag).GetSingleFloat();
}

void Summary::SetSampleCount(std::uint32_t value) {
  SetProperty(SampleCountTag, Property(objectBroker, &EventPropertyValue::SetUInt32, value));
}
std::uint32_t Summary::GetSampleCount() const {
  return GetProperty(SampleCountTag).GetUInt32();
}

void Summary::SetSerialNumber(std::uint32_t value) {
  SetProperty(SerialNumberTag, Property(objectBroker, &EventPropertyValue::SetUInt16,
                                        static_cast<unsigned short>(value & 0xffff)));
}
std::uint16_t Summary::GetSerialNumber() const {
  return GetProperty(SerialNumberTag).GetUInt16();
}

void Summary::SetBackgroundFileDateLength(std::uint8_t value) {
  SetProperty(BackgroundFileDateLengthTag,
              Property(objectBroker, &EventPropertyValue::SetUInt8, value));
}
std::uint8_t Summary::GetBackgroundFileDateLength() const {
  return GetProperty(BackgroundFileDateLengthTag).GetUInt8();
}

void Summary::SetBackgroundFileDate(std::string value) {
  SetProperty(BackgroundFileDateTag,
              Property(objectBroker, &EventPropertyValue::SetString, std::move(value)));
}
std::string Summary::GetBackgroundFileDate() const {
  return GetProperty(BackgroundFileDateTag).GetString();
}

std::ostream &Summary::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  if (HasLaserdiffSummaryDataName())
    stream << " LaserdiffSummaryDataName='" << GetLaserdiffSummaryDataName() << "'";
  const std::streamsize previous = stream.precision();
  // Each field's value, or "missing" when it is absent.
  const auto field = [&](const char *label, const std::string &tag, bool precise,
                         const std::function<void()> &write) {
    stream << label;
    if (precise)
      stream.precision(7);
    if (ContainsProperty(tag))
      write();
    else
      stream << "missing";
  };
  field(" Volume=", VolumeTag, true, [&] { stream << GetVolume(); });
  field(" Size=", SizeTag, true, [&] { stream << GetSize(); });
  field(" SampleCount=", SampleCountTag, true, [&] { stream << GetSampleCount(); });
  field(" SerialNumber=", SerialNumberTag, true, [&] { stream << GetSerialNumber(); });
  field(" BackgroundFileDateLength=", BackgroundFileDateLengthTag, false,
        [&] { stream << static_cast<unsigned>(GetBackgroundFileDateLength()); });
  field(" BackgroundFileDate=", BackgroundFileDateTag, true,
        [&] { stream << GetBackgroundFileDate(); });
  stream.precision(previous);
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
