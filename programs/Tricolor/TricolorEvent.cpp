/*
 * Stores the fluorometer's header text and sample values as tagged properties of a telemetry
 * event, and reads them back for publishing or printing. The public setters go through SetText or
 * SetNumber, which wrap the value in an EventPropertyValue and store it under its tag; the getters
 * take the same path backwards. SetCompressedData differs in that it first runs the five numbers
 * through Pack and stores the resulting bytes. A property exists only once its setter has run, and
 * the Has methods and Describe rely on that.
 */
#include "TricolorEvent.h"

#include "Tidings/events/EventPropertyValue.h"

#include <cmath>
#include <cstdint>

namespace Brinewright {
namespace Tricolor {

using Tidings::EventPropertyValue;

// Setters, getters and Describe share these keys, so a value is found again only under the
// constant it was stored with.
const std::string TricolorEvent::HeaderTag = "TricolorEvent_Header";
const std::string TricolorEvent::DateTag = "TricolorEvent_Date";
const std::string TricolorEvent::TimeTag = "TricolorEvent_Time";
const std::string TricolorEvent::DataC1Tag = "TricolorEvent_DataC1";
const std::string TricolorEvent::DataC2Tag = "TricolorEvent_DataC2";
const std::string TricolorEvent::DataC3Tag = "TricolorEvent_DataC3";
const std::string TricolorEvent::PressureTag = "TricolorEvent_Pressure";
const std::string TricolorEvent::TemperatureTag = "TricolorEvent_Temperature";
const std::string TricolorEvent::CompressedDataTag = "TricolorEvent_CompressedData";

namespace {

// The masks keep the two's complement bits, so -2 becomes FE FF. Bits above the sixteenth are
// dropped: 70000 is sent as 4464.
void PutLow16(TarvoFramework::ByteArray &bytes, std::int32_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

// Whole part and hundredths, each floored, so that -1.25 is -2 and 75.
void PutWholeAndHundredths(TarvoFramework::ByteArray &bytes, double value) {
  // Flooring, unlike a plain cast, keeps the remainder from 0 up to 1 for negative values too, so
  // the hundredths need no sign. 300.5 gives 2C 01 32, and -1.25 gives FE FF 4B.
  const std::int32_t whole = static_cast<std::int32_t>(std::floor(value));
  PutLow16(bytes, whole);
  bytes.push_back(static_cast<unsigned char>(
      static_cast<std::int32_t>(std::floor((value - whole) * 100.0)) & 0xFF));
}

} // namespace

TricolorEvent::TricolorEvent(TarvoFramework::IObjectBroker &broker) : TelemetryEventBase(broker) {}

TricolorEvent::TricolorEvent(const Tidings::EventSettings &settings,
                             TarvoFramework::IObjectBroker &broker)
    : TelemetryEventBase(settings, broker) {}

boost::shared_ptr<Tidings::IEventBase> TricolorEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

// The layout has no tags or lengths, so a reader depends on fixed offsets: the channels start at
// bytes 0, 3 and 6, the pressure at 9 and the temperature at 12. Changing the order or a width
// here breaks every reader of the bytes.
TarvoFramework::ByteArray TricolorEvent::Pack(double c1, double c2, double c3, double pressure,
                                              double temperature) {
  TarvoFramework::ByteArray bytes;
  PutWholeAndHundredths(bytes, c1);
  PutWholeAndHundredths(bytes, c2);
  PutWholeAndHundredths(bytes, c3);
  PutWholeAndHundredths(bytes, pressure);
  // The temperature goes out as one scaled number instead of whole part and hundredths, which
  // saves a byte: 21.5 becomes 2150, sent as 66 08, and -1.5 becomes -150, sent as 6A FF.
  PutLow16(bytes, static_cast<std::int32_t>(std::floor(temperature * 100.0)));
  return bytes;
}

void TricolorEvent::SetText(const std::string &tag, const std::string &value) {
  EventPropertyValue property(objectBroker);
  property.SetString(value);
  SetProperty(tag, property);
}

void TricolorEvent::SetNumber(const std::string &tag, double value) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloat(value);
  SetProperty(tag, property);
}

std::string TricolorEvent::GetText(const std::string &tag) const {
  return GetProperty(tag).GetString();
}

double TricolorEvent::GetNumber(const std::string &tag) const {
  return GetProperty(tag).GetDoubleFloat();
}

void TricolorEvent::SetHeader(const std::string &value) {
  SetText(HeaderTag, value);
}
void TricolorEvent::SetDate(const std::string &value) {
  SetText(DateTag, value);
}
void TricolorEvent::SetTime(const std::string &value) {
  SetText(TimeTag, value);
}
void TricolorEvent::SetDataC1(double value) {
  SetNumber(DataC1Tag, value);
}
void TricolorEvent::SetDataC2(double value) {
  SetNumber(DataC2Tag, value);
}
void TricolorEvent::SetDataC3(double value) {
  SetNumber(DataC3Tag, value);
}
void TricolorEvent::SetPressure(double value) {
  SetNumber(PressureTag, value);
}
void TricolorEvent::SetTemperature(double value) {
  SetNumber(TemperatureTag, value);
}

// Stores only the packed bytes. The separate channel, pressure and temperature properties are not
// touched, so a caller that wants both forms must call those setters as well.
void TricolorEvent::SetCompressedData(double c1, double c2, double c3, double pressure,
                                      double temperature) {
  EventPropertyValue property(objectBroker);
  property.SetByteArray(Pack(c1, c2, c3, pressure, temperature));
  SetProperty(CompressedDataTag, property);
}

std::string TricolorEvent::GetHeader() const {
  return GetText(HeaderTag);
}
std::string TricolorEvent::GetDate() const {
  return GetText(DateTag);
}
std::string TricolorEvent::GetTime() const {
  return GetText(TimeTag);
}
double TricolorEvent::GetDataC1() const {
  return GetNumber(DataC1Tag);
}
double TricolorEvent::GetDataC2() const {
  return GetNumber(DataC2Tag);
}
double TricolorEvent::GetDataC3() const {
  return GetNumber(DataC3Tag);
}
double TricolorEvent::GetPressure() const {
  return GetNumber(PressureTag);
}
double TricolorEvent::GetTemperature() const {
  return GetNumber(TemperatureTag);
}

boost::shared_ptr<TarvoFramework::ByteArray> TricolorEvent::GetCompressedData() const {
  return GetProperty(CompressedDataTag).GetByteArray();
}

bool TricolorEvent::HasHeader() const {
  return ContainsProperty(HeaderTag);
}
// TricolorProgram::OnReportedEvent tells a data event from a header event by this property, so it
// must be set on samples and left off headers.
bool TricolorEvent::HasCompressedData() const {
  return ContainsProperty(CompressedDataTag);
}

std::ostream &TricolorEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  // The pairs hold pointers to the tags, so the strings are not copied. Absent properties are
  // skipped because a header and a sample fill different ones.
  for (const auto &text :
       {std::make_pair(&HeaderTag, " Header= "), std::make_pair(&DateTag, " Date= "),
        std::make_pair(&TimeTag, " Time= ")})
    if (ContainsProperty(*text.first))
      stream << text.second << GetText(*text.first);
  for (const auto &number :
       {std::make_pair(&DataC1Tag, " DataC1="), std::make_pair(&DataC2Tag, " DataC2="),
        std::make_pair(&DataC3Tag, " DataC3="), std::make_pair(&PressureTag, " Pressure="),
        std::make_pair(&TemperatureTag, " Temperature=")})
    if (ContainsProperty(*number.first))
      stream << number.second << GetNumber(*number.first);
  // The check comes first because the pointer from GetCompressedData is dereferenced at once.
  if (HasCompressedData())
    stream << " CompressedData= " << GetCompressedData()->ToStringSplitView();
  return stream;
}

} // namespace Tricolor
} // namespace Brinewright
