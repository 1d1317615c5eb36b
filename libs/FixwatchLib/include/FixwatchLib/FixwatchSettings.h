#pragma once

#include "FixwatchLib/GPSEventSpec.h"

#include "Tidings/events/EventSettings.h"
#include "Tidings/registry/RegistrarClientSettings.h"
#include "Tidings/transport/EventTransceiverSettings.h"

#include "TarvoFramework/logging/StdOutLoggerSettings.h"
#include "TarvoFramework/serial/SerialPortSettings.h"
#include "TarvoFramework/values/BooleanParser.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>

#include <ctime>
#include <string>
#include <vector>

namespace Brinewright {
namespace FixwatchLib {

// The GPS listener's settings file "Fixwatch-config.xml". Files of every older version load;
// what an old file lacks takes fixed values, and saving always writes the current version.
class FixwatchSettings {
public:
  FixwatchSettings();
  virtual ~FixwatchSettings() = default;

  // An empty file is first filled with the defaults; a file of an older form leaves its
  // current rendering beside it as "<file>.upgraded". The framework's errors propagate.
  void Load(const std::string &fileName);
  void Save(const std::string &fileName) const;

  // Whether the clock is off from GPS time by at least deltaToSetTimeMs.
  bool ShouldSetTime(const timespec &current, const timespec &gps) const;
  // Whether the hardware clock is due: always when never set in this run; with a delta of 0
  // only that once. When due, records the setting in the two references.
  bool ShouldSetHWClock(bool &setBefore, double &lastWrite, double now) const;

  const TarvoFramework::StdOutLoggerSettings &GetLoggerSettings() const { return loggerSettings; }
  void SetLoggerSettings(const TarvoFramework::StdOutLoggerSettings &v) { loggerSettings = v; }
  const TarvoFramework::SerialPortSettings &GetPortSettings() const { return serialPortSettings; }
  void SetPortSettings(const TarvoFramework::SerialPortSettings &v) { serialPortSettings = v; }
  // Not const: the event transceiver reads the settings where they are.
  Tidings::EventTransceiverSettings &GetEventTransceiverSettings() {
    return eventTransceiverSettings;
  }
  void SetEventTransceiverSettings(const Tidings::EventTransceiverSettings &v) {
    eventTransceiverSettings = v;
  }
  unsigned GetMaxString() const { return maxString; }
  void SetMaxString(unsigned v) { maxString = v; }
  boost::posix_time::time_duration GetReadTimeout() const { return readTimeout; }
  void SetReadTimeout(const boost::posix_time::time_duration &v) { readTimeout = v; }
  const std::string &GetServerName() const { return serverName; }
  void SetServerName(const std::string &v) { serverName = v; }
  const std::string &GetServerKind() const { return serverKind; }
  void SetServerKind(const std::string &v) { serverKind = v; }
  bool GetDateSetDirectly() const { return dateSetDirectly; }
  void SetDateSetDirectly(bool v) { dateSetDirectly = v; }
  const std::string &GetDateVerb() const { return dateVerb; }
  void SetDateVerb(const std::string &v) { dateVerb = v; }
  const std::string &GetHardwareClockVerb() const { return hwClockVerb; }
  void SetHardwareClockVerb(const std::string &v) { hwClockVerb = v; }
  const std::string &GetDefaultOutputFileName() const { return defaultOuputFileName; }
  void SetDefaultOutputFileName(const std::string &v) { defaultOuputFileName = v; }
  const Tidings::RegistrarClientSettings &RegClientSettings() const { return regClientSettings; }
  void RegClientSettings(const Tidings::RegistrarClientSettings &v) { regClientSettings = v; }
  boost::posix_time::time_duration GetDeltaToSetTime() const { return deltaToSetTime; }
  void SetDeltaToSetTime(const boost::posix_time::time_duration &v) { deltaToSetTime = v; }
  boost::posix_time::time_duration GetDeltaToSetHWClock() const { return deltaToSetHWClock; }
  void SetDeltaToSetHWClock(const boost::posix_time::time_duration &v) { deltaToSetHWClock = v; }
  double GetRMSAccuracyThreshold() const { return rmsAccuracyThreshold; }
  void SetRMSAccuracyThreshold(double v) { rmsAccuracyThreshold = v; }
  const std::vector<GPSEventSpec> &GetGPSEventSpecs() const { return gpsEventSpecs; }
  void SetGPSEventSpecs(const std::vector<GPSEventSpec> &v) { gpsEventSpecs = v; }
  const std::vector<unsigned> &GetBaudRates() const { return tryBaudRates; }
  void GetBaudRates(std::vector<unsigned> &out) const { out = tryBaudRates; }
  void SetBaudRates(const std::vector<unsigned> &v) { tryBaudRates = v; }
  bool GetSetTimeOnPPS() const { return setTimeOnPPS; }
  void SetSetTimeOnPPS(bool v) { setTimeOnPPS = v; }
  unsigned GetPPSGPIO() const { return ppsGPIO; }
  void SetPPSGPIO(unsigned v) { ppsGPIO = v; }
  const Tidings::EventSettings &GetSystemGPSOfflineSettings() const { return systemGPSOffline; }
  void SetSystemGPSOfflineSettings(const Tidings::EventSettings &v) { systemGPSOffline = v; }
  const Tidings::EventSettings &GetSystemGPSOnlineSettings() const { return systemGPSOnline; }
  void SetSystemGPSOnlineSettings(const Tidings::EventSettings &v) { systemGPSOnline = v; }
  const Tidings::EventSettings &GetHostGPSSettings() const { return hostGPSEventSettings; }
  void SetHostGPSSettings(const Tidings::EventSettings &v) { hostGPSEventSettings = v; }

private:
  friend class boost::serialization::access;

