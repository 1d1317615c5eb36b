#include "Tidings/events/TelemetryEventBase.h"

#include "Tidings/events/UtcText.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <cmath>
#include <cstdlib>

namespace Brinewright {
namespace Tidings {

const std::string TelemetryEventBase::T_BoardIDTag = "Telem-BoardID";
const std::string TelemetryEventBase::T_TaskIDTag = "Telem-TaskID";
const std::string TelemetryEventBase::T_GenerationTimeTagSec = "Telem-TimeSec";
const std::string TelemetryEventBase::T_GenerationTimeTagMicroSec = "Telem-TimeUSec";
const std::string TelemetryEventBase::T_LatitudeTag = "Telem-Latitude";
const std::string TelemetryEventBase::T_LongitudeTag = "Telem-Longitude";

TelemetryEventBase::TelemetryEventBase(TarvoFramework::IObjectBroker &broker) : EventBase(broker) {
  Init();
}

TelemetryEventBase::TelemetryEventBase(const EventSettings &settings,
                                       TarvoFramework::IObjectBroker &broker)
    : EventBase(settings, broker) {
  Init();
}

TelemetryEventBase::TelemetryEventBase(const std::string &eventName, const EventType &eventType,
                                       TarvoFramework::IObjectBroker &broker)
    : EventBase(eventName, eventType, broker) {
  Init();
}

TelemetryEventBase::TelemetryEventBase(const std::string &eventName, const EventType &eventType,
                                       const std::string &senderIOR,
                                       TarvoFramework::IObjectBroker &broker)
    : EventBase(eventName, eventType, senderIOR, broker) {
  Init();
}

void TelemetryEventBase::Init() {
  timeval now{};
  if (gettimeofday(&now, nullptr) == 0)
    SetGenerationTime(now);
}

boost::shared_ptr<IEventBase> TelemetryEventBase::Duplicate() const {
  return FreshCopyOf(*this);
}

// ---- Generator address ------------------------------------------------------

void TelemetryEventBase::SetGeneratorAddress(unsigned char boardID, unsigned char taskID) {
  EventPropertyValue value(objectBroker);
  value.SetUInt8(boardID);
  SetProperty(T_BoardIDTag, value);
  value.SetUInt8(taskID);
  SetProperty(T_TaskIDTag, value);
}

void TelemetryEventBase::SetGeneratorAddress(unsigned short address) {
  SetGeneratorAddress(static_cast<unsigned char>(address >> 8),
                      static_cast<unsigned char>(address & 0xFF));
}

void TelemetryEventBase::GetGeneratorAddress(unsigned char &boardID, unsigned char &taskID) const {
  boardID = GetProperty(T_BoardIDTag).GetUInt8();
  taskID = GetProperty(T_TaskIDTag).GetUInt8();
}

unsigned short TelemetryEventBase::GetGeneratorAddress() const {
  unsigned char boardID = 0;
  unsigned char taskID = 0;
  GetGeneratorAddress(boardID, taskID);
  return static_cast<unsigned short>(boardID * 256 + taskID);
}

bool TelemetryEventBase::HasGeneratorAddress() const {
  return ContainsProperty(T_BoardIDTag) && ContainsProperty(T_TaskIDTag);
}

void TelemetryEventBase::ClearGeneratorAddress() {
  ClearPropertyIfPresent(T_BoardIDTag);
  ClearPropertyIfPresent(T_TaskIDTag);
}

// ---- Generation time --------------------------------------------------------

void TelemetryEventBase::SetGenerationTime(const timeval &time) {
  EventPropertyValue value(objectBroker);
  value.SetUInt32(static_cast<unsigned int>(time.tv_sec));
  SetProperty(T_GenerationTimeTagSec, value);
  value.SetUInt32(static_cast<unsigned int>(time.tv_usec));
  SetProperty(T_GenerationTimeTagMicroSec, value);
}

timeval TelemetryEventBase::GetGenerationTime() const {
  timeval time{};
  time.tv_sec = GetProperty(T_GenerationTimeTagSec).GetUInt32();
  time.tv_usec = GetProperty(T_GenerationTimeTagMicroSec).GetUInt32();
  return time;
}

bool TelemetryEventBase::HasGenerationTime() const {
  return ContainsProperty(T_GenerationTimeTagSec) && ContainsProperty(T_GenerationTimeTagMicroSec);
}

void TelemetryEventBase::ClearGenerationTime() {
  ClearPropertyIfPresent(T_GenerationTimeTagSec);
  ClearPropertyIfPresent(T_GenerationTimeTagMicroSec);
}

// ---- Generation location ----------------------------------------------------

void TelemetryEventBase::SetGenerationLocation(double latitude, double longitude) {
  EventPropertyValue value(objectBroker);
  value.SetDoubleFloat(latitude);
  SetProperty(T_LatitudeTag, value);
  value.SetDoubleFloat(longitude);
  SetProperty(T_LongitudeTag, value);
}

void TelemetryEventBase::GetGenerationLocation(double &latitude, double &longitude) const {
  latitude = GetProperty(T_LatitudeTag).GetDoubleFloat();
  longitude = GetProperty(T_LongitudeTag).GetDoubleFloat();
}

void TelemetryEventBase::SetGenerationLocation(int latitude, int longitude) {
  SetGenerationLocation(ConvertIntPosToDouble(latitude), ConvertIntPosToDouble(longitude));
}

void TelemetryEventBase::GetGenerationLocation(int &latitude, int &longitude) const {
  double latitudeDegrees = 0;
  double longitudeDegrees = 0;
  GetGenerationLocation(latitudeDegrees, longitudeDegrees);
  latitude = ConvertDoublePosToInt(latitudeDegrees);
  longitude = ConvertDoublePosToInt(longitudeDegrees);
}

bool TelemetryEventBase::HasGenerationLocation() const {
  return ContainsProperty(T_LatitudeTag) && ContainsProperty(T_LongitudeTag);
}

void TelemetryEventBase::ClearGenerationLocation() {
  ClearPropertyIfPresent(T_LatitudeTag);
  ClearPropertyIfPresent(T_LongitudeTag);
}

// ---- Packed positions -------------------------------------------------------

int TelemetryEventBase::ConvertDoublePosToInt(double degrees) {
  const int sign = degrees < 0 ? -1 : 1;
  double a = std::fabs(degrees);
  const int wholeDegrees = static_cast<int>(std::floor(a));
  a = (a - wholeDegrees) * 60;
  const int wholeMinutes = static_cast<int>(std::floor(a));
  const int tenThousandths = static_cast<int>(0.5 + (a - wholeMinutes) * 10000);
  return (wholeDegrees * 600000 + wholeMinutes * 10000 + tenThousandths) * sign;
}

double TelemetryEventBase::ConvertIntPosToDouble(int packed) {
  const int sign = packed < 0 ? -1 : 1;
  const long b = std::labs(static_cast<long>(packed));
  return (b / 600000 + ((b % 600000) / 10000) / 60.0 + (b % 10000) / 600000.0) * sign;
}

// ---- Description ------------------------------------------------------------

std::ostream &TelemetryEventBase::Describe(std::ostream &stream) const {
  EventBase::Describe(stream);
  stream << " <";
  bool written = false;
  if (HasGeneratorAddress()) {
    stream << "from 0x" << TarvoFramework::HexText(GetGeneratorAddress(), 4);
    written = true;
  }
  if (HasGenerationTime()) {
    if (written)
      stream << " ";
    WriteUtcTime(stream, GetGenerationTime());
    stream << " UTC";
    written = true;
  }
  if (HasGenerationLocation()) {
    if (written)
      stream << " ";
    double latitude = 0;
    double longitude = 0;
    GetGenerationLocation(latitude, longitude);
    stream.precision(15);
    stream << "(" << latitude << "," << longitude << ")";
  }
  return stream << ">";
}

} // namespace Tidings
} // namespace Brinewright
