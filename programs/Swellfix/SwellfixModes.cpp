/*
 * Recomputes sea states from recorded lines, and starts the server. DecodeWaves does its work in
 * its constructor: a line is decoded into the latest records and the seen flags, HandleLine turns
 * these into series values, and once the fixes span 1800 seconds ProcessSwellfix writes the
 * results and the series are cleared. CORBAServer likewise runs the server inside its constructor
 * and keeps the exit status for afterwards.
 */
#include "SwellfixModes.h"

#include "SwellfixAnalysis.h"
#include "SwellfixProgram.h"
#include "SwellfixProgramSettings.h"
#include "SwellfixRecords.h"

#include "InertialLib/IMPacket.h"
#include "InertialLib/IMPayloadField.h"

#include "Tidings/events/RunTimeTypeName.h"
#include "Tidings/server/ServeSensorProgram.h"

#include "TarvoFramework/logging/DummyLogger.h"

#include <boost/algorithm/string.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <ctime>

namespace Brinewright {
namespace Swellfix {

using Inertial3DXGXXLib::Decoder;
using Records::Number;

const char *const serverSpecification =
    "AHRS:250ms,beaconedTimestamp,eulerAngles,scaledAccelerometerVector,scaledGyroVector,"
    "deltaThetaVector,deltaVelocityVector,orientationmatrix|GPS:4hz,utcTime,llhPosition,"
    "nedVelocity";

const Inertial3DXGXXLib::BenchDefaults &BenchDefaults() {
  static const Inertial3DXGXXLib::BenchDefaults defaults{
      "Swellfix", "/dev/ttyLX4",
      "AHRS:250ms,beaconedTimestamp,scaledAccelerometerVector,scaledGyroVector,"
      "deltaThetaVector,deltaVelocityVector,orientationmatrix|GPS:4hz,utcTime,llhPosition,"
      "nedVelocity"};
  return defaults;
}

namespace {

// Turns the records' degrees into radians for the pitch and roll series: 90 becomes about 1.5708.
const double degreesToRadians = 3.141592654 / 180;

template <class Record>
void InitFromField(boost::shared_ptr<Record> &record,
                   const Inertial3DXGXXLib::IMPayloadField &field, bool *seen = nullptr) {
  record = boost::make_shared<Record>();
  // The flag is set only after this succeeds. If it throws, the new record is already in place but
  // is not marked as seen.
  record->FromPayload(field);
  if (seen)
    *seen = true;
}

} // namespace

DecodeWaves::DecodeWaves(ArgumentList arguments, std::istream &in, std::ostream &out) : out(out) {
  if (Decoder::TakesCsv(arguments))
    Decoder::WriteCsvHeadings(out);
  Decoder::ReadLines(in, [this](const std::string &line, bool ended) {
    if (ended)
      HandleLine(line);
    else
      ProcessLine(line); // a last line without its line feed completes nothing
  });
  // A period that spans less than 1800 seconds when the input ends gets no output.
  out.flush();
}

double DecodeWaves::ConvertTime(const Protocol::GPSUTCTime &time) {
  return Records::GPSReportSeconds(time);
}

void DecodeWaves::HandleLine(const std::string &line) {
  // Records outlive a line but flags do not, so the time, position and velocity of a fix must all
  // come from the same line, and an old record is not counted twice.
  seen = Seen();
  ProcessLine(line);
  if (seen.accel)
    acceleration.push_back(accel->x);
  if (seen.euler) {
    pitch.push_back(eulerAngles->pitch * degreesToRadians);
    roll.push_back(eulerAngles->roll * degreesToRadians);
  }
  // The flags are tested first because the record pointers are null until a first field has
  // arrived. A fix with any invalid part is dropped whole, which lowers the rate computed later.
  if (!(seen.utc && seen.llh && seen.ned && utcTime->utcValid && position->latLonValid &&
        velocity->velocityValid))
    return;
  if (!started) {
    // Waits for a fix on a half-hour mark, such as 10:30:00. That fix only starts the collection;
    // the next one, 0.25 seconds later at 4 Hz, is the first to be stored.
    started = utcTime->minute % 30 == 0 && utcTime->second == 0;
    return;
  }
  latitude.push_back(position->latitude);
  longitude.push_back(position->longitude);
  east.push_back(velocity->east);
  north.push_back(velocity->north);
  times.push_back(ConvertTime(*utcTime));
  // The five series above grow together, so they have equal lengths. At a steady 4 Hz the test
  // holds at the 7201st fix, exactly 1800 seconds after the first.
  if (times.back() - times.front() >= periodSeconds) {
    ProcessSwellfix();
    // The started flag stays set, so the next period begins with the next fix and does not wait
    // for another half-hour mark.
    ClearSeries();
  }
}

void DecodeWaves::ProcessLine(const std::string &line) {
  try {
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, boost::algorithm::is_any_of(","));
    // The split yields at least one field even for an empty line, so fields[0] exists. Lines of
    // other kinds are passed over silently.
    if (boost::algorithm::iequals(fields[0], "PACKET")) {
      if (fields.size() != 5)
        throw std::invalid_argument("Invalid number of arguments for PACKET line");
      ProcessPacket(fields[4]);
    } else if (boost::algorithm::iequals(fields[0], "SYSGPS")) {
      if (fields.size() != 6)
        throw std::invalid_argument("Invalid number of arguments for SYSGPS line");
      // The two conversions only check that the fields are numbers; a bad one throws before the
      // flag is set.
      boost::lexical_cast<double>(fields[4]);
      boost::lexical_cast<double>(fields[5]);
      seen.sysgps = true;
    }
  } catch (const std::exception &e) {
    // Reading goes on after an error. Fields of the packet decoded before the exception keep their
    // flags, and HandleLine still uses them.
    Write("Caught exception " + Tidings::RunTimeTypeName(typeid(e)) + " '" + e.what() + "'");
  }
}

void DecodeWaves::ProcessPacket(const std::string &hex) {
  TarvoFramework::ByteArray bytes;
  Decoder::HexToBytes(hex, bytes);
  const Inertial3DXGXXLib::IMPacket packet(bytes);
  const unsigned char set = packet.GetDescriptionByte();
  if (set != 0x80 && set != 0x81)
    return;
  // If a kind occurs twice in a packet, the later field replaces the earlier one and the line
  // still adds a single value to a series.
  for (unsigned i = 0; i < packet.GetFieldCount(); ++i) {
    const boost::shared_ptr<Inertial3DXGXXLib::IMPayloadField> field = packet.GetField(i, true);
    const unsigned char kind = field->GetDescriptionByte();
    // The set has to be checked before the kind, because the same kind byte has different
    // meanings: 0x05 is a velocity in set 0x81 but a gyro vector in set 0x80.
    if (set == 0x81) {
      if (kind == 0x03)
        InitFromField(position, *field, &seen.llh);
      else if (kind == 0x05)
        InitFromField(velocity, *field, &seen.ned);
      else if (kind == 0x08)
        InitFromField(utcTime, *field, &seen.utc);
      else
        continue;
      seen.gps = true;
      continue;
    }
    switch (kind) {
    case 0x04:
      InitFromField(accel, *field, &seen.accel);
      break;
    case 0x05:
      InitFromField(gyro, *field);
      break;
    case 0x06:
      InitFromField(mag, *field);
      break;
    case 0x07:
      InitFromField(deltaTheta, *field);
      break;
    case 0x08:
      InitFromField(deltaVelocity, *field);
      break;
    case 0x09:
      InitFromField(orientation, *field);
      break;
    case 0x0B:
      InitFromField(orientationUpdate, *field);
      break;
    case 0x0C:
      InitFromField(eulerAngles, *field, &seen.euler);
      break;
    case 0x0F:
      InitFromField(beaconedTimestamp, *field);
      break;
    default:
      break;
    }
  }
}

void DecodeWaves::ProcessSwellfix() {
  const std::size_t n = times.size();
  // The caller has made sure that the times span at least 1800 seconds, so the divisor is not
  // zero. With 7201 fixes over 1800 seconds the rate is about 4.0006.
  const double fs = n / (times.back() - times.front());
  Write("PERIOD," + Number(times.front(), 16) + "," + Number(times.back(), 16) + "," +
        std::to_string(n) + "," + Number(fs, 7));
  // 5 % below the 4 samples per second of the GPS stream.
  if (fs < 3.8) {
    // Over 1800 seconds the limit is 3.8 * 1800 = 6840 fixes; 6800 give about 3.78 and are
    // refused. The caller clears the series after this return too, so the next period starts
    // empty.
    Write("ERROR,more than 5% samples missing Swellfix not performed");
    return;
  }
  // Acceleration is matched to a fix by index, not by time.
  for (std::size_t i = 0; i < n; ++i)
    // The acceleration series can be shorter when AHRS packets are missing: its field is
    // left empty then.
    Write("SAMPLE," + Number(times[i], 16) + "," + Number(east[i], 10) + "," +
          Number(north[i], 10) + "," +
          (i < acceleration.size() ? Number(acceleration[i], 10) : std::string()));
  TarvoFramework::DummyLogger quiet;
  double Hs = 0, Ta = 0, Tp = 0, Dp = 0;
  // The analysis fills nine spectra besides the four results; only the four are written out below.
  std::vector<double> spectra[9];
  SwellfixAnalysis(quiet).CalcSwellfixData(latitude, longitude, east, north, acceleration, pitch,
                                           roll, fs, 2.0, 5.0, 20.0, Hs, Ta, Tp, Dp, spectra[0],
                                           spectra[1], spectra[2], spectra[3], spectra[4],
                                           spectra[5], spectra[6], spectra[7], spectra[8]);
  Write("SWELLFIX," + Number(Hs, 12) + "," + Number(Ta, 12) + "," + Number(Tp, 12) + "," +
        Number(Dp, 12));
}

// All the series are emptied together, so that equal indexes go on belonging together in the next
// period; the latest records are kept.
void DecodeWaves::ClearSeries() {
  for (std::vector<double> *series :
       {&latitude, &longitude, &east, &north, &acceleration, &pitch, &roll, &times})
    series->clear();
}

namespace {

// The configuration has to be loaded before the sensor settings are asked for.
const Tidings::SensorProgramSettings &LoadSettings(SwellfixProgramSettings &settings) {
  settings.Load("Swellfix-config.xml", false);
  return settings.GetSensorProgramSettings();
}

} // namespace

CORBAServer::CORBAServer(ArgumentList arguments) {
  // Sets the time zone from the environment at the start, as POSIX does not require localtime_r to
  // do it.
  tzset();
  const std::string specification =
      Inertial3DXGXXLib::TakeMessageSpecification(arguments, serverSpecification);
  // Kept in a local variable so that the array behind data() lives as long as the call below.
  std::vector<char *> argumentVector = Tidings::ArgumentVector(arguments);
  // Returns only when serving has ended, so the lambda may hold the local specification by
  // reference.
  exitStatus = Tidings::ServeSensorProgram<SwellfixProgram>(
      TarvoFramework::ServerUsage{"Swellfix", "the GPS wave program", "Swellfix-config.xml",
                                  "Swellfix TEST1|ENCODER|DECODEWAVES|DECODER ..."},
      static_cast<int>(arguments.size()), argumentVector.data(), LoadSettings,
      [&specification](TarvoFramework::ObjectBroker &broker, SwellfixProgramSettings &settings,
                       TarvoFramework::Logger &logger) {
        return SwellfixProgram(broker, settings, SwellfixProgram::stateFileName, logger,
                               specification);
      });
}

} // namespace Swellfix
} // namespace Brinewright