  static long Milliseconds(const boost::posix_time::time_duration &d) {
    return static_cast<long>(d.total_microseconds() / 1000);
  }

  template <class Archive> void save(Archive &archive, const unsigned int /*version*/) const {
    using boost::serialization::make_nvp;
    const long readTimeoutMs = Milliseconds(readTimeout);
    const long deltaToSetTimeMs = Milliseconds(deltaToSetTime);
    const long deltaToSetHWClockMs = Milliseconds(deltaToSetHWClock);
    const std::string setTimeOnPPSText = TarvoFramework::BooleanToString(setTimeOnPPS);
    archive << make_nvp("loggerSettings", loggerSettings);
    archive << make_nvp("serialPortSettings", serialPortSettings);
    archive << make_nvp("maxString", maxString);
    archive << make_nvp("readTimeoutMs", readTimeoutMs);
    archive << make_nvp("serverName", serverName);
    archive << make_nvp("serverKind", serverKind);
    archive << make_nvp("dateSetDirectly", dateSetDirectly);
    archive << make_nvp("dateVerb", dateVerb);
    archive << make_nvp("hwClockVerb", hwClockVerb);
    archive << make_nvp("defaultOuputFileName", defaultOuputFileName);
    archive << make_nvp("deltaToSetTimeMs", deltaToSetTimeMs);
    archive << make_nvp("deltaToSetHWClockMs", deltaToSetHWClockMs);
    archive << make_nvp("rmsAccuracyThreshold", rmsAccuracyThreshold);
    archive << make_nvp("gpsEventSpecs", gpsEventSpecs);
    archive << make_nvp("tryBaudRates", tryBaudRates);
    archive << make_nvp("setTimeOnPPS", setTimeOnPPSText);
    archive << make_nvp("ppsGPIO", ppsGPIO);
    archive << make_nvp("systemGPSOffline", systemGPSOffline);
    archive << make_nvp("systemGPSOnline", systemGPSOnline);
    archive << make_nvp("hostGPSEventSettings", hostGPSEventSettings);
    archive << make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive << make_nvp("regClientSettings", regClientSettings);
  }

  template <class Archive> void load(Archive &archive, const unsigned int version) {
    using boost::serialization::make_nvp;
    long readTimeoutMs = 0;
    archive >> make_nvp("loggerSettings", loggerSettings);
    archive >> make_nvp("serialPortSettings", serialPortSettings);
    archive >> make_nvp("maxString", maxString);
    archive >> make_nvp("readTimeoutMs", readTimeoutMs);
    readTimeout = boost::posix_time::milliseconds(readTimeoutMs);
    if (version <= 3) {
      std::string dropped;
      archive >> make_nvp("gpsEventName", dropped);
      archive >> make_nvp("gpsEventType", dropped);
      archive >> make_nvp("gpsEventDomain", dropped);
    }
    archive >> make_nvp("serverName", serverName);
    archive >> make_nvp("serverKind", serverKind);
    archive >> make_nvp("dateSetDirectly", dateSetDirectly);
    archive >> make_nvp("dateVerb", dateVerb);
    if (version == 2)
      archive >> make_nvp("defaultOuputFileName", defaultOuputFileName);
    if (version >= 3) {
      archive >> make_nvp("hwClockVerb", hwClockVerb);
      archive >> make_nvp("defaultOuputFileName", defaultOuputFileName);
    } else {
      hwClockVerb = defaultHardwareClockVerb;
    }
    if (version >= 4) {
      long deltaToSetTimeMs = 0, deltaToSetHWClockMs = 0;
      archive >> make_nvp("deltaToSetTimeMs", deltaToSetTimeMs);
      archive >> make_nvp("deltaToSetHWClockMs", deltaToSetHWClockMs);
      deltaToSetTime = boost::posix_time::milliseconds(deltaToSetTimeMs);
      deltaToSetHWClock = boost::posix_time::milliseconds(deltaToSetHWClockMs);
      archive >> make_nvp("rmsAccuracyThreshold", rmsAccuracyThreshold);
      archive >> make_nvp("gpsEventSpecs", gpsEventSpecs);
    }
    if (version >= 5)
      archive >> make_nvp("tryBaudRates", tryBaudRates);
    else
      tryBaudRates.clear();
    if (version >= 6) {
      std::string setTimeOnPPSText;
      archive >> make_nvp("setTimeOnPPS", setTimeOnPPSText);
      setTimeOnPPS = TarvoFramework::StringToBoolean(setTimeOnPPSText);
      archive >> make_nvp("ppsGPIO", ppsGPIO);
    } else {
      setTimeOnPPS = false;
      ppsGPIO = 0;
    }
    if (version >= 7) {
      archive >> make_nvp("systemGPSOffline", systemGPSOffline);
      archive >> make_nvp("systemGPSOnline", systemGPSOnline);
      archive >> make_nvp("hostGPSEventSettings", hostGPSEventSettings);
    } else {
      SetStatusEventDefaults();
    }
    archive >> make_nvp("eventTransceiverSettings", eventTransceiverSettings);
    archive >> make_nvp("regClientSettings", regClientSettings);
  }
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  void SetStatusEventDefaults();

