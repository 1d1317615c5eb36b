/*
 * Turns the instrument's text replies into records and prints those records for the log.
 * Configuration and hardware replies are XML: the matching top-level element is found first, then
 * its attributes and direct children are copied into string members by name. Cast headers and
 * samples are plain lines that are split into tokens and read by position. Parsing does not raise
 * on malformed content; what could not be read stays empty or, for a sample's readings, becomes
 * NaN.
 */
#include "CtdprobeRecords.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace Brinewright {
namespace Ctdprobe {

namespace {

// Ignores letter case, so a change of capitals in the instrument's tags does not lose a value.
bool NameIs(const char *name, const char *wanted) {
  return boost::algorithm::iequals(name, wanted);
}

// The first top-level element of the reply with the name in any letter case,
// or an empty node. A reply that is not well-formed gives what the parser
// built before the fault.
pugi::xml_node FindTopElement(pugi::xml_document &document, const std::string &reply,
                              const char *name) {
  // The parser copies the reply, but the returned node points into the document, so the caller
  // must keep the document alive while using the node.
  document.load_buffer(reply.data(), reply.size());
  for (pugi::xml_node node : document.children())
    if (node.type() == pugi::node_element && NameIs(node.name(), name))
      return node;
  // An empty node has no attributes or children, so the callers' loops simply do nothing and their
  // fields keep their defaults.
  return pugi::xml_node();
}

// Runs of separators count as one, so "12.5, 3.1" split at blanks and commas gives two tokens, not
// three. A separator at the very start would still give an empty first token, which is why callers
// trim the text first.
std::vector<std::string> Split(const std::string &text, const char *separators) {
  std::vector<std::string> tokens;
  boost::algorithm::split(tokens, text, boost::algorithm::is_any_of(separators),
                          boost::algorithm::token_compress_on);
  return tokens;
}

void ReadSensors(const pugi::xml_node &group, std::vector<CtdprobeHardwareID> &sensors) {
  for (pugi::xml_node sensor : group.children()) {
    if (sensor.type() != pugi::node_element || !NameIs(sensor.name(), "Sensor"))
      continue;
    // Appended before its parts are read, so a sensor lacking an id, type or serial number still
    // gets an entry with those fields empty.
    sensors.emplace_back();
    CtdprobeHardwareID &entry = sensors.back();
    for (pugi::xml_attribute attribute : sensor.attributes())
      if (NameIs(attribute.name(), "id"))
        entry.id = attribute.value();
    for (pugi::xml_node child : sensor.children()) {
      if (child.type() != pugi::node_element)
        continue;
      if (NameIs(child.name(), "type"))
        entry.deviceType = child.child_value();
      else if (NameIs(child.name(), "SerialNumber"))
        entry.serialNumber = child.child_value();
    }
  }
}

void AddSensorGroup(std::ostringstream &out, const char *name,
                    const std::vector<CtdprobeHardwareID> &sensors) {
  // An empty group prints as " internalSensors={ }"; each sensor adds its own braces inside.
  out << " " << name << "={";
  for (const CtdprobeHardwareID &sensor : sensors)
    out << "{ " << sensor.ToString() << " }";
  out << " }";
}

} // namespace

void add(std::ostringstream &out, const std::string &key, const std::string &value) {
  // Puts a blank before every pair but the first, by checking whether anything has been written
  // yet. Text is quoted and escaped, so control characters in a raw reply do not break up the log
  // line.
  if (out.tellp() != std::streampos(0))
    out << ' ';
  out << key << "='" << TarvoFramework::EscapeStr(value) << "'";
}

// Numbers need no quotes or escaping: castNumber=3.
void add(std::ostringstream &out, const std::string &key, std::uint32_t value) {
  if (out.tellp() != std::streampos(0))
    out << ' ';
  out << key << "=" << value;
}

// Gives both forms of one token: the number as result and the original in text. With tokens "12.5"
// and "abc", index 0 gives 12.5, index 1 gives NaN but keeps "abc", and index 3 gives NaN with an
// empty text, so a missing value can be told from an unreadable one.
float DoConvert(const std::vector<std::string> &tokens, std::string &text, std::size_t index) {
  if (index >= tokens.size()) {
    text.clear();
    return std::numeric_limits<float>::quiet_NaN();
  }
  text = tokens[index];
  try {
    // The whole token must be a number; "12.5x" fails instead of giving 12.5.
    return boost::lexical_cast<float>(text);
  } catch (const boost::bad_lexical_cast &) {
    return std::numeric_limits<float>::quiet_NaN();
  }
}

// Keeps the raw reply in line whatever the parsing yields. Values stay text just as the instrument
// sent them, without conversion or range check.
CtdprobeConfigData::CtdprobeConfigData(const std::string &reply) : line(reply) {
  pugi::xml_document document;
  const pugi::xml_node element = FindTopElement(document, reply, "ConfigurationData");
  for (pugi::xml_attribute attribute : element.attributes()) {
    if (NameIs(attribute.name(), "DeviceType"))
      deviceType = attribute.value();
    else if (NameIs(attribute.name(), "SerialNumber"))
      serialNumber = attribute.value();
  }
  struct Item {
    const char *name;
    std::string CtdprobeConfigData::*member;
  };
  // Maps element names to members, so a further setting needs only a row here, besides its member
  // and its line in ToString.
  static const Item items[] = {{"SampleDataFormat", &CtdprobeConfigData::outputFormat},
                               {"RS232ForceOn", &CtdprobeConfigData::rs232ForceOn},
                               {"TxRealTime", &CtdprobeConfigData::txRealTime},
                               {"SampleInterval", &CtdprobeConfigData::sampleInterval},
                               {"SampleMode", &CtdprobeConfigData::sampleMode},
                               {"AutoRun", &CtdprobeConfigData::autoRun},
                               {"Dorvane", &CtdprobeConfigData::dorvane},
                               {"MinCondFreq", &CtdprobeConfigData::minCondFreq},
                               {"CustomPumpMode", &CtdprobeConfigData::customPumpMode}};
  // Looks at direct children only. If a name occurs twice, the later element wins.
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element)
      continue;
    for (const Item &item : items)
      if (NameIs(child.name(), item.name))
        this->*item.member = child.child_value();
  }
}

