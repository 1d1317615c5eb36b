/*
 * Keeps one fluorometer reading as named properties of an event instead of in members of its own.
 * Each setter writes under a tag constant and the matching getter reads under the same one, so the
 * tag is the sole link between them. Describe starts from the base event's text and appends the
 * reading to it, while Duplicate copies the event for holders of a base pointer.
 */
#include "ChlorosenseSampleEvent.h"

namespace Brinewright {
namespace Tidings {

// The text of a tag is the name under which the value is held, so code that looks a property up by
// its literal name depends on these strings. They are built at run time during static
// initialisation; another source file's static initialiser must not count on them being ready.
const std::string ChlorosenseSampleEvent::ChlorosenseSampleNameTag =
    "ChlorosenseSampleEvent_ChlorosenseSampleName";
const std::string ChlorosenseSampleEvent::TemperatureTag = "ChlorosenseSampleEvent_Temperature";
const std::string ChlorosenseSampleEvent::FluoroRefTag = "ChlorosenseSampleEvent_FluoroRef";
const std::string ChlorosenseSampleEvent::FluoroSigTag = "ChlorosenseSampleEvent_FluoroSig";
const std::string ChlorosenseSampleEvent::ConcentrationTag = "ChlorosenseSampleEvent_Concentration";
const std::string ChlorosenseSampleEvent::DegreeCTag = "ChlorosenseSampleEvent_DegreeC";
const std::string ChlorosenseSampleEvent::SerialTag = "ChlorosenseSampleEvent_Serial";
const std::string ChlorosenseSampleEvent::VersionTag = "ChlorosenseSampleEvent_Version";
const std::string ChlorosenseSampleEvent::TemperatureParamTag =
    "ChlorosenseSampleEvent_TemperatureParam";
const std::string ChlorosenseSampleEvent::FluoroRefParamTag =
    "ChlorosenseSampleEvent_FluoroRefParam";
const std::string ChlorosenseSampleEvent::FluoroSigParamTag =
    "ChlorosenseSampleEvent_FluoroSigParam";

// Here *this has the static type ChlorosenseSampleEvent, so a class derived from this one needs
// its own override if its copies are to keep their type.
boost::shared_ptr<IEventBase> ChlorosenseSampleEvent::Duplicate() const {
  return FreshCopyOf(*this);
}

void ChlorosenseSampleEvent::SetChlorosenseSampleName(const std::string &value) {
  SetStringProperty(ChlorosenseSampleNameTag, value);
}
std::string ChlorosenseSampleEvent::GetChlorosenseSampleName() const {
  return GetStringProperty(ChlorosenseSampleNameTag);
}
// Tells an event without a name from one that has it; Describe asks this before it reads the name.
bool ChlorosenseSampleEvent::HasChlorosenseSampleName() const {
  return ContainsProperty(ChlorosenseSampleNameTag);
}
void ChlorosenseSampleEvent::ClearChlorosenseSampleName() {
  ClearPropertyIfPresent(ChlorosenseSampleNameTag);
}

// Temperature and DegreeC are separate properties under separate tags. Setting one neither
// converts nor updates the other, so whoever fills the event must set both.
void ChlorosenseSampleEvent::SetTemperature(double value) {
  SetDoubleProperty(TemperatureTag, value);
}
double ChlorosenseSampleEvent::GetTemperature() const {
  return GetDoubleProperty(TemperatureTag);
}

void ChlorosenseSampleEvent::SetFluoroRef(double value) {
  SetDoubleProperty(FluoroRefTag, value);
}
double ChlorosenseSampleEvent::GetFluoroRef() const {
  return GetDoubleProperty(FluoroRefTag);
}

void ChlorosenseSampleEvent::SetFluoroSig(double value) {
  SetDoubleProperty(FluoroSigTag, value);
}
double ChlorosenseSampleEvent::GetFluoroSig() const {
  return GetDoubleProperty(FluoroSigTag);
}

void ChlorosenseSampleEvent::SetConcentration(double value) {
  SetDoubleProperty(ConcentrationTag, value);
}
double ChlorosenseSampleEvent::GetConcentration() const {
  return GetDoubleProperty(ConcentrationTag);
}

void ChlorosenseSampleEvent::SetDegreeC(double value) {
  SetDoubleProperty(DegreeCTag, value);
}
double ChlorosenseSampleEvent::GetDegreeC() const {
  return GetDoubleProperty(DegreeCTag);
}

void ChlorosenseSampleEvent::SetSerial(const std::string &value) {
  SetStringProperty(SerialTag, value);
}
std::string ChlorosenseSampleEvent::GetSerial() const {
  return GetStringProperty(SerialTag);
}

void ChlorosenseSampleEvent::SetVersion(const std::string &value) {
  SetStringProperty(VersionTag, value);
}
std::string ChlorosenseSampleEvent::GetVersion() const {
  return GetStringProperty(VersionTag);
}

// The list is passed on whole and its length is not checked here; the same holds for the two
// fluorometer lists below.
void ChlorosenseSampleEvent::SetTemperatureParam(const std::vector<double> &values) {
  SetListProperty(TemperatureParamTag, values);
}
boost::shared_ptr<std::vector<double>> ChlorosenseSampleEvent::GetTemperatureParam() const {
  return GetListProperty(TemperatureParamTag);
}

void ChlorosenseSampleEvent::SetFluoroRefParam(const std::vector<double> &values) {
  SetListProperty(FluoroRefParamTag, values);
}
boost::shared_ptr<std::vector<double>> ChlorosenseSampleEvent::GetFluoroRefParam() const {
  return GetListProperty(FluoroRefParamTag);
}

void ChlorosenseSampleEvent::SetFluoroSigParam(const std::vector<double> &values) {
  SetListProperty(FluoroSigParamTag, values);
}
boost::shared_ptr<std::vector<double>> ChlorosenseSampleEvent::GetFluoroSigParam() const {
  return GetListProperty(FluoroSigParamTag);
}

// Writes the base event's text first and returns the same stream, so calls can be chained. A
// property added to this class appears in the text only if a line is added here as well.
std::ostream &ChlorosenseSampleEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  // The name is read only after the presence test. A sample named A1 adds "
  // ChlorosenseSampleName='A1'" to the line, and one without a name adds nothing.
  if (HasChlorosenseSampleName())
    stream << " ChlorosenseSampleName='" << GetChlorosenseSampleName() << "'";
  DescribeDouble(stream, "FluoroSig", FluoroSigTag, 5);
  DescribeDouble(stream, "FluoroRef", FluoroRefTag, 5);
  DescribeDouble(stream, "Temperature", TemperatureTag, 5);
  DescribeDouble(stream, "Concentration", ConcentrationTag, 10);
  DescribeDouble(stream, "DegreeC", DegreeCTag, 10);
  DescribeString(stream, "Version", VersionTag);
  DescribeString(stream, "Serial", SerialTag);
  DescribeVector(stream, "TemperatureParam", TemperatureParamTag);
  DescribeVector(stream, "FluoroRefParam", FluoroRefParamTag);
  DescribeVector(stream, "FluoroSigParam", FluoroSigParamTag);
  return stream;
}

} // namespace Tidings
} // namespace Brinewright
