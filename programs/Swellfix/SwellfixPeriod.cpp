// The computation of one finished sampling period: checks, records, the wave library and
// the signals.
#include "SwellfixAnalysis.h"
#include "SwellfixController.h"
#include "SwellfixRecords.h"

#include <sstream>

namespace Brinewright {
namespace Swellfix {

using TarvoFramework::Logger;

namespace {

// The sensor's Euler angles are converted from degrees with this factor before they enter the
// pitch and roll arrays for the analysis.
const double degreesToRadians = 3.141592654 / 180;
// Stands in for every wave value, and as the single element of both spectrum arrays, when a period
// fails its checks.
const double rejected = 9999.0;
// An absolute floor beside the 95 % rule, used for GPS and AHRS samples alike. A 5 minute period
// at 1 Hz expects 300 samples and so can't pass even when complete.
const std::size_t fewestSamples = 512;

// Input types whose sensor velocities fill the east and north arrays; for the others both stay
// empty.
bool FeedsVelocities(int type) {
  return type == 0 || type == 3 || type == 4;
}
// Input types that use the AHRS samples. For them the GPS samples may be trimmed to the AHRS
// count, and the acceleration array is filled.
bool FeedsAHRS(int type) {
  return type == 0 || type == 4 || type == 5;
}

// A period's records for the processed or spectrum file, appended in one piece when the
// period is done: whole, or not at all when the disk is full (logged once by the data files).
class PeriodFile {
public:
  PeriodFile(SwellfixDataFiles &files, const std::string &name) : files(files), name(name) {}
  // Runs where the block in ProcessSwellfix closes, and also when an exception leaves that block,
  // in which case the lines collected so far are appended. An empty name writes nothing.
  ~PeriodFile() {
    try {
      if (!name.empty())
        files.WriteFile(0, stream.str(), name);
    } catch (...) {
      // Nothing may leave a destructor; WriteFile logs its own failures.
    }
  }
  std::ostringstream &operator*() { return stream; }

private:
  SwellfixDataFiles &files;
  const std::string name;
  std::ostringstream stream;
};

} // namespace

// Works in a fixed order: choose and trim the samples, measure the rate, write the PERIOD record,
// then either reject the period or run the analysis. The signals come last on both paths, after
// the files have been handled.
void SwellfixController::ProcessSwellfix(const Period &period) {
  const bool debug = logger.LogEnabled(Logger::LT_DEBUG);
  const std::size_t s = period.systemGPS.size(), a = period.ahrs.size();
  // A copy, because the trimming below erases elements and the period itself is const.
  std::vector<TimedGPSReport> gps = period.sensorGPS;
  if (debug)
    Log(Logger::LT_DEBUG, "sysgps_samples = " + std::to_string(s) + ", gps_samples = " +
                              std::to_string(gps.size()) + ", ahrs_samples = " + std::to_string(a));
  const int type = period.inputType;
  const std::uint32_t expected = static_cast<std::uint32_t>(period.periodMinutes * period.fs * 60);
  // The setting is in thousandths of a hertz, and dividing by 1000.0 keeps the fraction: 2500
  // gives 2.5 Hz, so a 20 minute period expects 3000 AHRS samples.
  const std::uint32_t expectedAHRS = static_cast<std::uint32_t>(
      period.periodMinutes * (settings.samplingFrequency1000 / 1000.0) * 60);

  SamplePeriodGPS times;
  std::size_t n = 0;
  if (type == 1 || type == 6) {
    n = s;
    if (n > 0) {
      const GPSSample &first = period.systemGPS.front().sample;
      const GPSSample &last = period.systemGPS.back().sample;
      times = {first.GetSampleTime(), first.GetLatitude(), first.GetLongitude(),
               last.GetSampleTime(),  last.GetLatitude(),  last.GetLongitude()};
    }
  } else {
    // Drops the oldest fixes so that both series have equal length and end together: 4800 fixes
    // and 4790 AHRS samples lose the first 10 fixes. This is done only when the AHRS series is
    // long enough to be used further down; otherwise the fixes stay complete. It must come before
    // the first fix, the count and the rate are taken.
    if (FeedsAHRS(type) && a < gps.size() && a >= 0.95 * expectedAHRS && a >= fewestSamples) {
      if (debug)
        Log(Logger::LT_DEBUG, "Reducing GPSSamples by " + std::to_string(gps.size() - a));
      gps.erase(gps.begin(), gps.begin() + (gps.size() - a));
    }
    n = gps.size();
    if (n > 0) {
      // The position is read without a check here and in the loop below, so each report in the
      // period must carry one.
      const GPSReport &first = gps.front().report;
      const GPSReport &last = gps.back().report;
      times = {GPSReportTime(first), first.position->latitude, first.position->longitude,
               GPSReportTime(last),  last.position->latitude,  last.position->longitude};
    }
  }
  const double span = times.lastTime - times.firstTime;
  // Samples divided by the time from first to last fix: 4800 fixes at 4 Hz span 1199.75 s and give
  // about 4.0008 Hz. A span of zero or less yields 0 instead of a division by zero.
  const double rate = span > 0 ? n / span : 0.0;
  // Compared before subtracting because the values are unsigned; a surplus of samples counts as no
  // gaps, not as a huge number.
  const std::uint32_t gaps = n < expected ? expected - static_cast<std::uint32_t>(n) : 0;

  std::string record =
      Records::PeriodRecord(times.firstTime, times.firstLatitude, times.firstLongitude,
                            times.lastTime, times.lastLatitude, times.lastLongitude, n, rate);
  const char *error = nullptr;
  // The first failing test decides the text. With 4800 samples expected at 4 Hz, at least 4560
  // must be there, and the rate must lie between 3.8 and 4.2 Hz.
  if (n < fewestSamples || n < 0.95 * expected)
    error = "ERROR, too few samples Swellfix not performed";
  else if (rate < 0.95 * period.fs)
    error = "ERROR, fs below 5% Swellfix not performed";
  else if (rate > 1.05 * period.fs)
    error = "ERROR, fs above 5% Swellfix not performed";
  if (error)
    record += std::string(error) + "\n";
  Log(Logger::LT_INFO, record);
  files.WriteFile(0, record, files.ProcessedDataFileName());
  files.WriteFile(0, record, files.SpectrumFileName());

  // A rejected period is still signalled, with its real times and count, so that subscribers can
  // tell it from a period that never finished.
  if (error) {
    if (settings.enableTelemEvent)
      telemSignal(*this, times, WavesData{rejected, rejected, rejected, rejected}, n, rate, gaps);
    if (settings.enableSpectrumEvent)
      spectrumSignal(*this, times, n, std::vector<double>{rejected}, std::vector<double>{rejected});
    return;
  }

  std::vector<double> latitude, longitude, east, north, zAcceleration, pitch, roll;
  WavesData waves;
  std::vector<double> spectra[9];
  {
    // Both objects live only in this block, so their text is handed to the data files before the
    // signals below are raised.
    PeriodFile processed(files, files.ProcessedDataFileName());
    PeriodFile spectrum(files, files.SpectrumFileName());
    (*processed).precision(16);
    if (type == 1 || type == 6) {
      for (const TimedSYSGPSReport &sample : period.systemGPS) {
        latitude.push_back(sample.sample.GetLatitude());
        longitude.push_back(sample.sample.GetLongitude());
        if (debug)
          *processed << "SYSGPSSAMPLE," << Records::Number(sample.receiveTime, 16) << ","
                     << Records::Number(sample.sample.GetSampleTime(), 16) << ","
                     << Records::Number(sample.sample.GetLatitude(), 16) << ","
                     << Records::Number(sample.sample.GetLongitude(), 16) << "\n";
      }
    } else {
      std::size_t validVelocities = 0;
      for (const TimedGPSReport &sample : gps) {
        const GPSReport &report = sample.report;
        latitude.push_back(report.position->latitude);
        longitude.push_back(report.position->longitude);
        const bool hasVelocity = report.velocity != nullptr;
        if (FeedsVelocities(type)) {
          // A missing velocity adds a zero to keep the arrays in step with the positions. It isn't
          // counted as valid, so the check after the loop then discards both arrays.
          east.push_back(hasVelocity ? report.velocity->east : 0.0);
          north.push_back(hasVelocity ? report.velocity->north : 0.0);
          if (hasVelocity && report.velocity->velocityValid)
            ++validVelocities;
        }
        if (debug)
          *processed << "GPSSAMPLE," << Records::Number(sample.receiveTime, 16) << ","
                     << Records::GPSReportTimestamp(*report.time) << ","
                     << Records::Number(report.position->latitude, 16) << ","
                     << Records::Number(report.position->longitude, 16) << ","
                     << Records::Number(hasVelocity ? report.velocity->east : 0.0, 10) << ","
                     << Records::Number(hasVelocity ? report.velocity->north : 0.0, 10) << "\n";
      }
      // One missing or invalid velocity is enough to drop them all; the analysis then runs on the
      // positions without them.
      if (FeedsVelocities(type) && validVelocities != n) {
        if (debug)
          Log(Logger::LT_DEBUG, "ned_samples = " + std::to_string(validVelocities));
        Log(Logger::LT_INFO, "Insufficient NED samples");
        east.clear();
        north.clear();
      }
    }
    if (FeedsAHRS(type)) {
      // The same limits as in the trimming above. Too few samples don't reject the period: the
      // three arrays just stay empty.
      if (a < fewestSamples || a < 0.95 * expectedAHRS) {
        Log(Logger::LT_INFO, "Insufficient AHRS samples");
      } else {
        const bool withAngles = settings.AHRSpitchRoll == 1;
        for (const TimedAHRSReport &sample : period.ahrs) {
          const AHRSReport &report = sample.report;
          // A report without the values the arrays need is left out of all three.
          if (!report.accel || (withAngles && !report.eulerAngles))
            continue;
          const double z = report.accel->z;
          // Orientation 1 flips the sign of z, 2 takes z as it is, and any other value takes the x
          // axis. The debug record shows the unflipped z in each case.
          zAcceleration.push_back(settings.AHRSorientation == 1   ? -z
                                  : settings.AHRSorientation == 2 ? z
                                                                  : report.accel->x);
          if (withAngles) {
            pitch.push_back(report.eulerAngles->pitch * degreesToRadians);
            roll.push_back(report.eulerAngles->roll * degreesToRadians);
          }
          if (debug)
            *processed << "AHRSSAMPLE," << Records::Number(sample.receiveTime, 16) << ","
                       << (report.beaconedTimestamp ? report.beaconedTimestamp->nanosecondsCounter
                                                    : 0u)
                       << "," << Records::Number(z, 16) << ","
                       << Records::Number(report.eulerAngles ? report.eulerAngles->pitch : 0.0, 16)
                       << ","
                       << Records::Number(report.eulerAngles ? report.eulerAngles->roll : 0.0, 16)
                       << "\n";
        }
      }
    }

    // The measured rate goes in, not the nominal one. The four wave values and the nine spectra
    // are filled by this call.
    SwellfixAnalysis(logger).CalcSwellfixData(
        latitude, longitude, east, north, zAcceleration, pitch, roll, rate, settings.lfnr,
        settings.nStdDev, settings.RC, waves.Hs, waves.Ta, waves.Tp, waves.Dp, spectra[0],
        spectra[1], spectra[2], spectra[3], spectra[4], spectra[5], spectra[6], spectra[7],
        spectra[8]);

    const std::string result = "SWELLFIX," + Records::Number(waves.Hs, 12) + "," +
                               Records::Number(waves.Ta, 12) + "," + Records::Number(waves.Tp, 12) +
                               "," + Records::Number(waves.Dp, 12);
    Log(Logger::LT_INFO, result);
    *processed << result << "\n";
    // The order must match the spectra arguments of CalcSwellfixData, since the index alone ties a
    // tag to its array.
    static const char *const tags[9] = {
        "ENERGYSPECTRA", "FREQUENCY", "DIR", "SPREAD", "A1", "B1", "A2", "B2", "CHECK"};
    for (int k = 0; k < 9; ++k)
      *spectrum << Records::ArrayRecord(tags[k], spectra[k]);
  }

  // Elements 0 and 1 of the spectra, sent by the second signal, are the energy and the frequency.
  if (settings.enableTelemEvent)
    telemSignal(*this, times, waves, n, rate, gaps);
  if (settings.enableSpectrumEvent)
    spectrumSignal(*this, times, n, spectra[0], spectra[1]);
}

} // namespace Swellfix
} // namespace Brinewright
