#pragma once

#include "TarvoFramework/serial/SerialListenerSettings.h"
#include "TarvoFramework/values/NumberRange.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Brinewright {
namespace Nereon {

// The program's settings file, in its working directory.
constexpr const char *nereonSettingsFileName = "NereonSensor-config.xml";

// What the wave-sensor controller, its commands, its power schedule and its
// sample accumulation take from configuration. The program's settings file
// holds one as "controllerSettings"; the element order is the file format.
//
// Setters store values unchanged; the checks that tie the spectrum sizes, the
// interval and the collecting duration together are the controller's. Only
// the sea-state interval is checked here, on loading and on saving.
class NereonControllerSettings {
public:
  const std::string &GetPowerOnVerb() const { return powerOnVerb; }
  void SetPowerOnVerb(const std::string &value) { powerOnVerb = value; }
  const std::string &GetPowerOffVerb() const { return powerOffVerb; }
  void SetPowerOffVerb(const std::string &value) { powerOffVerb = value; }
  const TarvoFramework::SerialListenerSettings &GetSerialListenerSettings() const {
    return serialListenerSettings;
  }
  void SetSerialListenerSettings(const TarvoFramework::SerialListenerSettings &value) {
    serialListenerSettings = value;
  }
  const TarvoFramework::SerialListenerSettings &GetFixwatchSettings() const {
    return fixwatchSettings;
  }
  void SetFixwatchSettings(const TarvoFramework::SerialListenerSettings &value) {
    fixwatchSettings = value;
  }
  std::uint32_t GetPowerOnDelaySeconds() const { return powerOnDelaySeconds; }
  void SetPowerOnDelaySeconds(std::uint32_t value) { powerOnDelaySeconds = value; }
  std::int32_t GetNoResponseTries() const { return noResponseTries; }
  void SetNoResponseTries(std::int32_t value) { noResponseTries = value; }
  void SetOutFileName(const std::string &value) { outFileName = value; }
  void SetProcessedDataFileName(const std::string &value) { processedDataFileName = value; }
  void SetSpectrumFileName(const std::string &value) { spectrumFileName = value; }
  void SetSpectrum2FileName(const std::string &value) { spectrum2FileName = value; }
  void SetRecordFileName(const std::string &value) { recordFileName = value; }
  void SetResponseTimeoutSeconds(std::int32_t value) { responseTimeoutSeconds = value; }
  void SetLfsp(std::int32_t value) { lfsp = value; }
  void SetLflp(std::int32_t value) { lflp = value; }
  void SetHflp(std::int32_t value) { hflp = value; }
  void SetSaresist(std::int32_t value) { saresist = value; }
  void SetNumSpectra(std::uint32_t value) { numSpectra = value; }
  void SetSamplesPerSpectrum(std::uint32_t value) { samplesPerSpectrum = value; }
  void SetSeaStateInterval(std::int32_t value) { seaStateInterval = value; }
  void SetGpsFileName(const std::string &value) { gpsFileName = value; }
  void SetStabilizedDuration(std::int32_t value) { stabilizedDuration = value; }
  void SetCollectingDuration(std::int32_t value) { collectingDuration = value; }
  void SetErrorThreshold(std::int32_t value) { errorThreshold = value; }
  void SetSmoothing(std::int32_t value) { smoothing = value; }

  void Save(const std::string &fileName) const;
  // Writes "<file>.upgraded" when the file differs from this object's rendering.
  void Load(const std::string &fileName);

