#pragma once

#include <boost/serialization/access.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Brinewright {
namespace Laserdiff {

// The particle-size instrument's own configuration as the driver sees it: how
// it samples, and what it last reported about itself. A plain value: whoever
// shares one between threads guards it.
//
// Three text forms: the instrument command lines that program it ("OM=2"),
// the "name=value" items of the get-value command, and the XML elements of
// the settings files (only the twelve fields that program the instrument;
// what it reports about itself is never stored).
class LaserdiffSettings {
public:
  LaserdiffSettings() = default;
  LaserdiffSettings(const LaserdiffSettings &) = default;
  LaserdiffSettings &operator=(const LaserdiffSettings &) = default;

  std::uint32_t GetOperatingMode() const { return operatingMode; }
  void SetOperatingMode(std::uint32_t value) { operatingMode = value; }
  std::uint32_t GetStartCondition() const { return startCondition; }
  void SetStartCondition(std::uint32_t value) { startCondition = value; }
  std::uint32_t GetStopCondition() const { return stopCondition; }
  void SetStopCondition(std::uint32_t value) { stopCondition = value; }
  const std::string &GetStartConditionData() const { return startConditionData; }
  void SetStartConditionData(const std::string &value) { startConditionData = value; }
  const std::string &GetStopConditionData() const { return stopConditionData; }
  void SetStopConditionData(const std::string &value) { stopConditionData = value; }
  std::int32_t GetMeasurementsPerAverage() const { return measurementsPerAverage; }
  void SetMeasurementsPerAverage(std::int32_t value) { measurementsPerAverage = value; }
  // Seconds, as far as the controller's watchdog is concerned.
  std::int32_t GetSampleInterval() const { return sampleInterval; }
  void SetSampleInterval(std::int32_t value) { sampleInterval = value; }
  std::int32_t GetBurstInterval() const { return burstInterval; }
  void SetBurstInterval(std::int32_t value) { burstInterval = value; }
  std::int32_t GetSamplesPerBurst() const { return samplesPerBurst; }
  void SetSamplesPerBurst(std::int32_t value) { samplesPerBurst = value; }
  bool GetAutoStart() const { return autoStart; }
  void SetAutoStart(bool value) { autoStart = value; }
  bool GetStoreMode() const { return storeMode; }
  void SetStoreMode(bool value) { storeMode = value; }
  std::int32_t GetSerialNumber() const { return serialNumber; }
  void SetSerialNumber(std::int32_t value) { serialNumber = value; }
  // The bio block; the instrument reports it as a number, any but 0 is on.
  bool GetRodAdazeState() const { return rodAdazeState; }
  void SetRodAdazeState(std::int32_t value) { rodAdazeState = value != 0; }
  double GetBatteryVoltage() const { return batteryVoltage; }
  void SetBatteryVoltage(double value) { batteryVoltage = value; }
  bool GetSwitchState() const { return switchState; }
  void SetSwitchState(bool value) { switchState = value; }
  std::int32_t GetFreeMemory() const { return freeMemory; }
  void SetFreeMemory(std::int32_t value) { freeMemory = value; }
  // The instrument's clock as it last reported it.
  const std::string &GetDateTime() const { return dateTime; }
  void SetDateTime(const std::string &value) { dateTime = value; }
  bool GetTransmitData() const { return transmitData; }

  // The 13 lines that program the instrument, without line ends: OM, ST, TD,
  // SP, PD, SI, MA, BI, SB, SM, AS, BB, XR.
  std::vector<std::string> SettingsToStringVector() const;
  // The inverse for the first eleven lines; later entries are ignored. Fewer
  // than eleven: std::invalid_argument, nothing changed. A value that does not
  // convert throws boost::bad_lexical_cast; the fields before it keep their
  // new values.
  void StringVectorToSettings(const std::vector<std::string> &lines);
  // All 18 items "name=value", each followed by the separator.
  std::string GetValSettingsToString(const std::string &separator) const;
  // One item ("SN=1234") or, for "ALL" in any case, all of them with "," as
  // separator. The name is turned into capitals followed by "=" in the
  // caller's text. std::invalid_argument "invalid setting" for another name.
  std::string SettingToString(std::string &name) const;

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("operatingMode", operatingMode);
    archive &make_nvp("startCondition", startCondition);
    archive &make_nvp("stopCondition", stopCondition);
    archive &make_nvp("startConditionData", startConditionData);
    archive &make_nvp("stopConditionData", stopConditionData);
    archive &make_nvp("measurementsPerAverage", measurementsPerAverage);
    archive &make_nvp("sampleInterval", sampleInterval);
    archive &make_nvp("burstInterval", burstInterval);
    archive &make_nvp("samplesPerBurst", samplesPerBurst);
    archive &make_nvp("autoStart", autoStart);
    archive &make_nvp("storeMode", storeMode);
    archive &make_nvp("rodAdazeState", rodAdazeState);
  }

  std::uint32_t operatingMode = 0;
  std::uint32_t startCondition = 0;
  std::uint32_t stopCondition = 0;
  std::string startConditionData = "0";
  std::string stopConditionData = "0";
  std::int32_t measurementsPerAverage = 0;
  std::int32_t sampleInterval = 0;
  std::int32_t burstInterval = 0;
  std::int32_t samplesPerBurst = 0;
  bool autoStart = false;
  bool storeMode = true;
  std::int32_t serialNumber = 0;
  bool rodAdazeState = false;
  double batteryVoltage = 0.0;
  bool switchState = false;
  std::int32_t freeMemory = 0;
  std::string dateTime;
  bool transmitData = true; // the driver never switches it off
};

// Names of the codes; the empty text for a code without one.
std::string OperatingModeName(std::uint32_t code);
std::string StartConditionName(std::uint32_t code);
std::string StopConditionName(std::uint32_t code);

// Of a token "key=value": the key (keyFlag) or the value. The "=" is sought
// from the second character on; a token without one is given whole.
std::string ParseCommandString(const std::string &token, bool keyFlag);
// Whether the list holds the text, without regard to case.
bool StringVectorContains(const std::vector<std::string> &list, const std::string &text);

} // namespace Laserdiff
} // namespace Brinewright
