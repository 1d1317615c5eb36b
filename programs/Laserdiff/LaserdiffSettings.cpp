#include "LaserdiffSettings.h"

#include "TarvoFramework/values/LexicalCast.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <locale>
#include <stdexcept>

namespace Brinewright {
namespace Laserdiff {

namespace {

std::string NameOf(std::uint32_t code, std::initializer_list<const char *> names) {
  return code < names.size() ? std::string(names.begin()[code]) : std::string();
}

std::string Flag(bool value) {
  return value ? "1" : "0";
}

// "%.17g": every digit a double carries, without trailing zeros.
std::string FullPrecision(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", 17, value);
  return text;
}

// "0" or "1", a sign allowed; anything else is no boolean.
bool ToFlag(const std::string &text) {
  const int value = TarvoFramework::LexicalCast<int>(text);
  if (value != 0 && value != 1)
    throw boost::bad_lexical_cast(typeid(std::string), typeid(bool));
  return value == 1;
}

const std::size_t storedLines = 11;

} // namespace

std::string OperatingModeName(std::uint32_t code) {
  return NameOf(code, {"NOT_SET", "REAL_TIME_MODE", "BURST_MODE", "FIXED_RATE_MODE"});
}

std::string StartConditionName(std::uint32_t code) {
  return NameOf(code, {"NOT_SET", "DEPTH_START", "TIME_DATE_START", "MECHANICAL_SWITCH_START",
                       "DIGITAL_INPUT_START", "DELAY_START"});
}

std::string StopConditionName(std::uint32_t code) {
  return NameOf(code, {"NOT_SET", "DEPTH_STOP", "TIME_DATE_STOP", "MECHANICAL_SWITCH_STOP",
                       "DIGITAL_INPUT_STOP", "FIXED_SAMPLE_NUMBER_STOP",
                       "MAX_MEMORY_OR_LOW_BATTERY_STOP"});
}

std::vector<std::string> LaserdiffSettings::SettingsToStringVector() const {
  return {"OM=" + std::to_string(operatingMode),
          "ST=" + std::to_string(startCondition),
          "TD=" + startConditionData,
          "SP=" + std::to_string(stopCondition),
          "PD=" + stopConditionData,
          "SI=" + std::to_string(sampleInterval),
          "MA=" + std::to_string(measurementsPerAverage),
          "BI=" + std::to_string(burstInterval),
          "SB=" + std::to_string(samplesPerBurst),
          "SM=" + Flag(storeMode),
          "AS=" + Flag(autoStart),
          "BB=" + Flag(rodAdazeState),
          "XR=" + Flag(transmitData)};
}

void LaserdiffSettings::StringVectorToSettings(const std::vector<std::string> &lines) {
  if (lines.size() < storedLines)
    throw std::invalid_argument("StringVectorToSettings needs " + std::to_string(storedLines) +
                                " settings lines, got " + std::to_string(lines.size()));
  std::vector<std::string> values;
  for (std::size_t i = 0; i < storedLines; ++i)
    values.push_back(ParseCommandString(lines[i], false));
  using TarvoFramework::LexicalCast;
  operatingMode = LexicalCast<std::uint32_t>(values[0]);
  startCondition = LexicalCast<std::uint32_t>(values[1]);
  startConditionData = values[2];
  stopCondition = LexicalCast<std::uint32_t>(values[3]);
  stopConditionData = values[4];
  sampleInterval = LexicalCast<std::int32_t>(values[5]);
  measurementsPerAverage = LexicalCast<std::int32_t>(values[6]);
  burstInterval = LexicalCast<std::int32_t>(values[7]);
  samplesPerBurst = LexicalCast<std::int32_t>(values[8]);
  storeMode = ToFlag(values[9]);
  autoStart = ToFlag(values[10]);
}

std::string LaserdiffSettings::GetValSettingsToString(const std::string &separator) const {
  const std::string items[] = {"OM=" + OperatingModeName(operatingMode),
                               "ST=" + StartConditionName(startCondition),
                               "TD=" + startConditionData,
                               "SP=" + StopConditionName(stopCondition),
                               "PD=" + stopConditionData,
                               "SI=" + std::to_string(sampleInterval),
                               "MA=" + std::to_string(measurementsPerAverage),
                               "BI=" + std::to_string(burstInterval),
                               "SB=" + std::to_string(samplesPerBurst),
                               "AS=" + Flag(autoStart),
                               "SN=" + std::to_string(serialNumber),
                               "DB=" + FullPrecision(batteryVoltage),
                               "FM=" + std::to_string(freeMemory),
                               "SM=" + Flag(storeMode),
                               "SW=" + Flag(switchState),
                               "BB=" + Flag(rodAdazeState),
                               "SC=" + dateTime,
                               "XR=" + Flag(transmitData)};
  std::string text;
  for (const std::string &item : items)
    text += item + separator;
  return text;
}

std::string LaserdiffSettings::SettingToString(std::string &name) const {
  const std::string all = GetValSettingsToString(",");
  if (boost::algorithm::iequals(name, "ALL", std::locale::classic()))
    return all;
  boost::algorithm::to_upper(name, std::locale::classic());
  name += "=";
  // Only at the start of an item: "N=" must not be found inside "SN=".
  const std::string items = "," + all;
  std::size_t start = items.find("," + name);
  const std::size_t end = start == std::string::npos ? start : items.find(',', start + 1);
  if (end == std::string::npos)
    throw std::invalid_argument("invalid setting");
  ++start;
  return items.substr(start, end - start);
}

std::string ParseCommandString(const std::string &token, bool keyFlag) {
  const std::size_t equals = token.empty() ? std::string::npos : token.find('=', 1);
  if (equals == std::string::npos)
    return token;
  return keyFlag ? token.substr(0, equals) : token.substr(equals + 1);
}

bool StringVectorContains(const std::vector<std::string> &list, const std::string &text) {
  for (const std::string &entry : list)
    if (boost::algorithm::iequals(entry, text, std::locale::classic()))
      return true;
  return false;
}

} // namespace Laserdiff
} // namespace Brinewright
