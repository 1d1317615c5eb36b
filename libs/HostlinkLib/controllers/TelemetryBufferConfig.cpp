#include "HostlinkLib/controllers/TelemetryBuffer.h"

#include "Tidings/registry/RegistrarClient.h"

#include <boost/make_shared.hpp>

#include <ostream>

namespace Brinewright::Hostlink {

using Tidings::EPVFormatConfig;
using namespace TarvoFramework::XmlDOM;

namespace {

// The default: one example publisher (board 0x20, task 0x99) whose "MySampleEvent" fills
// reports of eight samples for address 2, and three example library fields.
TelemetryFieldLibrary DefaultFieldLibrary(TarvoFramework::IObjectBroker &broker) {
  TelemetryFieldLibrary library(broker);
  library.Add("FieldName1", EPVFormatConfig(broker, EPVFormatConfig::CA_RAW), true);
  library.Add("FieldName2", EPVFormatConfig(broker, EPVFormatConfig::CA_RAW, 20, 25), true);
  Tidings::EventPropertyValue literal(broker);
  literal.SetString("MyLiteral");
  library.Add("FieldName3", EPVFormatConfig(broker, literal), true);
  return library;
}

TelemetryBuffer::Config::PublisherPtr DefaultPublisher() {
  auto publisher = boost::make_shared<TelemetryPublisher>(TelemetryPublisherKey(0x20, 0x99), 0x7B);
  publisher->SetFormatCodeAndEvent(1, "MySampleEvent");
  TelemetryFieldList reportHeader;
  reportHeader.Add("FieldName1", "Data1", TelemetryFieldList::appendIndex);
  TelemetryFieldList sampleHeader;
  sampleHeader.Add("FieldName2", "Data2", TelemetryFieldList::appendIndex);
  sampleHeader.Add("FieldName3", TelemetryFieldList::appendIndex);
  publisher->SetReportParameters(
      1, TelemetryReportParameters(8, TelemetryReportParameters::noRetainLimit, 2, reportHeader,
                                   sampleHeader));
  return publisher;
}

} // namespace

TelemetryBuffer::Config::Config(TarvoFramework::IObjectBroker &broker,
                                Tidings::RegistrarClient &registry)
    : broker(broker), registry(registry), fieldLibrary(DefaultFieldLibrary(broker)) {
  const PublisherPtr publisher = DefaultPublisher();
  SetPublishers({{publisher->GetPublisherKey(), publisher}});
}

TelemetryBuffer::Config::Config(const Config &other)
    : broker(other.broker), registry(other.registry), fieldLibrary(other.fieldLibrary) {
  SetPublishers(other.publishers);
}

TelemetryBuffer::Config &TelemetryBuffer::Config::operator=(const Config &other) {
  if (this != &other)
    DeepCopy(other);
  return *this;
}

void TelemetryBuffer::Config::DeepCopy(const Config &other) {
  SetPublishers(other.publishers);
  fieldLibrary = other.fieldLibrary;
}

void TelemetryBuffer::Config::SetPublishers(const Publishers &table) {
  if (&table == &publishers)
    return;
  Publishers copy;
  for (const auto &[key, publisher] : table)
    copy.emplace(key, publisher ? boost::make_shared<TelemetryPublisher>(*publisher) : nullptr);
  publishers.swap(copy);
}

TelemetryBuffer::Config::PublisherPtr
TelemetryBuffer::Config::FindPublisher(const TelemetryPublisherKey &key) const {
  const auto found = publishers.find(key);
  return found == publishers.end() ? PublisherPtr() : found->second;
}

void TelemetryBuffer::Config::Load(const std::string &fileName) {
  LoadFromFile(fileName, *this, true);
  UpdateBoardID();
}

void TelemetryBuffer::Config::Save(const std::string &fileName) const {
  SaveToFile(fileName, *this);
}

void TelemetryBuffer::Config::Load(pugi::xml_node &node, const XmlNVPBase &) {
  LoadPublishers(GetChildNode("publishers", node, true, false));
  pugi::xml_node library = GetChildNode("fieldLibrary", node, true, false);
  fieldLibrary.Load(library, XmlNVPBase("fieldLibrary"));
  UpdateBoardID();
}

void TelemetryBuffer::Config::LoadPublishers(pugi::xml_node table) {
  publishers.clear();
  TelemetryXml::ForEachElement(
      table, TelemetryXml::unexpectedChildText, [this](pugi::xml_node element) {
        pugi::xml_node first = GetChildNode("first", element, true, false);
        pugi::xml_node second = GetChildNode("second", element, true, false);
        TelemetryPublisherKey key;
        key.Load(first, XmlNVPBase("first"));
        PublisherPtr publisher;
        if (!TelemetryXml::IsNil(second)) {
          publisher = boost::make_shared<TelemetryPublisher>();
          publisher->Load(second, XmlNVPBase("second"));
        }
        publishers[key] = publisher; // the later of two entries with one key wins
      });
}

void TelemetryBuffer::Config::Save(pugi::xml_node &node, const XmlNVPBase &) const {
  pugi::xml_node table = AppendChildNode("publishers", node);
  for (const auto &[key, publisher] : publishers) {
    pugi::xml_node element = AppendChildNode(StandardElementTag, table);
    pugi::xml_node first = AppendChildNode("first", element);
    key.Save(first, XmlNVPBase("first"));
    SaveToNode(AppendChildNode("second", element), XmlNVPBase("second"), publisher);
  }
  pugi::xml_node library = AppendChildNode("fieldLibrary", node);
  fieldLibrary.Save(library, XmlNVPBase("fieldLibrary"));
}

void TelemetryBuffer::Config::UpdateBoardID() {
  unsigned char defaultBoard = 0;
  try {
    defaultBoard = registry.GetDefaultBoardID();
  } catch (...) {
    // Running without a registry is allowed; the publishers stay as the settings file them.
    registry.LogRegistryFailure("Default board ID for the telemetry settings",
                                "using the board IDs of the settings");
    return;
  }
  // A move changes the table, so each one restarts the walk; a moved publisher is never
  // moved again, since its new board is not 255.
  for (bool moved = true; moved;) {
    moved = false;
    for (auto entry = publishers.begin(); entry != publishers.end(); ++entry) {
      const TelemetryPublisherKey &key = entry->first;
      if (!entry->second)
        continue;
      const unsigned char board = registry.TranslateBoardID(key.GetBoardID(), defaultBoard);
      if (board == key.GetBoardID())
        continue;
      const TelemetryPublisherKey newKey(board, key.GetTaskID());
      const PublisherPtr publisher = entry->second;
      publishers.erase(entry);
      publisher->SetPublisherKey(newKey);
      publishers[newKey] = publisher;
      moved = true;
      break;
    }
  }
}

std::ostream &operator<<(std::ostream &stream, const TelemetryBuffer::Config &) {
  return stream << "not implemented";
}

} // namespace Brinewright::Hostlink
