/*
 * Stores the wave sensor's results as tagged properties of events and writes them out as text. The
 * typed setters wrap a value in an EventPropertyValue and file it under a tag, and the getters
 * read it back by the same tag and type. Each event class supplies its tags, a Describe that
 * prints the base part first and then its own properties through the shared helpers, and a
 * Duplicate that copies the event. Missing properties are tolerated in descriptions, because the
 * helpers test for a tag before they read it.
 */
#include "NereonEvents.h"

#include "Tidings/EventPropertyValue.h"

#include <boost/make_shared.hpp>

#include <iomanip>

namespace Brinewright {
namespace Tidings {

namespace {

// In the default floating-point format this counts significant digits: 1234.56789012 is written as
// 1234.56789, where the usual six digits would give 1234.57.
const int describedDigits = 10;

// Writes with the digits of a description and puts the stream back.
class DescribedPrecision {
public:
  // precision() sets the new value and returns the old one, so a single call both switches and
  // saves.
  explicit DescribedPrecision(std::ostream &stream)
      : stream(stream), saved(stream.precision(describedDigits)) {}
  // Runs on an exception too, so the caller's stream does not keep the changed precision.
  ~DescribedPrecision() { stream.precision(saved); }

private:
  std::ostream &stream;
  std::streamsize saved;
};

// Copies as the static type Event. Each Duplicate passes *this from within its own class, so the
// copy has that class; a class derived further needs its own Duplicate to keep its type.
template <class Event> boost::shared_ptr<IEventBase> CopyOf(const Event &event) {
  return boost::make_shared<Event>(event);
}

} // namespace

// Shared helpers -------------------------------------------------------------------

void NereonEventBase::SetText(const std::string &tag, const std::string &value) {
  // The setters share one pattern: build a value with the event's broker, give it its type and
  // content, then store it under the tag.
  EventPropertyValue property(objectBroker);
  property.SetString(value);
  SetProperty(tag, property);
}

// Does not test for the tag; a caller that can meet an event without it asks ContainsProperty
// first, as the Describe helpers do.
std::string NereonEventBase::GetText(const std::string &tag) const {
  return GetProperty(tag).GetString();
}

void NereonEventBase::SetDouble(const std::string &tag, double value) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloat(value);
  SetProperty(tag, property);
}

double NereonEventBase::GetDouble(const std::string &tag) const {
  return GetProperty(tag).GetDoubleFloat();
}

void NereonEventBase::SetVector(const std::string &tag, const std::vector<double> &value) {
  EventPropertyValue property(objectBroker);
  property.SetDoubleFloatVector(value);
  SetProperty(tag, property);
}

boost::shared_ptr<std::vector<double>> NereonEventBase::GetVector(const std::string &tag) const {
  return GetProperty(tag).GetDoubleFloatVector();
}

// The integer setters differ in the width they store, so a property is to be read with the getter
// of the same width.
void NereonEventBase::SetInt8(const std::string &tag, std::int8_t value) {
  EventPropertyValue property(objectBroker);
  property.SetInt8(value);
  SetProperty(tag, property);
}

std::int8_t NereonEventBase::GetInt8(const std::string &tag) const {
  return GetProperty(tag).GetInt8();
}

void NereonEventBase::SetInt16(const std::string &tag, std::int16_t value) {
  EventPropertyValue property(objectBroker);
  property.SetInt16(value);
  SetProperty(tag, property);
}

std::int16_t NereonEventBase::GetInt16(const std::string &tag) const {
  return GetProperty(tag).GetInt16();
}

// A missing name is left out completely, label included, whereas the number and vector helpers
// print "missing". A present one appears as label='value' after a blank.
void NereonEventBase::DescribeName(std::ostream &stream, const std::string &label,
                                   const std::string &tag) const {
  if (ContainsProperty(tag))
    stream << " " << label << "='" << GetText(tag) << "'";
}

void NereonEventBase::DescribeDouble(std::ostream &stream, const std::string &label,
                                     const std::string &tag) const {
  // The label goes out before the test, so a reader of the description sees which property is
  // absent.
  stream << " " << label << "=";
  if (!ContainsProperty(tag)) {
    stream << "missing";
    return;
  }
  // Constructed only after the early return, and alive until the end of the method, so it covers
  // just the number.
  DescribedPrecision precision(stream);
  stream << GetDouble(tag);
}

void NereonEventBase::DescribeVector(std::ostream &stream, const std::string &label,
                                     const std::string &tag) const {
  stream << " " << label << "=";
  if (!ContainsProperty(tag)) {
    stream << "missing";
    return;
  }
  DescribedPrecision precision(stream);
  // The shared pointer keeps the vector alive for the whole loop.
  const boost::shared_ptr<std::vector<double>> values = GetVector(tag);
  // The first element brings the opening brace and later ones a comma, so 0.5 and 0.25 under the
  // label PSD give " PSD={0.5,0.25}".
  for (std::size_t i = 0; i < values->size(); ++i)
    stream << (i == 0 ? "{" : ",") << (*values)[i];
  stream << "}";
}

// Sea-state summary ----------------------------------------------------------------

const std::string NereonCompleteEvent::nameTag = "NereonCompleteEvent_NereonCompleteName";
// Tags carry the class name as a prefix, which keeps properties such as NumSpectra, found in three
// of the event classes, apart. A tag is the key for both storing and reading, so changing one cuts
// off events stored under the old text.
const std::string NereonCompleteEvent::hsTag = "NereonCompleteEvent_Hs";
const std::string NereonCompleteEvent::tavTag = "NereonCompleteEvent_Tav";
const std::string NereonCompleteEvent::tpTag = "NereonCompleteEvent_Tp";
const std::string NereonCompleteEvent::dirpTag = "NereonCompleteEvent_Dirp";
const std::string NereonCompleteEvent::numSpectraTag = "NereonCompleteEvent_NumSpectra";
const std::string NereonCompleteEvent::samplesPerSpectrumTag =
    "NereonCompleteEvent_SamplesPerSpectrum";
const std::string NereonCompleteEvent::sampleGapsTag = "NereonCompleteEvent_SampleGaps";

// Prints the name and the four sea-state numbers. The spectrum counts and the sample gaps are
// properties of the event but do not appear in the text.
std::ostream &NereonCompleteEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, "NereonCompleteName", nameTag);
  DescribeDouble(stream, "Hs", hsTag);
  DescribeDouble(stream, "Tav", tavTag);
  DescribeDouble(stream, "Tp", tpTag);
  DescribeDouble(stream, "Dirp", dirpTag);
  return stream;
}

