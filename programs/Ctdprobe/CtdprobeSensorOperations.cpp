// The instrument operations of the CTD sensor: each composes one command,
// exchanges it and turns the reply into a text or a record.
#include "CtdprobeSensor.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <ctime>
#include <sstream>
#include <stdexcept>

namespace Brinewright {
namespace Ctdprobe {

using TarvoFramework::BooleanToString;
using TarvoFramework::utos;

namespace {

const char *YesNo(bool on) {
  return on ? "y" : "n";
}

// Queries that change nothing on the instrument: the only raw commands let through.
const char *const harmlessCommands[] = {"getcd", "getsd", "getcc", "getec", "gethd",
                                        "ds",    "dc",    "sl",    "slp"};

} // namespace

// Depends on SendCommand leaving sample lines in the reply to commands that are answered with
// samples; otherwise the record would be built from a text without its sample.
CtdprobeSensor::Sample CtdprobeSensor::SampleNow(bool withPump) {
  Debug("SampleNow(" + BooleanToString(withPump) + ")");
  return Sample(SendCommand(withPump ? "pts" : "ts", true));
}

CtdprobeSensor::Sample CtdprobeSensor::SamplePressureNow() {
  Debug("SamplePressureNow()");
  return Sample(SendCommand("tp", true));
}

// Builds one record per piece of the reply, in the order received; the size of the result follows
// the reply and is not compared with count.
boost::shared_ptr<std::vector<CtdprobeSensor::Sample>>
CtdprobeSensor::SampleNowNoPump(unsigned count) {
  Debug("SampleNowNoPump(" + std::to_string(count) + ")");
  const std::string reply = SendCommand("tsn:" + std::to_string(count), true);
  std::vector<std::string> lines;
  // Compression makes "\r\n" a single separator: "a\r\nb" gives two pieces, not three with an
  // empty one between them.
  boost::algorithm::split(lines, reply, boost::algorithm::is_any_of("\r\n"),
                          boost::algorithm::token_compress_on);
  auto samples = boost::make_shared<std::vector<Sample>>();
  for (const std::string &line : lines)
    samples->emplace_back(line);
  return samples;
}

CtdprobeSensor::Sample CtdprobeSensor::GetLastSample() {
  Debug("GetLastSample()");
  return Sample(SendCommand("sl", true));
}

CtdprobeSensor::Sample CtdprobeSensor::GetLastPressureSample() {
  Debug("GetLastPressureSample()");
  return Sample(SendCommand("slp", true));
}

std::string CtdprobeSensor::GetDisplayStatus() {
  Debug("GetDisplayStatus()");
  return SendCommand("ds", true);
}

// The opening tag is given without its ">" so that it matches the element with or without
// attributes; SendCommand insists on finding both tags, so a reply cut short is not returned as
// status.
std::string CtdprobeSensor::GetStatusData() {
  Debug("GetStatusData()");
  return SendCommand("getsd", "<StatusData", "</StatusData>", true);
}

std::string CtdprobeSensor::GetDisplayCalibration() {
  Debug("GetDisplayCalibration()");
  return SendCommand("getcc", "<CalibrationCoefficients", "</CalibrationCoefficients>", true);
}

CtdprobeSensor::ConfigData CtdprobeSensor::GetConfigurationData() {
  Debug("GetConfigurationData()");
  const ConfigData data(SendCommand("getcd", "<ConfigurationData", "</ConfigurationData>", true));
  // The record is turned into text only when the debug log will take it.
  if (DebugEnabled())
    Debug("GetConfigurationData: " + data.ToString());
  return data;
}

CtdprobeSensor::HardwareData CtdprobeSensor::GetHarwareData() {
  Debug("GetHarwareData()");
  const HardwareData data(SendCommand("gethd", "<HardwareData", "</HardwareData>", true));
  if (DebugEnabled())
    Debug("GetHardwareData: " + data.ToString());
  return data;
}

// Sends "start" and lets every failure through except, when tolerant, the refusal that shows the
// instrument is logging already.
void CtdprobeSensor::StartAutonomousSampling(bool tolerant) {
  Debug("StartAutonomousSampling()");
  try {
    SendCommand("start", true);
  } catch (const std::exception &e) {
    // The refusal is recognised by its words in the exception's text, whatever their case.
    // Whatever throws for an error reply must therefore keep the instrument's wording, or tolerant
    // calls begin to fail.
    if (!tolerant || !boost::algorithm::icontains(e.what(), "cmd not allowed while logging"))
      throw;
  }
}

// Mirrors StartAutonomousSampling with the opposite refusal: tolerant, a "stop" sent to an
// instrument that is not logging counts as done.
void CtdprobeSensor::StopAutonomousSampling(bool tolerant) {
  Debug("StopAutonomousSampling()");
  try {
    SendCommand("stop", true);
  } catch (const std::exception &e) {
    if (!tolerant || !boost::algorithm::icontains(e.what(), "cmd only allowed while logging"))
      throw;
  }
}

// The fields go out without separators in the order month, day, year, hour, minute, second, so
// their fixed widths alone tell them apart: month 11, day 25, year 2031 and 14:36:52 give
// "datetime=11252031143652". The ranges are not checked here.
void CtdprobeSensor::SetTime(unsigned year, unsigned month, unsigned day, unsigned hour,
                             unsigned minute, unsigned second) {
  SendCommand("datetime=" + utos(month, 10, 2) + utos(day, 10, 2) + utos(year, 10, 4) +
                  utos(hour, 10, 2) + utos(minute, 10, 2) + utos(second, 10, 2),
              true);
}

void CtdprobeSensor::SetTime() {
  const time_t now = std::time(nullptr);
  std::tm local{};
  // Fills a local structure, so threads do not share a result as they would with localtime. POSIX
  // does not oblige localtime_r to read the time zone itself; main calls tzset at the start.
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 131 and 10 become the year 2031 and month 11.
  SetTime(static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
          static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
          static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec));
}

void CtdprobeSensor::SetSampleNumber(unsigned number) {
  SendCommand("setsamplenum=" + std::to_string(number), true);
}

void CtdprobeSensor::SetAutoSamplingInterval(unsigned seconds) {
  Debug("SetAutoSamplingInterval(" + std::to_string(seconds) + ")");
  SendCommand("interval=" + std::to_string(seconds), true);
}

void CtdprobeSensor::SetAutoSamplingMinConductivity(float frequency) {
  std::ostringstream value;
  // Stream formatting adds no trailing zeros: 3000.5 is sent as "mincondfreq=3000.5", where
  // std::to_string would give "3000.500000".
  value << frequency;
  Debug("SetAutoSamplingMinConductivity(" + value.str() + ")");
  SendCommand("mincondfreq=" + value.str(), true);
}

// Switching it off lasts only until the next successful establishment, because ForceSettings sends
// "txrealtime=y" again.
void CtdprobeSensor::SetAutoSamplingRealtimeTransmit(bool on) {
  Debug("SetAutoSamplingRealtimeTransmit(" + BooleanToString(on) + ")");
  SendCommand(std::string("txrealtime=") + YesNo(on), true);
}

// ForceSettings sends "autorun=n" on each successful establishment, so a value of true has to be
// set again afterwards.
void CtdprobeSensor::SetAutoRun(bool on) {
  Debug("SetAutoRun(" + BooleanToString(on) + ")");
  SendCommand(std::string("autorun=") + YesNo(on), true);
}

void CtdprobeSensor::SetOxygenInstalled(bool on) {
  Debug("SetOxygenInstalled(" + BooleanToString(on) + ")");
  SendCommand(std::string("oxygeninstalled=") + YesNo(on), true);
}

void CtdprobeSensor::SetCustomPumpMode(bool on) {
  Debug("SetCustomPumpMode(" + BooleanToString(on) + ")");
  SendCommand(std::string("custompumpmode=") + YesNo(on), true);
}

void CtdprobeSensor::SetPump(PumpStatus status) {
  // Both tables are indexed by the value of PumpStatus; a new status needs its entry at the same
  // place in each, and the upper limit of the range check moved.
  static const char *const names[] = {"PUMP_OFF", "PUMP_SLOW", "PUMP_FAST"};
  static const char *const commands[] = {"pumpoff", "pumpslow", "pumpfast"};
  const int value = static_cast<int>(status);
  // Decided before either table is read. A value of 3 cast to PumpStatus is logged as "3?" and
  // refused before anything is sent.
  const bool known = value >= PUMP_OFF && value <= PUMP_FAST;
  Debug("SetPump(" + (known ? std::string(names[value]) : std::to_string(value) + "?") + ")");
  if (!known)
    throw std::invalid_argument("SetPump: no such pump status (" + std::to_string(value) + ")");
  SendCommand(commands[value], true);
}

void CtdprobeSensor::ResetLogging() {
  Debug("ResetLogging()");
  SendCommand("resetlogging", true);
}

// The count follows the command directly, so 5 is sent as "uc5", unlike the "tsn:5" of
// SampleNowNoPump.
boost::shared_ptr<std::vector<CtdprobeSensor::Sample>>
CtdprobeSensor::UploadSamples(unsigned count) {
  const std::string reply = SendCommand("uc" + std::to_string(count), true);
  std::vector<std::string> lines;
  boost::algorithm::split(lines, reply, boost::algorithm::is_any_of("\r\n"),
                          boost::algorithm::token_compress_on);
  auto samples = boost::make_shared<std::vector<Sample>>();
  for (const std::string &line : lines)
    samples->emplace_back(line);
  return samples;
}

// Gives one header per line that is not empty; an empty reply yields an empty vector, not a null
// pointer.
boost::shared_ptr<std::vector<CtdprobeSensor::Header>> CtdprobeSensor::UploadHeaders() {
  const std::string reply = boost::algorithm::trim_copy(SendCommand("uh", true));
  std::vector<std::string> lines;
  // Without compression each "\r\n" leaves an empty piece: "h1\r\nh2" splits into "h1", "" and
  // "h2", and the loop skips the middle one.
  boost::algorithm::split(lines, reply, boost::algorithm::is_any_of("\r\n"));
  auto headers = boost::make_shared<std::vector<Header>>();
  std::string summary;
  for (const std::string &line : lines) {
    if (line.empty())
      continue;
    headers->emplace_back(line);
    if (DebugEnabled())
      summary += "{ " + headers->back().ToString() + " }";
  }
  Debug("UploadHeaders: {" + summary + "}");
  return headers;
}

// Compares the whole text with the permitted commands, ignoring case: "DS" passes, while "ds "
// with a trailing blank or "ds\r" is refused and never reaches the port.
std::string CtdprobeSensor::SendLowLevelCommand(const std::string &command) {
  Debug("SendLowLevelCommand(" + TarvoFramework::EscapeStr(command) + ")");
  Lock port(portMutex);
  for (const char *harmless : harmlessCommands)
    if (boost::algorithm::iequals(command, harmless))
      return SendCommand(command, true);
  // No prompt is awaited, so there is no reply to return; the lock taken above keeps the command
  // and PauseActivity together.
  if (boost::algorithm::iequals(command, "qs")) {
    SendCommand(command, false);
    PauseActivity();
    return std::string();
  }
  const std::string quoted =
      boost::algorithm::replace_all_copy(TarvoFramework::EscapeStr(command), "\"", "\\\"");
  throw std::invalid_argument("SendLowLevelCommand: '" + quoted + "' is not a supported command");
}

} // namespace Ctdprobe
} // namespace Brinewright
