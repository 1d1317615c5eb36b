#pragma once

#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/settings/SerializeBooleanText.h"

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include <cstdint>
#include <string>

namespace Brinewright {
namespace Swellfix {

// The fixed configuration of the GPS wave controller: the sensor's port and power verbs,
// the three data files, the expected sample rate, the first period and input type, and
// the wave library's parameters. Part of the program's settings file, never written back
// by the program; the controller reads the public values directly.
class SwellfixControllerSettings {
public:
  const TarvoFramework::SerialPortSettings &GetSerialPortSettings() const {
    return serialPortSettings;
  }
  void SetSerialPortSettings(const TarvoFramework::SerialPortSettings &value) {
    serialPortSettings = value;
  }
  const std::string &GetOutputFilename() const { return outputFileName; }
  void SetOutputFilename(const std::string &value) { outputFileName = value; }

  void SetDefaultState() { *this = SwellfixControllerSettings(); }

  // With the checksum flag, "<file>.md5" is written after the file.
  void Save(const std::string &fileName, bool withMD5) const;
  // With the checksum flag, the file is read only when "<file>.md5" matches it.
  void Load(const std::string &fileName, bool checkMD5);

  // Shell command lines from the settings file alone; empty runs nothing.
  std::string powerOnVerb;
  std::string powerOffVerb;
  std::string outputFileName;
  std::string processedDataFileName;
  std::string spectrumFileName;
  // Thousandths of a hertz; the types that sample the system GPS use 1 Hz instead.
  std::uint32_t samplingFrequency1000 = 4000;
  // Minutes of the first sampling period, until a persisted period applies.
  std::int32_t seaStateInterval = 30;
  // The wave library's parameters; out-of-range values are replaced when loaded.
  std::int32_t lfnr = 4;
  std::int32_t nStdDev = 10;
  std::int32_t RC = 20;
  std::int32_t inputType = 0;
  // Which acceleration component is vertical: 1 z negated, 2 z, otherwise x.
  std::int32_t AHRSorientation = 0;
  // 1 hands pitch and roll to the wave library.
  std::int32_t AHRSpitchRoll = 0;
  bool enableRawDataEvent = false;
  bool enableSpectrumEvent = false;
  bool enableTelemEvent = true;

private:
  friend class boost::serialization::access;

  // The wave library's accepted ranges; a value outside takes a known-good one, not the
  // default, so a damaged file still yields a computation.
  static std::int32_t LimitLfnr(std::int32_t value) { return value < 1 || value > 10 ? 2 : value; }
  static std::int32_t LimitNStdDev(std::int32_t value) {
    return value < 3 || value > 10 ? 5 : value;
  }
  static std::int32_t LimitRC(std::int32_t value) { return value < 0 ? 20 : value; }

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    constexpr bool loading = Archive::is_loading::value;
    archive &make_nvp("serialPortSettings", serialPortSettings);
    archive &make_nvp("powerOnVerb", powerOnVerb);
    archive &make_nvp("powerOffVerb", powerOffVerb);
    archive &make_nvp("outputFileName", outputFileName);
    archive &make_nvp("processedDataFileName", processedDataFileName);
    archive &make_nvp("spectrumFileName", spectrumFileName);
    archive &make_nvp("samplingFrequency1000", samplingFrequency1000);
    archive &make_nvp("seaStateInterval", seaStateInterval);
    archive &make_nvp("lfnr", lfnr);
    if (loading)
      lfnr = LimitLfnr(lfnr);
    archive &make_nvp("nStdDev", nStdDev);
    if (loading)
      nStdDev = LimitNStdDev(nStdDev);
    archive &make_nvp("RC", RC);
    if (loading)
      RC = LimitRC(RC);
    archive &make_nvp("inputType", inputType);
    archive &make_nvp("AHRSorientation", AHRSorientation);
    archive &make_nvp("AHRSpitchRoll", AHRSpitchRoll);
    TarvoFramework::SerializeBooleanText(archive, "enableRawDataEvent", enableRawDataEvent);
    TarvoFramework::SerializeBooleanText(archive, "enableSpectrumEvent", enableSpectrumEvent);
    TarvoFramework::SerializeBooleanText(archive, "enableTelemEvent", enableTelemEvent);
  }

  TarvoFramework::SerialPortSettings serialPortSettings;
};

} // namespace Swellfix
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::Swellfix::SwellfixControllerSettings, 1)