  static const std::string defaultHardwareClockVerb;

  TarvoFramework::StdOutLoggerSettings loggerSettings;
  TarvoFramework::SerialPortSettings serialPortSettings;
  unsigned maxString = 1000;
  boost::posix_time::time_duration readTimeout = boost::posix_time::milliseconds(25);
  std::string serverName = "Fixwatch";
  std::string serverKind;
  // The system clock: settimeofday, or the date verb with its placeholders replaced.
  bool dateSetDirectly = true;
  std::string dateVerb = "sudo -n date --utc {mm}{dd}{HH}{MM}{yyyy}.{SS}";
  std::string hwClockVerb = defaultHardwareClockVerb;
  std::string defaultOuputFileName = "sensor.out";
  boost::posix_time::time_duration deltaToSetTime = boost::posix_time::milliseconds(100);
  // 0: the hardware clock is written once per run.
  boost::posix_time::time_duration deltaToSetHWClock = boost::posix_time::milliseconds(0);
  double rmsAccuracyThreshold = 50.0;
  std::vector<GPSEventSpec> gpsEventSpecs;
  std::vector<unsigned> tryBaudRates; // empty: no baud-rate search
  bool setTimeOnPPS = true;
  unsigned ppsGPIO = 167;
  Tidings::EventSettings systemGPSOffline;
  Tidings::EventSettings systemGPSOnline;
  Tidings::EventSettings hostGPSEventSettings;
  Tidings::EventTransceiverSettings eventTransceiverSettings;
  Tidings::RegistrarClientSettings regClientSettings;
};

// The run-time state "Fixwatch-persistent-config.xml" that the output commands change: the
// default output file name and whether output starts by itself. Kept with an MD5 side file
// and read only when the side file confirms it.
class FixwatchPersistentSettings {
public:
  FixwatchPersistentSettings() { SetDefaultState(); }
  virtual ~FixwatchPersistentSettings() = default;

  // The stored name, or empty when none is stored.
  std::string GetDefaultOutputFileName() const {
    return haveDefaultOutputFileName ? defaultOutputFileName : std::string();
  }
  void SetDefaultOutputFileName(const std::string &name) {
    defaultOutputFileName = name;
    haveDefaultOutputFileName = true;
  }
  void ClearDefaultOutputFileName() { haveDefaultOutputFileName = false; }
  bool HaveDefaultOutputFileName() const { return haveDefaultOutputFileName; }
  bool GetAutoStartOutput() const { return autoStartOutput; }
  void SetAutoStartOutput(bool v) { autoStartOutput = v; }
  void SetDefaultState();

  // Writes the file, then its MD5 side file.
  void Save(const std::string &fileName) const;
  // Loads the file when its side file confirms it and returns true; otherwise takes the
  // default state and returns false, or throws when throwOnError is set.
  bool Load(const std::string &fileName, bool throwOnError);

private:
  friend class boost::serialization::access;

  template <class Archive> void serialize(Archive &archive, const unsigned int /*version*/) {
    using boost::serialization::make_nvp;
    archive &make_nvp("defaultOutputFileName", defaultOutputFileName);
    archive &make_nvp("haveDefaultOutputFileName", haveDefaultOutputFileName);
    archive &make_nvp("autoStartOutput", autoStartOutput);
  }

  std::string defaultOutputFileName;
  bool haveDefaultOutputFileName;
  bool autoStartOutput;
};

} // namespace FixwatchLib
} // namespace Brinewright

BOOST_CLASS_VERSION(Brinewright::FixwatchLib::FixwatchSettings, 7)
BOOST_CLASS_VERSION(Brinewright::FixwatchLib::FixwatchPersistentSettings, 1)
