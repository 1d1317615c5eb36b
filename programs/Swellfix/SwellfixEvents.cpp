/*
 * Defines the property keys of the three telemetry events, their text descriptions and their
 * polymorphic copies. The keys are shared by the accessors in the header and by Describe, so a
 * value is stored, read and printed under one string. The raw-data event has no description of its
 * own and instead hands its table of names to its base class.
 */
#include "SwellfixEvents.h"

namespace Brinewright {
namespace Tidings {

// Each key starts with its event's class name, which keeps equal short names apart: Samples is a
// different property here and in the spectrum event. Changing a string changes the name under
// which the event carries the value.
const std::string SwellfixTelemEvent::nameTag = "SwellfixTelemEvent_SwellfixTelemName";
const std::string SwellfixTelemEvent::hsTag = "SwellfixTelemEvent_Hs";
const std::string SwellfixTelemEvent::taTag = "SwellfixTelemEvent_Ta";
const std::string SwellfixTelemEvent::tpTag = "SwellfixTelemEvent_Tp";
const std::string SwellfixTelemEvent::dpTag = "SwellfixTelemEvent_Dp";
const std::string SwellfixTelemEvent::samplesTag = "SwellfixTelemEvent_Samples";
const std::string SwellfixTelemEvent::fsTag = "SwellfixTelemEvent_Fs";
const std::string SwellfixTelemEvent::sampleGapsTag = "SwellfixTelemEvent_SampleGaps";

// The base part comes first, then the properties in a fixed order. Each helper must fit the type
// its setter stores, such as DescribeInt16 for what SetInt16 wrote.
std::ostream &SwellfixTelemEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, "SwellfixTelemName", nameTag);
  DescribeDouble(stream, "Hs", hsTag);
  DescribeDouble(stream, "Ta", taTag);
  DescribeDouble(stream, "Tp", tpTag);
  DescribeDouble(stream, "Dp", dpTag);
  DescribeInt16(stream, "Samples", samplesTag);
  DescribeDouble(stream, "Fs", fsTag);
  DescribeInt16(stream, "SampleGaps", sampleGapsTag);
  return stream;
}

// Here *this has this class's type, so a class derived from it needs its own override to be copied
// as itself.
boost::shared_ptr<IEventBase> SwellfixTelemEvent::Duplicate() const {
  return CopyOf(*this);
}

const std::string SwellfixSpectrumEvent::nameTag = "SwellfixSpectrumEvent_SwellfixSpectrumName";
const std::string SwellfixSpectrumEvent::samplesTag = "SwellfixSpectrumEvent_Samples";
const std::string SwellfixSpectrumEvent::energyTag = "SwellfixSpectrumEvent_EnergySpectra";
const std::string SwellfixSpectrumEvent::frequencyTag = "SwellfixSpectrumEvent_Frequency";

std::ostream &SwellfixSpectrumEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, "SwellfixSpectrumName", nameTag);
  DescribeVector(stream, "E", energyTag);
  DescribeVector(stream, "F", frequencyTag);
  return stream;
}

boost::shared_ptr<IEventBase> SwellfixSpectrumEvent::Duplicate() const {
  return CopyOf(*this);
}

const NereonRawDataEvent::Names SwellfixRawDataEvent::swellfixNames{
    "SwellfixRawDataEvent_SwellfixRawDataName", "SwellfixRawDataEvent_RawData",
    "SwellfixRawDataName"};

// Both constructors must pass the same table, or events built in different ways would keep their
// data under different keys.
SwellfixRawDataEvent::SwellfixRawDataEvent(TarvoFramework::IObjectBroker &broker)
    : NereonRawDataEvent(swellfixNames, broker) {}

SwellfixRawDataEvent::SwellfixRawDataEvent(const EventSettings &settings,
                                           TarvoFramework::IObjectBroker &broker)
    : NereonRawDataEvent(swellfixNames, settings, broker) {}

boost::shared_ptr<IEventBase> SwellfixRawDataEvent::Duplicate() const {
  return CopyOf(*this);
}

} // namespace Tidings
} // namespace Brinewright
