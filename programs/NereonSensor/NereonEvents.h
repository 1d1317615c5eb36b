/*
 * Packs the wave results into three events: scalar sea-state figures, a Datawell spectrum and an
 * NDBC spectrum. The classes add no data fields of their own, so the inherited constructors
 * suffice and each value lives in the base's property map. A setter and its getter meet only
 * through a shared tag and a matching value type; changing one without the other breaks the
 * reading side. NereonProgram creates an event in the slot of the matching controller signal,
 * fills it and transmits it.
 */
#pragma once

#include "Tidings/events/NereonRawDataEvent.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Brinewright {
namespace Tidings {

// The wave-sensor program's telemetry events: typed views over the property
// map of the telemetry event. Getters of absent properties raise the event
// base's property-not-found exception; Describe writes "missing" for them.

class NereonCompleteEvent : public NereonEventBase {
public:
  // The tags are dynamically initialized strings defined outside the class, so code that runs
  // during static initialization in another source file must not rely on them being ready.
  static const std::string nameTag, hsTag, tavTag, tpTag, dirpTag, numSpectraTag,
      samplesPerSpectrumTag, sampleGapsTag;

  using NereonEventBase::Describe;
  using NereonEventBase::NereonEventBase;
  // Overriding one Describe hides the base's overloads of that name, which is why the using
  // declaration above brings them back.
  std::ostream &Describe(std::ostream &stream) const override;
  // Lets code that holds only an IEventBase copy the event with its concrete type. The return type
  // stays the base pointer because smart pointers are not covariant in overrides.
  boost::shared_ptr<IEventBase> Duplicate() const override;

  // The name is the one property here with a presence test and a clear. Readers of the other
  // properties have to be ready for the getter's exception.
  void SetNereonCompleteName(const std::string &value) { SetText(nameTag, value); }
  std::string GetNereonCompleteName() const { return GetText(nameTag); }
  bool HasNereonCompleteName() const { return ContainsProperty(nameTag); }
  void ClearNereonCompleteName() { ClearPropertyIfPresent(nameTag); }
  void SetHs(double value) { SetDouble(hsTag, value); }
  double GetHs() const { return GetDouble(hsTag); }
  void SetTav(double value) { SetDouble(tavTag, value); }
  double GetTav() const { return GetDouble(tavTag); }
  void SetTp(double value) { SetDouble(tpTag, value); }
  double GetTp() const { return GetDouble(tpTag); }
  void SetDirp(double value) { SetDouble(dirpTag, value); }
  double GetDirp() const { return GetDouble(dirpTag); }
  // A signed eight-bit property, so the greatest count it can carry is 127. Callers with a wider
  // type must keep to that range before they narrow.
  void SetNumSpectra(std::int8_t value) { SetInt8(numSpectraTag, value); }
  std::int8_t GetNumSpectra() const { return GetInt8(numSpectraTag); }
  void SetSamplesPerSpectrum(std::int16_t value) { SetInt16(samplesPerSpectrumTag, value); }
  std::int16_t GetSamplesPerSpectrum() const { return GetInt16(samplesPerSpectrumTag); }
  void SetSampleGaps(std::int16_t value) { SetInt16(sampleGapsTag, value); }
  std::int16_t GetSampleGaps() const { return GetInt16(sampleGapsTag); }
};

// Carries six vectors with one entry per frequency bin, where entry i of each belongs to the same
// bin. Nothing in this class compares their lengths, so the sender has to supply vectors of one
// computation. With 256 samples per spectrum each holds 129 entries.
class NereonDatawellSpectrumEvent : public NereonEventBase {
public:
  static const std::string nameTag, psdTag, dirTag, spreadTag, ellTag, mom2rTag, mom2iTag,
      numSpectraTag, samplesPerSpectrumTag;

