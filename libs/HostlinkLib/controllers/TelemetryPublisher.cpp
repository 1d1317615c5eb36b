#include "HostlinkLib/controllers/TelemetryPublisher.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Brinewright::Hostlink {

using namespace TarvoFramework::XmlDOM;
using TarvoFramework::utos;

namespace {

template <class T> int Order(const T &a, const T &b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Reads the required child's value attribute.
template <class T> void LoadChildValue(pugi::xml_node node, const char *name, T &value) {
  LoadFromNode(GetChildNode(name, node, true, false), XmlNVPBase(name), value);
}

// A table element's entries: first and second of each "Element".
template <class Load> void LoadTable(pugi::xml_node table, Load load) {
  TelemetryXml::ForEachElement(table, TelemetryXml::unexpectedChildText,
                               [&load](pugi::xml_node element) {
                                 load(GetChildNode("first", element, true, false),
                                      GetChildNode("second", element, true, false));
                               });
}

struct TableEntry {
  pugi::xml_node first;
  pugi::xml_node second;
};
TableEntry AppendTableEntry(pugi::xml_node table) {
  pugi::xml_node element = AppendChildNode(StandardElementTag, table);
  return {AppendChildNode("first", element), AppendChildNode("second", element)};
}

} // namespace

// TelemetryPublisherKey

int TelemetryPublisherKey::Compare(const TelemetryPublisherKey &a, const TelemetryPublisherKey &b) {
  if (const int byBoard = Order(a.boardID, b.boardID); byBoard != 0)
    return byBoard;
  return Order(a.taskID, b.taskID);
}

void TelemetryPublisherKey::Load(pugi::xml_node &node, const XmlNVPBase &) {
  LoadFromNode(node, XmlNVPBase("", "boardID"), boardID);
  LoadFromNode(node, XmlNVPBase("", "taskID"), taskID);
}

void TelemetryPublisherKey::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  SaveToNode(node, XmlNVPBase("", "boardID", XmlNVPBase::hexOption), boardID);
  SaveToNode(node, XmlNVPBase("", "taskID", XmlNVPBase::hexOption), taskID);
}

std::ostream &operator<<(std::ostream &stream, const TelemetryPublisherKey &key) {
  return stream << "0x" << TarvoFramework::HexText(key.GetBoardAddress(), 4);
}

// TelemetryReportParameters

int TelemetryReportParameters::Compare(const TelemetryReportParameters &a,
                                       const TelemetryReportParameters &b) {
  if (const int order = Order(a.maxSamples, b.maxSamples); order != 0)
    return order;
  if (const int order = Order(a.maxRetainTime, b.maxRetainTime); order != 0)
    return order;
  if (const int order = Order(a.targetAddress, b.targetAddress); order != 0)
    return order;
  if (const int order = TelemetryFieldList::Compare(a.reportHeaderFormat, b.reportHeaderFormat))
    return order;
  return TelemetryFieldList::Compare(a.sampleHeaderFormat, b.sampleHeaderFormat);
}

void TelemetryReportParameters::Load(pugi::xml_node &node, const XmlNVPBase &) {
  LoadFromNode(node, XmlNVPBase("", "maxSamples"), maxSamples);
  maxRetainTime = noRetainLimit;
  if (node.attribute("maxRetainTime")) {
    std::int32_t seconds = 0;
    LoadFromNode(node, XmlNVPBase("", "maxRetainTime"), seconds);
    if (seconds < noRetainLimit)
      throw std::runtime_error("TelemetryReportParameters maxRetainTime cannot be less than -1");
    maxRetainTime = seconds;
  }
  targetAddress = 0;
  if (node.attribute("targetAddress"))
    LoadFromNode(node, XmlNVPBase("", "targetAddress"), targetAddress);
  pugi::xml_node report = GetChildNode("reportHeaderFormat", node, true, false);
  reportHeaderFormat.Load(report, XmlNVPBase("reportHeaderFormat"));
  pugi::xml_node sample = GetChildNode("sampleHeaderFormat", node, true, false);
  sampleHeaderFormat.Load(sample, XmlNVPBase("sampleHeaderFormat"));
}