std::string CtdprobeConfigData::ToString() const {
  std::ostringstream out;
  add(out, "line", line);
  add(out, "deviceType", deviceType);
  add(out, "serialNumber", serialNumber);
  add(out, "outputFormat", outputFormat);
  add(out, "rs232ForceOn", rs232ForceOn);
  add(out, "txRealTime", txRealTime);
  add(out, "sampleInterval", sampleInterval);
  add(out, "sampleMode", sampleMode);
  add(out, "autoRun", autoRun);
  add(out, "dorvane", dorvane);
  add(out, "minCondFreq", minCondFreq);
  add(out, "customPumpMode", customPumpMode);
  return out.str();
}

std::string CtdprobeHardwareID::ToString() const {
  std::ostringstream out;
  add(out, "id", id);
  add(out, "deviceType", deviceType);
  add(out, "serialNumber", serialNumber);
  return out.str();
}

// Works like the configuration record, but the element's own attributes describe the main sensor,
// and boards and sensors go into lists in document order.
CtdprobeHardwareData::CtdprobeHardwareData(const std::string &reply) : line(reply) {
  pugi::xml_document document;
  const pugi::xml_node element = FindTopElement(document, reply, "HardwareData");
  for (pugi::xml_attribute attribute : element.attributes()) {
    if (NameIs(attribute.name(), "DeviceType"))
      mainSensor.deviceType = attribute.value();
    else if (NameIs(attribute.name(), "SerialNumber"))
      mainSensor.serialNumber = attribute.value();
  }
  struct Item {
    const char *name;
    std::string CtdprobeHardwareData::*member;
  };
  static const Item items[] = {{"Manufacturer", &CtdprobeHardwareData::manufacturer},
                               {"FirmwareVersion", &CtdprobeHardwareData::firmwareVersion},
                               {"FirmwareDate", &CtdprobeHardwareData::firmwareDate},
                               {"CommandSetVersion", &CtdprobeHardwareData::commandSetVersion},
                               {"MfgDate", &CtdprobeHardwareData::mfgDate}};
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element)
      continue;
    const char *name = child.name();
    for (const Item &item : items)
      if (NameIs(name, item.name))
        this->*item.member = child.child_value();
    // A board's name and its serial number are separate sibling elements, so their order ties them
    // together: assembly A, serial 1, assembly B gives A with 1 and B without a serial.
    if (NameIs(name, "PCBAssembly")) {
      pcbAssemblies.emplace_back();
      pcbAssemblies.back().id = child.child_value();
    } else if (NameIs(name, "PCBSerialNum")) {
      // A serial number ahead of the first assembly has no board to belong to and is dropped.
      if (!pcbAssemblies.empty())
        pcbAssemblies.back().serialNumber = child.child_value();
    } else if (NameIs(name, "InternalSensors")) {
      ReadSensors(child, internalSensors);
    } else if (NameIs(name, "ExternalSensors")) {
      ReadSensors(child, externalSensors);
    }
  }
}

std::string CtdprobeHardwareData::ToString() const {
  std::ostringstream out;
  add(out, "line", line);
  add(out, "manufacturer", manufacturer);
  add(out, "firmwareVersion", firmwareVersion);
  add(out, "firmwareDate", firmwareDate);
  add(out, "commandSetVersion", commandSetVersion);
  add(out, "mfgDate", mfgDate);
  out << " mainSensor={ " << mainSensor.ToString() << " }";
  AddSensorGroup(out, "internalSensors", internalSensors);
  AddSensorGroup(out, "externalSensors", externalSensors);
  return out.str();
}

