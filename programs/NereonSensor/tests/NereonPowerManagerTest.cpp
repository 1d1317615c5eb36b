/*
 * Checks at which minutes of the hour the power manager switches the sensor, and how a GPS sample
 * takes its time and position. For the schedule, a manager is built for each minute from 0 to 59
 * with a recording controller, and the switches it makes are gathered into a map that is compared
 * with the expected one. The GPS tests compare the sample's date fields with the local time zone,
 * which one of them changes for the whole process and puts back at its end.
 */
#include "NereonPowerManager.h"
#include "GPSSample.h"

#include "NereonControllerInterface.h"

#include "TarvoTesting/RecordingLogger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace Brinewright::Nereon;
using Brinewright::Testing::RecordingLogger;

namespace {

// Only the two switches matter to the schedule.
class SwitchRecorder : public NereonControllerInterface {
public:
  // Holds the calls in the order they came, so an empty list means that the manager left the power
  // alone.
  std::vector<std::string> switches;

  int PowerOn() override {
    switches.push_back("on");
    return 0;
  }
  int PowerOff() override {
    switches.push_back("off");
    return 0;
  }

  // From here on the overrides give fixed answers and store nothing, so no state set through them
  // can influence a schedule.
  NereonCommandPtr ParseCommand(const std::string &, const std::string &, const std::string &,
                                bool) override {
    return nullptr;
  }
  Connection SubscribeReceivedDataSignal(const ReceivedDataSignal::slot_type &) override {
    return nullptr;
  }
  void TransmitData(const std::string &) override {}
  int CreateFile(const std::string &) override { return 0; }
  bool SaveOutputRecord(const std::string &) override { return true; }
  int WriteFile(int, const std::string &, const std::string &) override { return 0; }
  void AsynchComplete(const std::string &, const std::string &, const std::string &) override {}
  std::int32_t GetLFSP() const override { return 0; }
  std::int32_t GetLFLP() const override { return 0; }
  std::int32_t GetHFLP() const override { return 0; }
  std::int32_t GetSAResist() const override { return 0; }
  void SetLFSP(std::int32_t) override {}
  void SetLFLP(std::int32_t) override {}
  void SetHFLP(std::int32_t) override {}
  void SetSAResist(std::int32_t) override {}
  bool GetPowerStatus() const override { return false; }
  void SetPowerStatus(bool) override {}
  bool GetOutputStatus() const override { return false; }
  void SetOutputStatus(bool) override {}
  std::string GetOutputFileName() const override { return ""; }
  void SetOutputFileName(const std::string &) override {}
  bool GetGPSOutputStatus() const override { return false; }
  void SetGPSOutputStatus(bool) override {}
  std::string GetGPSFileName() const override { return ""; }
  void SetGPSFileName(const std::string &) override {}
  std::int32_t GetSeaStateInterval() override { return 0; }
  void SetSeaStateInterval(std::int32_t) override {}
  NereonCommandPtr ProcessCommand(const std::string &, const std::string &,
                                  const std::string &) override {
    return nullptr;
  }
  std::string GetCommentCharacters() const override { return ""; }
  std::string GetCurrentScriptFile() const override { return ""; }
  void SetCurrentScriptFile(const std::string &) override {}
  std::string GetProcessedOutputFileName() const override { return ""; }
  void SetProcessedOutputFileName(const std::string &) override {}
  std::string GetSpectrumFileName() const override { return ""; }
  void SetSpectrumFileName(const std::string &) override {}
  std::string GetSpectrum2FileName() const override { return ""; }
  void SetSpectrum2FileName(const std::string &) override {}
  void PowerManagerAllowance(bool) override {}
};

// The switch of every minute of an hour, by minute.
std::map<int, std::string> Schedule(int interval, int stabilized, int collecting) {
  RecordingLogger logger;
  NereonControllerSettings settings;
  settings.seaStateInterval = interval;
  settings.stabilizedDuration = stabilized;
  settings.collectingDuration = collecting;
  std::map<int, std::string> switches;
  for (int minute = 0; minute < 60; ++minute) {
    // A new recorder for each minute keeps the switches of one minute from being taken for those
    // of another.
    SwitchRecorder controller;
    NereonPowerManager(logger, settings, controller, minute).Action();
    // A minute without a switch gets no entry, so comparing whole maps also proves that nothing
    // happens at the other minutes.
    if (!controller.switches.empty())
      switches[minute] = controller.switches.front();
  }
  return switches;
}

} // namespace

TEST(NereonPowerManager, SwitchesOnlyAtTheMinutesOfTheSchedule) {
  using Switches = std::map<int, std::string>;
  // The sensor goes on early enough to stabilize and collect before the interval ends: 30 - 5 - 20
  // = 5, so on at minute 5 and off at 30, then the same again half an hour later.
  EXPECT_EQ(Schedule(30, 5, 20), (Switches{{0, "off"}, {5, "on"}, {30, "off"}, {35, "on"}}));
  // With one interval an hour the switch-on falls at 60 - 2 - 10 = 48, and the switch-off at
  // minute 0 of the next hour.
  EXPECT_EQ(Schedule(60, 2, 10), (Switches{{0, "off"}, {48, "on"}}));
  // Below 30 minutes only the first windows of the hour are switched.
  EXPECT_EQ(Schedule(20, 2, 8), (Switches{{0, "off"}, {10, "on"}, {20, "off"}, {30, "on"}}));
}

TEST(GPSSample, StartsWithoutPositionAtTheLocalTimeNow) {
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  GPSSample sample;
  // Latitude ends at 90 degrees and longitude at 180, so 100 and 200 cannot be mistaken for a real
  // position.
  EXPECT_EQ(sample.GetLatitude(), 100.0);
  EXPECT_EQ(sample.GetLongitude(), 200.0);
  // tm_year counts from 1900, while the sample gives the full year.
  EXPECT_EQ(sample.GetYear(), local.tm_year + 1900);
  EXPECT_EQ(sample.GetDay(), local.tm_mday);
}

TEST(GPSSample, TheEpochIsTheFirstOfJanuary1970InLocalTime) {
  const char *old = std::getenv("TZ");
  // The text is copied because the setenv calls below may invalidate what getenv returned. After
  // that, old only tells whether TZ was set at all.
  const std::string saved = old ? old : "";
  for (const char *zone : {"UTC0", "EST5EDT"}) {
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ again by itself, so a change to the variable has to be
    // followed by tzset.
    tzset();
    GPSSample sample;
    sample.UpdateGPS(timeval{0, 0}, 47.5, -122.25);
    // EST5EDT is five hours behind UTC in winter, so second 0 of the epoch is 19:00 on 31 December
    // 1969 there.
    const bool west = std::string(zone) != "UTC0";
    EXPECT_EQ(sample.GetYear(), west ? 1969 : 1970) << zone;
    EXPECT_EQ(sample.GetMonth(), west ? 12 : 1) << zone;
    EXPECT_EQ(sample.GetDay(), west ? 31 : 1) << zone;
    EXPECT_EQ(sample.GetHour(), west ? 19 : 0) << zone;
    EXPECT_EQ(sample.GetLatitude(), 47.5);
    EXPECT_EQ(sample.GetLongitude(), -122.25);
  }
  // A TZ that was unset is removed again, since an empty value is not the same as none. The last
  // tzset makes the restored zone take effect for later tests.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