void TelemetryReportParameters::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  SaveToNode(node, XmlNVPBase("", "maxSamples"), maxSamples);
  if (maxRetainTime != noRetainLimit)
    SaveToNode(node, XmlNVPBase("", "maxRetainTime"), maxRetainTime);
  SaveToNode(node, XmlNVPBase("", "targetAddress", XmlNVPBase::hexOption), targetAddress);
  pugi::xml_node report = AppendChildNode("reportHeaderFormat", node);
  reportHeaderFormat.Save(report, XmlNVPBase("reportHeaderFormat"));
  pugi::xml_node sample = AppendChildNode("sampleHeaderFormat", node);
  sampleHeaderFormat.Save(sample, XmlNVPBase("sampleHeaderFormat"));
}

std::ostream &operator<<(std::ostream &stream, const TelemetryReportParameters &parameters) {
  return stream << "maxSamples=" << parameters.GetMaxSamples()
                << " maxRetainTime=" << parameters.GetMaxRetainTime() << " targetAddress=0x"
                << TarvoFramework::HexText(parameters.GetTargetAddress(), 4)
                << " reportHeaderFormat={ " << parameters.GetReportHeaderFormat() << " }"
                << " sampleHeaderFormat={ " << parameters.GetSampleHeaderFormat() << " }";
}

// TelemetryPublisher

void TelemetryPublisher::SetFormatCodeAndEvent(std::uint8_t code, const std::string &eventName) {
  if (code > maxFormatCode)
    throw std::invalid_argument("Format code must range from 0..15");
  eventNameToFormatCode[eventName] = code;
}

std::uint8_t TelemetryPublisher::GetFormatCodeForEvent(const std::string &eventName) const {
  const auto found = eventNameToFormatCode.find(eventName);
  if (found != eventNameToFormatCode.end())
    return found->second;
  std::ostringstream text;
  text << "(TelemetryPublisher::GetFormatCodeForEvent) Publisher " << key
       << " does not publish events from name '" << eventName << "'";
  throw std::invalid_argument(text.str());
}

bool TelemetryPublisher::HaveFormatCodeForEvent(const std::string &eventName) const {
  return eventNameToFormatCode.count(eventName) != 0;
}

void TelemetryPublisher::SetReportParameters(std::uint8_t code,
                                             const TelemetryReportParameters &parameters) {
  reportParams[code] = boost::make_shared<TelemetryReportParameters>(parameters);
}

const TelemetryPublisher::ParametersPtr *
TelemetryPublisher::FindParameters(std::uint8_t code) const {
  const auto found = reportParams.find(code);
  return found != reportParams.end() && found->second ? &found->second : nullptr;
}

const TelemetryReportParameters &TelemetryPublisher::GetReportParameters(std::uint8_t code) const {
  if (const ParametersPtr *parameters = FindParameters(code))
    return **parameters;
  throw std::invalid_argument("(TelemetryPublisher::GetReportParameters) Format code " +
                              std::to_string(code) + " was not found");
}

TelemetryReportParameters &TelemetryPublisher::GetReportParameters(std::uint8_t code) {
  return const_cast<TelemetryReportParameters &>(std::as_const(*this).GetReportParameters(code));
}

bool TelemetryPublisher::HaveReportParameters(std::uint8_t code) const {
  return FindParameters(code) != nullptr;
}

void TelemetryPublisher::GetFormatCodes(std::list<std::uint8_t> &codes) const {
  codes.clear();
  for (const auto &[code, parameters] : reportParams)
    if (parameters)
      codes.push_back(code);
}