// Expects "cast 3 DAY MONTH YEAR TIME samples 1 to 50, int = 10, stop = REASON". Commas and equals
// signs count as separators, so token 1 is the cast number 3, tokens 2 to 5 the time, 7 and 9 the
// sample range 1 to 50, and 11 the interval 10.
CtdprobeHeader::CtdprobeHeader(const std::string &text) : line(text) {
  const std::vector<std::string> tokens = Split(boost::algorithm::trim_copy(text), " \t\r\n,=");
  // The size check comes first because the fixed words and the numbers are read by index up to 11.
  // A line of another form keeps only its raw text.
  if (tokens.size() < 12 || tokens[0] != "cast" || tokens[6] != "samples" || tokens[8] != "to" ||
      tokens[10] != "int")
    return;
  try {
    castNumber = boost::lexical_cast<std::uint32_t>(tokens[1]);
    firstSample = boost::lexical_cast<std::uint32_t>(tokens[7]);
    lastSample = boost::lexical_cast<std::uint32_t>(tokens[9]);
    interval = boost::lexical_cast<std::uint32_t>(tokens[11]);
    timeStr = tokens[2] + " " + tokens[3] + " " + tokens[4] + " " + tokens[5];
    static const std::string stopMark = ", stop = ";
    // Searched in the original text, because splitting has lost the blanks and punctuation within
    // the reason. The part is optional; without it the rest of the header still counts.
    const std::size_t stop = text.find(stopMark);
    if (stop != std::string::npos)
      stopState = text.substr(stop + stopMark.size());
  } catch (const std::exception &) {
    *this = CtdprobeHeader();
  }
}

std::string CtdprobeHeader::ToString() const {
  std::ostringstream out;
  add(out, "line", line);
  add(out, "castNumber", castNumber);
  add(out, "timeStr", timeStr);
  add(out, "firstSample", firstSample);
  add(out, "lastSample", lastSample);
  add(out, "interval", interval);
  add(out, "stopState", stopState);
  return out.str();
}

// NaN marks a reading as absent, since 0 can be a real measurement.
CtdprobeSample::CtdprobeSample()
    : pressure(std::numeric_limits<float>::quiet_NaN()),
      tempC(std::numeric_limits<float>::quiet_NaN()),
      condSm(std::numeric_limits<float>::quiet_NaN()),
      disOxyHz(std::numeric_limits<float>::quiet_NaN()) {
  GetTimestamp();
}

// The delegated constructor runs first, so the timestamp is the moment this object was built and
// is not taken from the text.
CtdprobeSample::CtdprobeSample(const std::string &text) : CtdprobeSample() {
  line = text;
  const std::vector<std::string> tokens = Split(boost::algorithm::trim_copy(text), " ,\t");
  // The order is that of the instrument's output. For "10.5, 4.2, 3.3" the fourth token is
  // missing, so disOxyHz becomes NaN and its text empty.
  pressure = DoConvert(tokens, pressureStr, 0);
  tempC = DoConvert(tokens, tempCStr, 1);
  condSm = DoConvert(tokens, condSmStr, 2);
  disOxyHz = DoConvert(tokens, disOxyHzStr, 3);
}

// NaN compares unequal even to itself, so a plain comparison with the marker value would not work.
bool CtdprobeSample::HaveReading(float value) {
  return !std::isnan(value);
}

void CtdprobeSample::GetTimestamp() {
  // If the precise clock fails, whole seconds are used, so the timestamp is still set.
  if (gettimeofday(&timestamp, nullptr) != 0) {
    timestamp.tv_sec = std::time(nullptr);
    timestamp.tv_usec = 0;
  }
}

std::string CtdprobeSample::ToString() const {
  const time_t seconds = timestamp.tv_sec;
  std::tm local{};
  // The variant with a caller's buffer, because localtime shares one static result between
  // threads.
  localtime_r(&seconds, &local);
  char when[64];
  // The tm structure counts years from 1900 and months from 0, hence the two additions.
  // Microseconds are padded to six digits, so 4200 prints as .004200.
  std::snprintf(when, sizeof when, "%04d/%02d/%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(timestamp.tv_usec));
  std::ostringstream out;
  // Numbers print with the stream's default six significant digits, so a pressure of 1234.567
  // appears as 1234.57; the escaped line keeps the full text.
  out << when << " lat=" << lat << " lon=" << lon << " line='" << TarvoFramework::EscapeStr(line)
      << "' pressure=" << pressure << " tempC=" << tempC << " condSm=" << condSm
      << " disOxyHz=" << disOxyHz;
  return out.str();
}

} // namespace Ctdprobe
} // namespace Brinewright
