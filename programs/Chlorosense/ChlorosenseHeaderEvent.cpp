/*
 * Stores the fluorometer's name, serial number, version and three coefficient lists as tagged
 * event properties and prints them as one line of text. The accessors hold no data of their own: a
 * setter and its getter meet only through a shared tag constant and the typed helpers of the base
 * class. Describe reads the same tags, so it shows whatever has been set up to that moment.
 */
#include "ChlorosenseHeaderEvent.h"

namespace Brinewright {
namespace Tidings {

// The tag text is the key under which a value travels with the event, so changing it also changes
// what a reader of that property must ask for. These are std::string objects built at program
// start; the static initializers of other source files cannot rely on them.
const std::string ChlorosenseHeaderEvent::ChlorosenseHeaderNameTag =
    "ChlorosenseHeaderEvent_ChlorosenseHeaderName";
const std::string ChlorosenseHeaderEvent::TemperatureParamTag =
    "ChlorosenseHeaderEvent_TemperatureParam";
const std::string ChlorosenseHeaderEvent::FluoroRefParamTag =
    "ChlorosenseHeaderEvent_FluoroRefParam";
const std::string ChlorosenseHeaderEvent::FluoroSigParamTag =
    "ChlorosenseHeaderEvent_FluoroSigParam";
const std::string ChlorosenseHeaderEvent::SerialTag = "ChlorosenseHeaderEvent_Serial";
const std::string ChlorosenseHeaderEvent::VersionTag = "ChlorosenseHeaderEvent_Version";

// Passing *this with its own type makes the copy a ChlorosenseHeaderEvent, although the caller
// receives it as IEventBase.
boost::shared_ptr<IEventBase> ChlorosenseHeaderEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void ChlorosenseHeaderEvent::SetChlorosenseHeaderName(const std::string &value) {
  SetStringProperty(ChlorosenseHeaderNameTag, value);
}
std::string ChlorosenseHeaderEvent::GetChlorosenseHeaderName() const {
  return GetStringProperty(ChlorosenseHeaderNameTag);
}
bool ChlorosenseHeaderEvent::HasChlorosenseHeaderName() const {
  return ContainsProperty(ChlorosenseHeaderNameTag);
}
// Clearing a name that was never set is allowed, and HasChlorosenseHeaderName is false afterwards.
void ChlorosenseHeaderEvent::ClearChlorosenseHeaderName() {
  ClearPropertyIfPresent(ChlorosenseHeaderNameTag);
}

void ChlorosenseHeaderEvent::SetTemperatureParam(const std::vector<double> &values) {
  SetListProperty(TemperatureParamTag, values);
}
boost::shared_ptr<std::vector<double>> ChlorosenseHeaderEvent::GetTemperatureParam() const {
  return GetListProperty(TemperatureParamTag);
}

void ChlorosenseHeaderEvent::SetFluoroRefParam(const std::vector<double> &values) {
  SetListProperty(FluoroRefParamTag, values);
}
boost::shared_ptr<std::vector<double>> ChlorosenseHeaderEvent::GetFluoroRefParam() const {
  return GetListProperty(FluoroRefParamTag);
}

void ChlorosenseHeaderEvent::SetFluoroSigParam(const std::vector<double> &values) {
  SetListProperty(FluoroSigParamTag, values);
}
boost::shared_ptr<std::vector<double>> ChlorosenseHeaderEvent::GetFluoroSigParam() const {
  return GetListProperty(FluoroSigParamTag);
}

void ChlorosenseHeaderEvent::SetSerial(const std::string &value) {
  SetStringProperty(SerialTag, value);
}
std::string ChlorosenseHeaderEvent::GetSerial() const {
  return GetStringProperty(SerialTag);
}

void ChlorosenseHeaderEvent::SetVersion(const std::string &value) {
  SetStringProperty(VersionTag, value);
}
std::string ChlorosenseHeaderEvent::GetVersion() const {
  return GetStringProperty(VersionTag);
}

std::ostream &ChlorosenseHeaderEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  // An absent name is left out altogether, while an absent version or serial number is still
  // listed: with version "Mk3" and nothing else set, the text goes on with " Version=Mk3
  // Serial=missing".
  if (HasChlorosenseHeaderName())
    stream << " ChlorosenseHeaderName='" << GetChlorosenseHeaderName() << "'";
  DescribeString(stream, "Version", VersionTag);
  DescribeString(stream, "Serial", SerialTag);
  DescribeVector(stream, "TemperatureParam", TemperatureParamTag);
  DescribeVector(stream, "FluoroRefParam", FluoroRefParamTag);
  DescribeVector(stream, "FluoroSigParam", FluoroSigParamTag);
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
