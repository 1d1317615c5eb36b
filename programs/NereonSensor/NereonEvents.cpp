/*
 * Gives three telemetry events, the sea-state summary and the two spectra, their tag strings,
 * their readable description and their copying. Describe writes the base class's part first, then
 * the name, then the values, pairing a short label with the tag of each. Duplicate hands out a
 * copy behind the common IEventBase pointer. The tags are shared constants built during static
 * initialization, so static initializers in other source files must not rely on them.
 */
#include "NereonEvents.h"

namespace Brinewright {
namespace Tidings {

// Sea-state summary ----------------------------------------------------------------

const std::string NereonCompleteEvent::nameTag = "NereonCompleteEvent_NereonCompleteName";
// A tag is the class name, an underscore and the field, and has to stay the same wherever the
// value is stored and looked up.
const std::string NereonCompleteEvent::hsTag = "NereonCompleteEvent_Hs";
const std::string NereonCompleteEvent::tavTag = "NereonCompleteEvent_Tav";
const std::string NereonCompleteEvent::tpTag = "NereonCompleteEvent_Tp";
const std::string NereonCompleteEvent::dirpTag = "NereonCompleteEvent_Dirp";
// The class prefix keeps equal fields apart: all three events have a NumSpectra, yet no two of
// these tags are the same.
const std::string NereonCompleteEvent::numSpectraTag = "NereonCompleteEvent_NumSpectra";
const std::string NereonCompleteEvent::samplesPerSpectrumTag =
    "NereonCompleteEvent_SamplesPerSpectrum";
const std::string NereonCompleteEvent::sampleGapsTag = "NereonCompleteEvent_SampleGaps";

// The helpers are given a label and a tag but no value, so a wrong tag here would still compile.
// The counts and the sample gaps are not part of the text.
std::ostream &NereonCompleteEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, "NereonCompleteName", nameTag);
  DescribeDouble(stream, "Hs", hsTag);
  DescribeDouble(stream, "Tav", tavTag);
  DescribeDouble(stream, "Tp", tpTag);
  DescribeDouble(stream, "Dirp", dirpTag);
  return stream;
}

// Passes the object as its own class, not as IEventBase; a class derived from this one would need
// its own override to be copied whole.
boost::shared_ptr<IEventBase> NereonCompleteEvent::Duplicate() const {
  return CopyOf(*this);
}

// Datawell spectrum ----------------------------------------------------------------

const std::string NereonDatawellSpectrumEvent::nameTag =
    "NereonDatawellSpectrumEvent_DatawellSpectrumName";
// The tag spells the quantity out while Describe prints it as PSD; label and tag are independent,
// and changing one leaves the other as it was.
const std::string NereonDatawellSpectrumEvent::psdTag =
    "NereonDatawellSpectrumEvent_PowerSpectralDensity";
const std::string NereonDatawellSpectrumEvent::dirTag = "NereonDatawellSpectrumEvent_Direction";
const std::string NereonDatawellSpectrumEvent::spreadTag = "NereonDatawellSpectrumEvent_Spread";
const std::string NereonDatawellSpectrumEvent::ellTag = "NereonDatawellSpectrumEvent_Ellipticity";
const std::string NereonDatawellSpectrumEvent::mom2rTag = "NereonDatawellSpectrumEvent_MOM2R";
const std::string NereonDatawellSpectrumEvent::mom2iTag = "NereonDatawellSpectrumEvent_MOM2I";
const std::string NereonDatawellSpectrumEvent::numSpectraTag =
    "NereonDatawellSpectrumEvent_NumSpectra";
const std::string NereonDatawellSpectrumEvent::samplesPerSpectrumTag =
    "NereonDatawellSpectrumEvent_SamplesPerSpectrum";

// The six quantities are vectors, hence DescribeVector where the summary uses DescribeDouble; the
// order of the calls is the order in the text.
std::ostream &NereonDatawellSpectrumEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, "DatawellSpectrumName", nameTag);
  DescribeVector(stream, "PSD", psdTag);
  DescribeVector(stream, "DIR", dirTag);
  DescribeVector(stream, "SPREAD", spreadTag);
  DescribeVector(stream, "ELL", ellTag);
  DescribeVector(stream, "MOM2R", mom2rTag);
  DescribeVector(stream, "MOM2I", mom2iTag);
  return stream;
}

boost::shared_ptr<IEventBase> NereonDatawellSpectrumEvent::Duplicate() const {
  return CopyOf(*this);
}

// NDBC spectrum -----------------------------------------------------------------------

const std::string NereonNDBCSpectrumEvent::nameTag = "NereonNDBCSpectrumEvent_NDBCSpectrumName";
const std::string NereonNDBCSpectrumEvent::alpha1Tag = "NereonNDBCSpectrumEvent_Alpha1";
const std::string NereonNDBCSpectrumEvent::r1Tag = "NereonNDBCSpectrumEvent_R1";
const std::string NereonNDBCSpectrumEvent::alpha2Tag = "NereonNDBCSpectrumEvent_Alpha2";
const std::string NereonNDBCSpectrumEvent::r2Tag = "NereonNDBCSpectrumEvent_R2";
const std::string NereonNDBCSpectrumEvent::numSpectraTag = "NereonNDBCSpectrumEvent_NumSpectra";
const std::string NereonNDBCSpectrumEvent::samplesPerSpectrumTag =
    "NereonNDBCSpectrumEvent_SamplesPerSpectrum";

// Same pattern with four vectors; the stream is returned so that a caller can go on writing to it.
std::ostream &NereonNDBCSpectrumEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, "NDBCSpectrumName", nameTag);
  DescribeVector(stream, "Alpha1", alpha1Tag);
  DescribeVector(stream, "R1", r1Tag);
  DescribeVector(stream, "Alpha2", alpha2Tag);
  DescribeVector(stream, "R2", r2Tag);
  return stream;
}

boost::shared_ptr<IEventBase> NereonNDBCSpectrumEvent::Duplicate() const {
  return CopyOf(*this);
}

} // namespace Tidings
} // namespace Brinewright