  std::string powerOnVerb = "echo 'Power On Verb'";
  std::string powerOffVerb = "echo 'Power Off Verb'";
  TarvoFramework::SerialListenerSettings serialListenerSettings;
  TarvoFramework::SerialListenerSettings fixwatchSettings;
  // Start-up and every switch-on wait this long; an hour is far beyond any sensor's warm-up.
  static constexpr std::int64_t maxPowerOnDelaySeconds = 3600;
  std::uint32_t powerOnDelaySeconds = 120;
  std::int32_t noResponseTries = 1;
  std::string outFileName;
  std::string processedDataFileName;
  std::string spectrumFileName;
  std::string spectrum2FileName;
  std::string recordFileName;
  // The values below are what a new settings file gets; they pass the
  // controller's checks: 8 spectra of 256 samples take 2048 samples, 17
  // minutes at 2 Hz, within both the interval and the collecting time.
  std::int32_t responseTimeoutSeconds = 5;
  std::int32_t lfsp = 1;
  std::int32_t lflp = 1;
  std::int32_t hflp = 1;
  std::int32_t saresist = 0;
  // No shell command runs until a site configures its power verbs.
  bool pelmTarget = false;
  bool includeBadSamples = false;
  std::uint32_t numSpectra = 8;
  std::uint32_t samplesPerSpectrum = 256;
  std::int32_t seaStateInterval = 30;
  std::string gpsFileName;
  std::string comment;
  std::int32_t poweronConfigSeconds = 10;
  std::string defaultScriptFile;
  std::int32_t stabilizedDuration = 5;
  std::int32_t collectingDuration = 20;
  bool autoStart = false;
  std::int32_t errorThreshold = 0;
  std::int32_t smoothing = 0;

private:
  friend class boost::serialization::access;

  static void CheckSeaStateInterval(std::int32_t minutes) {
    if (minutes < 1 || minutes > 60)
      throw std::invalid_argument("seaStateInterval valid range is 1-60");
  }

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("serialListenerSettings", serialListenerSettings);
    archive &make_nvp("fixwatchSettings", fixwatchSettings);
    if constexpr (Archive::is_loading::value) {
      // Read wide and checked: "-1" must not wrap to a wait of 136 years.
      std::int64_t delay = 0;
      archive &make_nvp("powerOnDelaySeconds", delay);
      powerOnDelaySeconds = static_cast<std::uint32_t>(TarvoFramework::CheckRange<std::int64_t>(
          "powerOnDelaySeconds", delay, 0, maxPowerOnDelaySeconds));
    } else {
      archive &make_nvp("powerOnDelaySeconds", powerOnDelaySeconds);
    }
    archive &make_nvp("noResponseTries", noResponseTries);
    archive &make_nvp("outFileName", outFileName);
    archive &make_nvp("processedDataFileName", processedDataFileName);
    archive &make_nvp("spectrumFileName", spectrumFileName);
    archive &make_nvp("spectrum2FileName", spectrum2FileName);
    archive &make_nvp("recordFileName", recordFileName);
    archive &make_nvp("responseTimeoutSeconds", responseTimeoutSeconds);
    archive &make_nvp("lfsp", lfsp);
    archive &make_nvp("lflp", lflp);
    archive &make_nvp("hflp", hflp);
    archive &make_nvp("saresist", saresist);
    archive &make_nvp("pelmTarget", pelmTarget);
    archive &make_nvp("includeBadSamples", includeBadSamples);
    archive &make_nvp("numSpectra", numSpectra);
    archive &make_nvp("samplesPerSpectrum", samplesPerSpectrum);
    archive &make_nvp("seaStateInterval", seaStateInterval);
    CheckSeaStateInterval(seaStateInterval);
    archive &make_nvp("gpsFileName", gpsFileName);
    archive &make_nvp("comment", comment);
    archive &make_nvp("poweronConfigSeconds", poweronConfigSeconds);
    archive &make_nvp("defaultScriptFile", defaultScriptFile);
    archive &make_nvp("stabilizedDuration", stabilizedDuration);
    archive &make_nvp("collectingDuration", collectingDuration);
    archive &make_nvp("autoStart", autoStart);
    archive &make_nvp("errorThreshold", errorThreshold);
    archive &make_nvp("smoothing", smoothing);
  }
};

} // namespace Nereon
} // namespace Brinewright
