#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <vector>

namespace Brinewright {
namespace Ctdprobe {

// The records made from the CTD instrument's replies. Pure parsers: text in,
// record out, never an exception for malformed input (only for lack of
// memory). The sensor class names them CtdprobeSensor::Sample and so on.

// The configuration reply ("ConfigurationData"), every item as received.
struct CtdprobeConfigData {
  CtdprobeConfigData() = default;
  explicit CtdprobeConfigData(const std::string &reply);
  std::string ToString() const;

  std::string line;
  std::string deviceType;
  std::string serialNumber;
  std::string outputFormat;
  std::string rs232ForceOn;
  std::string txRealTime;
  std::string sampleInterval;
  std::string sampleMode;
  std::string autoRun;
  std::string dorvane;
  std::string minCondFreq;
  std::string customPumpMode;
};

// One sensor or board inside the hardware reply.
struct CtdprobeHardwareID {
  std::string ToString() const;

  std::string id;
  std::string deviceType;
  std::string serialNumber;
};

// The hardware reply ("HardwareData").
struct CtdprobeHardwareData {
  CtdprobeHardwareData() = default;
  explicit CtdprobeHardwareData(const std::string &reply);
  std::string ToString() const;

  std::string line;
  std::string manufacturer;
  std::string firmwareVersion;
  std::string firmwareDate;
  std::string commandSetVersion;
  std::string mfgDate;
  CtdprobeHardwareID mainSensor;
  std::vector<CtdprobeHardwareID> pcbAssemblies;
  std::vector<CtdprobeHardwareID> internalSensors;
  std::vector<CtdprobeHardwareID> externalSensors;
};

// One cast (stretch of stored samples) of the instrument's listing. A line
// that is no header leaves everything but line unfilled; a header whose
// numbers do not convert leaves line empty too.
struct CtdprobeHeader {
  CtdprobeHeader() = default;
  explicit CtdprobeHeader(const std::string &text);
  std::string ToString() const;

  std::string line;
  std::uint32_t castNumber = 0;
  std::string timeStr;
  std::uint32_t firstSample = 0;
  std::uint32_t lastSample = 0;
  std::uint32_t interval = 0;
  std::string stopState;
};

// One measurement: pressure (decibars), temperature (degrees C), conductivity
// (S/m) and the oxygen sensor's frequency (Hz), each as the token received
// and its value; a missing or non-numeric reading is NaN.
struct CtdprobeSample {
  // Now, position 0, all readings NaN.
  CtdprobeSample();
  explicit CtdprobeSample(const std::string &text);
  std::string ToString() const;

  static bool HaveReading(float value);
  // True when pressure, temperature and conductivity are all present.
  bool HaveReading() const {
    return HaveReading(pressure) && HaveReading(tempC) && HaveReading(condSm);
  }
  // The host's time of day into timestamp (whole seconds if the clock fails).
  void GetTimestamp();

  timeval timestamp{};
  double lat = 0.0;
  double lon = 0.0;
  std::string line;
  std::string pressureStr;
  float pressure;
  std::string tempCStr;
  float tempC;
  std::string condSmStr;
  float condSm;
  std::string disOxyHzStr;
  float disOxyHz;
};

// The building blocks of the one-line text forms: key='escaped value' or
// key=number, separated by one blank from what the stream already holds.
void add(std::ostringstream &out, const std::string &key, const std::string &value);
void add(std::ostringstream &out, const std::string &key, std::uint32_t value);

// The value of token index (NaN when missing or not a number); text takes the
// token, or is cleared when there is none.
float DoConvert(const std::vector<std::string> &tokens, std::string &text, std::size_t index);

} // namespace Ctdprobe
} // namespace Brinewright