int TelemetryPublisher::Compare(const TelemetryPublisher &a, const TelemetryPublisher &b) {
  if (const int order = TelemetryPublisherKey::Compare(a.key, b.key); order != 0)
    return order;
  if (const int order = Order(a.payloadType, b.payloadType); order != 0)
    return order;
  if (const int order = Order(a.eventNameToFormatCode, b.eventNameToFormatCode); order != 0)
    return order;
  auto x = a.reportParams.begin();
  auto y = b.reportParams.begin();
  for (; x != a.reportParams.end() && y != b.reportParams.end(); ++x, ++y) {
    if (const int order = Order(x->first, y->first); order != 0)
      return order;
    if (!x->second || !y->second) {
      if (!x->second != !y->second)
        return x->second ? 1 : -1; // an entry without parameters first
      continue;
    }
    if (const int order = TelemetryReportParameters::Compare(*x->second, *y->second); order != 0)
      return order;
  }
  return Order(a.reportParams.size(), b.reportParams.size());
}

std::ostream &TelemetryPublisher::Describe(std::ostream &stream) const {
  stream << "key={ " << key << " }"
         << " payloadType=0x" << TarvoFramework::HexText(payloadType, 8)
         << " eventNameToFormatCode={";
  for (const auto &[name, code] : eventNameToFormatCode)
    stream << "  { eventName='" << name << "', formatCode=0x" << TarvoFramework::HexText(code, 2)
           << " }";
  stream << " } reportParams={";
  for (const auto &[code, parameters] : reportParams) {
    stream << "  { formatCode=0x" << TarvoFramework::HexText(code, 2) << ", { ";
    if (parameters)
      stream << *parameters;
    else
      stream << "nil";
    stream << " } }";
  }
  stream << " }" << std::endl;
  return stream;
}

std::ostream &operator<<(std::ostream &stream, const TelemetryPublisher &publisher) {
  return publisher.Describe(stream);
}

void TelemetryPublisher::Load(pugi::xml_node &node, const XmlNVPBase &) {
  pugi::xml_node keyNode = GetChildNode("key", node, true, false);
  key.Load(keyNode, XmlNVPBase("key"));
  LoadChildValue(node, "payloadType", payloadType);

  eventNameToFormatCode.clear();
  LoadTable(GetChildNode("eventNameToFormatCode", node, true, false),
            [this](pugi::xml_node first, pugi::xml_node second) {
              std::string name;
              std::uint8_t code = 0;
              LoadFromNode(first, XmlNVPBase("first"), name);
              LoadFromNode(second, XmlNVPBase("second"), code);
              eventNameToFormatCode[name] = code; // the later of two entries wins
            });

  reportParams.clear();
  LoadTable(GetChildNode("reportParams", node, true, false),
            [this](pugi::xml_node first, pugi::xml_node second) {
              std::uint8_t code = 0;
              LoadFromNode(first, XmlNVPBase("first"), code);
              ParametersPtr parameters;
              if (!TelemetryXml::IsNil(second)) {
                parameters = boost::make_shared<TelemetryReportParameters>();
                parameters->Load(second, XmlNVPBase("second"));
              }
              reportParams[code] = parameters;
            });
}

void TelemetryPublisher::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  pugi::xml_node keyNode = AppendChildNode("key", node);
  key.Save(keyNode, XmlNVPBase("key"));
  SaveToNode(AppendChildNode("payloadType", node),
             XmlNVPBase("payloadType", XmlNVPBase::defaultAttributeName, XmlNVPBase::hexOption),
             payloadType);

  pugi::xml_node codes = AppendChildNode("eventNameToFormatCode", node);
  for (const auto &[name, code] : eventNameToFormatCode) {
    const TableEntry entry = AppendTableEntry(codes);
    SaveToNode(entry.first, XmlNVPBase("first"), name);
    SaveToNode(entry.second, XmlNVPBase("second"), code);
  }

  pugi::xml_node table = AppendChildNode("reportParams", node);
  for (const auto &[code, parameters] : reportParams) {
    TableEntry entry = AppendTableEntry(table);
    SaveToNode(entry.first, XmlNVPBase("first"), code);
    SaveToNode(entry.second, XmlNVPBase("second"), parameters);
  }
}

} // namespace Brinewright::Hostlink
