#include "HostlinkLib/controllers/TelemetryFieldList.h"

#include "Tidings/events/IEventBase.h"

#include <boost/make_shared.hpp>
#include <ostream>
#include <stdexcept>

namespace Brinewright::Hostlink {

using Tidings::EPVFormatConfig;
using namespace TarvoFramework::XmlDOM;

namespace TelemetryXml {
const std::string unexpectedChildText = "Unexpected child node found in enumerable";

bool IsNil(const pugi::xml_node &node) {
  const pugi::xml_attribute nil = node.attribute("nil");
  return nil && nil.as_bool();
}
} // namespace TelemetryXml

// TelemetryFieldLibrary

TelemetryFieldLibrary::TelemetryFieldLibrary(TarvoFramework::IObjectBroker &broker)
    : broker(&broker) {}

TelemetryFieldLibrary::TelemetryFieldLibrary(const TelemetryFieldLibrary &other)
    : broker(other.broker), entries(CopyOf(other.entries)) {}

TelemetryFieldLibrary &TelemetryFieldLibrary::operator=(const TelemetryFieldLibrary &other) {
  if (this != &other)
    entries = CopyOf(other.entries);
  return *this;
}

TelemetryFieldLibrary::Entries TelemetryFieldLibrary::CopyOf(const Entries &source) {
  Entries copy;
  for (const auto &[name, format] : source)
    copy.emplace(name, format ? boost::make_shared<EPVFormatConfig>(*format) : FormatPtr());
  return copy;
}

void TelemetryFieldLibrary::Add(const std::string &name, const EPVFormatConfig &format,
                                bool overwrite) {
  if (!overwrite && entries.count(name) != 0)
    throw std::invalid_argument("TelemetryFieldLibrary::Add: key '" + name + "' exists");
  entries[name] = boost::make_shared<EPVFormatConfig>(format);
}

void TelemetryFieldLibrary::Remove(const std::string &name) {
  if (entries.erase(name) == 0)
    throw std::invalid_argument("TelemetryFieldLibrary::Remove no such key '" + name + "'");
}

const EPVFormatConfig &TelemetryFieldLibrary::Lookup(const std::string &name) const {
  const auto found = entries.find(name);
  if (found == entries.end() || !found->second)
    throw std::invalid_argument("TelemetryFieldLibrary::Lookup no such key '" + name + "'");
  return *found->second;
}

bool TelemetryFieldLibrary::ContainsKey(const std::string &name) const {
  const auto found = entries.find(name);
  return found != entries.end() && found->second;
}

bool TelemetryFieldLibrary::operator==(const TelemetryFieldLibrary &other) const {
  if (entries.size() != other.entries.size())
    return false;
  for (auto a = entries.begin(), b = other.entries.begin(); a != entries.end(); ++a, ++b) {
    if (a->first != b->first || !a->second != !b->second)
      return false;
    if (a->second && *a->second != *b->second)
      return false;
  }
  return true;
}

void TelemetryFieldLibrary::Load(pugi::xml_node &node, const XmlNVPBase &) {
  entries.clear();
  const pugi::xml_node lib = GetChildNode("lib", node, true, false);
  TelemetryXml::ForEachElement(
      lib, "Unexpected tag found in TelemetryFieldLibrary map", [this](pugi::xml_node element) {
        std::string name;
        LoadFromNode(GetChildNode("key", element, true, false), XmlNVPBase("key"), name);
        pugi::xml_node value = GetChildNode("value", element, true, false);
        FormatPtr format;
        if (!TelemetryXml::IsNil(value)) {
          format = boost::make_shared<EPVFormatConfig>(*broker, EPVFormatConfig::CA_RAW);
          format->Load(value, XmlNVPBase("value"));
        }
        entries[name] = format; // the later of two entries with one name wins
      });
}

void TelemetryFieldLibrary::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  pugi::xml_node lib = AppendChildNode("lib", node);
  for (const auto &[name, format] : entries) {
    pugi::xml_node element = AppendChildNode(StandardElementTag, lib);
    SaveToNode(AppendChildNode("key", element), XmlNVPBase("key"), name);
    SaveToNode(AppendChildNode("value", element), XmlNVPBase("value"), format);
  }
}

// TelemetryFieldList::ListEntry

int TelemetryFieldList::ListEntry::Compare(const ListEntry &a, const ListEntry &b) {
  if (const int byName = a.libField.compare(b.libField); byName != 0)
    return byName < 0 ? -1 : 1;
  if (!a.eventField || !b.eventField)
    return a.eventField ? 1 : (b.eventField ? -1 : 0);
  const int byEvent = a.eventField->compare(*b.eventField);
  return byEvent < 0 ? -1 : (byEvent > 0 ? 1 : 0);
}

