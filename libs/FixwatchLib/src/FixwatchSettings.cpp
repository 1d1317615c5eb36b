/*
 * Supplies the default settings, loads and saves both settings classes as XML, and decides when
 * the system clock and the hardware clock are due to be set.
 */
#include "FixwatchLib/FixwatchSettings.h"

#include "TarvoFramework/settings/BwtTarvoLoadSaveBoostXml.h"

#include <cmath>

namespace Brinewright {
namespace FixwatchLib {

// With -n sudo fails instead of asking for a password, which nobody could type for a server.
const std::string FixwatchSettings::defaultHardwareClockVerb = "sudo -n hwclock -w";

FixwatchSettings::FixwatchSettings()
    : gpsEventSpecs{GPSEventSpec(5, "GPSSample"), GPSEventSpec(1, "GPSSample1Sec")} {
  // A fresh file gets events a program can use, not placeholders.
  SetStatusEventDefaults();
}

void FixwatchSettings::SetStatusEventDefaults() {
  systemGPSOffline = Tidings::EventSettings("SystemGPSOffline", "EventBase", "Brinewright-Pelm");
  systemGPSOnline = Tidings::EventSettings("SystemGPSOnline", "EventBase", "Brinewright-Pelm");
  hostGPSEventSettings = Tidings::EventSettings("HostGPSSample", "GPSSample", "Brinewright-Pelm");
}

void FixwatchSettings::Load(const std::string &fileName) {
  TarvoFramework::LoadBoostXml(fileName, *this, true);
}

void FixwatchSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXml(fileName, *this);
}

// The direction does not matter and the limit itself counts: with 500 ms, a fix at 10.5 s against
// a clock at 10.0 s gives true.
bool FixwatchSettings::ShouldSetTime(const timespec &current, const timespec &gps) const {
  const double now = current.tv_sec + current.tv_nsec * 1e-9;
  const double fix = gps.tv_sec + gps.tv_nsec * 1e-9;
  return std::fabs(fix - now) * 1000 >= Milliseconds(deltaToSetTime);
}

// The first call gives true, and a delta of 0 makes it the only one. With 60000 ms and a last
// write at 100 s, 159 s gives false and 160 s true. A true answer already records the write, so
// the caller should ask only when it is ready to write.
bool FixwatchSettings::ShouldSetHWClock(bool &setBefore, double &lastWrite, double now) const {
  const long delta = Milliseconds(deltaToSetHWClock);
  if (setBefore && (delta == 0 || (now - lastWrite) * 1000 < delta))
    return false;
  setBefore = true;
  lastWrite = now;
  return true;
}

void FixwatchPersistentSettings::SetDefaultState() {
  defaultOutputFileName = "sensor.out";
  haveDefaultOutputFileName = false;
  autoStartOutput = false;
}

void FixwatchPersistentSettings::Save(const std::string &fileName) const {
  TarvoFramework::SaveBoostXmlWithMD5(fileName, *this, true);
}

bool FixwatchPersistentSettings::Load(const std::string &fileName, bool throwOnError) {
  return TarvoFramework::LoadBoostXmlMD5OrDefaultState(fileName, *this, throwOnError);
}

} // namespace FixwatchLib
} // namespace Brinewright