  using NereonEventBase::Describe;
  using NereonEventBase::NereonEventBase;
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetDatawellSpectrumName(const std::string &value) { SetText(nameTag, value); }
  std::string GetDatawellSpectrumName() const { return GetText(nameTag); }
  bool HasDatawellSpectrumName() const { return ContainsProperty(nameTag); }
  void ClearDatawellSpectrumName() { ClearPropertyIfPresent(nameTag); }
  void SetPSD(const std::vector<double> &value) { SetVector(psdTag, value); }
  boost::shared_ptr<std::vector<double>> GetPSD() const { return GetVector(psdTag); }
  void SetDIR(const std::vector<double> &value) { SetVector(dirTag, value); }
  boost::shared_ptr<std::vector<double>> GetDIR() const { return GetVector(dirTag); }
  void SetSPREAD(const std::vector<double> &value) { SetVector(spreadTag, value); }
  boost::shared_ptr<std::vector<double>> GetSPREAD() const { return GetVector(spreadTag); }
  void SetELL(const std::vector<double> &value) { SetVector(ellTag, value); }
  boost::shared_ptr<std::vector<double>> GetELL() const { return GetVector(ellTag); }
  void SetMOM2R(const std::vector<double> &value) { SetVector(mom2rTag, value); }
  boost::shared_ptr<std::vector<double>> GetMOM2R() const { return GetVector(mom2rTag); }
  void SetMOM2I(const std::vector<double> &value) { SetVector(mom2iTag, value); }
  boost::shared_ptr<std::vector<double>> GetMOM2I() const { return GetVector(mom2iTag); }
  void SetNumSpectra(std::int8_t value) { SetInt8(numSpectraTag, value); }
  std::int8_t GetNumSpectra() const { return GetInt8(numSpectraTag); }
  // NereonProgram derives this value from the length of the PSD vector, so the two have to be set
  // from the same spectrum.
  void SetSamplesPerSpectrum(std::int16_t value) { SetInt16(samplesPerSpectrumTag, value); }
  std::int16_t GetSamplesPerSpectrum() const { return GetInt16(samplesPerSpectrumTag); }
};

// Carries the four directional coefficient vectors that CalcSeaState derives from the Datawell
// direction, spread and second moments. There is no power density here; a receiver that needs it
// must take it from the Datawell event.
class NereonNDBCSpectrumEvent : public NereonEventBase {
public:
  static const std::string nameTag, alpha1Tag, r1Tag, alpha2Tag, r2Tag, numSpectraTag,
      samplesPerSpectrumTag;

  using NereonEventBase::Describe;
  using NereonEventBase::NereonEventBase;
  std::ostream &Describe(std::ostream &stream) const override;
  boost::shared_ptr<IEventBase> Duplicate() const override;

  void SetNDBCSpectrumName(const std::string &value) { SetText(nameTag, value); }
  std::string GetNDBCSpectrumName() const { return GetText(nameTag); }
  bool HasNDBCSpectrumName() const { return ContainsProperty(nameTag); }
  void ClearNDBCSpectrumName() { ClearPropertyIfPresent(nameTag); }
  void SetAlpha1(const std::vector<double> &value) { SetVector(alpha1Tag, value); }
  boost::shared_ptr<std::vector<double>> GetAlpha1() const { return GetVector(alpha1Tag); }
  void SetR1(const std::vector<double> &value) { SetVector(r1Tag, value); }
  boost::shared_ptr<std::vector<double>> GetR1() const { return GetVector(r1Tag); }
  void SetAlpha2(const std::vector<double> &value) { SetVector(alpha2Tag, value); }
  boost::shared_ptr<std::vector<double>> GetAlpha2() const { return GetVector(alpha2Tag); }
  void SetR2(const std::vector<double> &value) { SetVector(r2Tag, value); }
  boost::shared_ptr<std::vector<double>> GetR2() const { return GetVector(r2Tag); }
  void SetNumSpectra(std::int8_t value) { SetInt8(numSpectraTag, value); }
  std::int8_t GetNumSpectra() const { return GetInt8(numSpectraTag); }
  // Sixteen signed bits, so at most 32767. Unlike in the Datawell event, NereonProgram takes this
  // number straight from the controller's signal.
  void SetSamplesPerSpectrum(std::int16_t value) { SetInt16(samplesPerSpectrumTag, value); }
  std::int16_t GetSamplesPerSpectrum() const { return GetInt16(samplesPerSpectrumTag); }
};

} // namespace Tidings
} // namespace Brinewright