void TelemetryFieldList::ListEntry::Load(pugi::xml_node &node, const XmlNVPBase &) {
  LoadFromNode(node, XmlNVPBase("", "libField"), libField);
  eventField.reset();
  if (!TelemetryXml::IsNil(node) && node.attribute("eventField")) {
    std::string name;
    LoadFromNode(node, XmlNVPBase("", "eventField"), name);
    eventField = name;
  }
}

void TelemetryFieldList::ListEntry::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  SaveToNode(node, XmlNVPBase("", "libField"), libField);
  if (eventField)
    SaveToNode(node, XmlNVPBase("", "eventField"), *eventField);
  else
    AppendAttribute("nil", node).set_value("true");
}

// TelemetryFieldList

void TelemetryFieldList::Insert(ListEntry entry, std::uint32_t index) {
  if (index == appendIndex) {
    entries.push_back(std::move(entry));
    return;
  }
  if (index >= Count())
    throw std::invalid_argument("TelemetryFieldList::Add index out of range");
  entries.insert(entries.begin() + index, std::move(entry));
}

void TelemetryFieldList::Add(const std::string &libField, std::uint32_t index) {
  Insert(ListEntry(libField, std::nullopt), index);
}

void TelemetryFieldList::Add(const std::string &libField, const std::string &eventField,
                             std::uint32_t index) {
  Insert(ListEntry(libField, eventField), index);
}

void TelemetryFieldList::Remove(std::uint32_t index) {
  if (index >= Count())
    throw std::invalid_argument("TelemetryFieldList::Remove index is out of range");
  entries.erase(entries.begin() + index);
}

const TelemetryFieldList::ListEntry &TelemetryFieldList::At(std::uint32_t index,
                                                            const char *operation) const {
  if (index >= Count())
    throw std::invalid_argument(std::string("(TelemetryFieldList::") + operation +
                                ") Index out of range");
  return entries[index];
}

const std::string &TelemetryFieldList::GetLibFieldName(std::uint32_t index) const {
  return At(index, "GetLibFieldName").GetLibField();
}

std::string TelemetryFieldList::GetEventFieldName(std::uint32_t index) const {
  return At(index, "GetEventFieldName").GetEventField().value_or(std::string());
}

int TelemetryFieldList::Compare(const TelemetryFieldList &a, const TelemetryFieldList &b) {
  const std::size_t common = std::min(a.entries.size(), b.entries.size());
  for (std::size_t i = 0; i < common; ++i)
    if (const int order = ListEntry::Compare(a.entries[i], b.entries[i]); order != 0)
      return order;
  if (a.entries.size() == b.entries.size())
    return 0;
  return a.entries.size() < b.entries.size() ? -1 : 1;
}

std::ostream &TelemetryFieldList::Describe(std::ostream &stream) const {
  stream << "fields={";
  for (const ListEntry &entry : entries) {
    stream << " { '" << entry.GetLibField() << "'";
    if (entry.GetEventField())
      stream << "/'" << *entry.GetEventField() << "'";
    stream << " }";
  }
  return stream << " }";
}

std::ostream &operator<<(std::ostream &stream, const TelemetryFieldList &list) {
  return list.Describe(stream);
}

bool TelemetryFieldList::ToBinary(const TelemetryFieldLibrary &library,
                                  const Tidings::IEventBase &event,
                                  TarvoFramework::ByteArray &bytes, bool append) const {
  if (!append)
    bytes.clear();
  try {
    for (const ListEntry &entry : entries) {
      const EPVFormatConfig &format = library.Lookup(entry.GetLibField());
      if (entry.GetEventField()) {
        event.GetProperty(*entry.GetEventField()).ToBinary(bytes, format, true);
      } else {
        if (format.GetContentAlgorithm() != EPVFormatConfig::CA_LITERAL)
          return false;
        format.GetLiteral().ToBinary(bytes, format, true);
      }
    }
  } catch (const std::exception &) {
    return false; // the caller learns only that this event does not fit the list
  }
  return true;
}

void TelemetryFieldList::Load(pugi::xml_node &node, const XmlNVPBase &) {
  entries.clear();
  const pugi::xml_node fields = GetChildNode("fields", node, true, false);
  TelemetryXml::ForEachElement(fields, TelemetryXml::unexpectedChildText,
                               [this](pugi::xml_node element) {
                                 ListEntry entry;
                                 entry.Load(element, XmlNVPBase(StandardElementTag));
                                 entries.push_back(std::move(entry));
                               });
}

void TelemetryFieldList::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  pugi::xml_node fields = AppendChildNode("fields", node);
  for (const ListEntry &entry : entries) {
    pugi::xml_node element = AppendChildNode(StandardElementTag, fields);
    entry.Save(element, XmlNVPBase(StandardElementTag));
  }
}

} // namespace Brinewright::Hostlink