boost::shared_ptr<IEventBase> NereonCompleteEvent::Duplicate() const {
  return CopyOf(*this);
}

// Datawell spectrum ----------------------------------------------------------------

const std::string NereonDatawellSpectrumEvent::nameTag =
    "NereonDatawellSpectrumEvent_DatawellSpectrumName";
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

// The printed labels are shorter than the tags, for example PSD for PowerSpectralDensity, so
// searching a description for a tag finds nothing. NumSpectra and SamplesPerSpectrum are not
// printed.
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

// Prints the four coefficient vectors in full, one number per element, so the text grows with the
// length of the spectrum.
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

// Raw data ------------------------------------------------------------------------------

const NereonRawDataEvent::Names NereonRawDataEvent::nereonNames{
    "NereonRawDataEvent_NereonRawDataName", "NereonRawDataEvent_Raw", "NereonRawDataName"};

// Without explicit names the event uses nereonNames, by delegating to the constructor that takes
// them.
NereonRawDataEvent::NereonRawDataEvent(TarvoFramework::IObjectBroker &broker)
    : NereonRawDataEvent(nereonNames, broker) {}

NereonRawDataEvent::NereonRawDataEvent(const EventSettings &settings,
                                       TarvoFramework::IObjectBroker &broker)
    : NereonRawDataEvent(nereonNames, settings, broker) {}

// The names decide under which tags the event stores its name and raw text and which label
// Describe prints, so another kind of raw event can reuse this class with its own set.
NereonRawDataEvent::NereonRawDataEvent(const Names &names, TarvoFramework::IObjectBroker &broker)
    : NereonEventBase(broker), names(names) {}

NereonRawDataEvent::NereonRawDataEvent(const Names &names, const EventSettings &settings,
                                       TarvoFramework::IObjectBroker &broker)
    : NereonEventBase(settings, broker), names(names) {}

// Reads its tags from names rather than from constants. The raw text is written as it stands,
// without quotes, and an event without it ends in " Rawdata =missing".
std::ostream &NereonRawDataEvent::Describe(std::ostream &stream) const {
  TelemetryEventBase::Describe(stream);
  DescribeName(stream, names.nameLabel, names.nameTag);
  stream << " Rawdata =";
  if (ContainsProperty(names.rawTag))
    stream << GetText(names.rawTag);
  else
    stream << "missing";
  return stream;
}

boost::shared_ptr<IEventBase> NereonRawDataEvent::Duplicate() const {
  return CopyOf(*this);
}

} // namespace Tidings
} // namespace Brinewright
