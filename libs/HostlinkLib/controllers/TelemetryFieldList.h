#pragma once

#include "Tidings/TidingsFwd.h"
#include "Tidings/events/EPVFormatConfig.h"

#include "TarvoFramework/TarvoFrameworkFwd.h"
#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Brinewright::Hostlink {

// The named binary field formats that the telemetry field lists refer to.
//
// An entry may hold no format (written nil in the file): it is kept so that the file saves
// back as it was read, and is otherwise treated as absent (Lookup and ContainsKey do not see
// it).
class TelemetryFieldLibrary : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  using FormatPtr = boost::shared_ptr<Tidings::EPVFormatConfig>;
  using Entries = std::map<std::string, FormatPtr>;

  explicit TelemetryFieldLibrary(TarvoFramework::IObjectBroker &broker);
  // Every format is copied; the target keeps its broker.
  TelemetryFieldLibrary(const TelemetryFieldLibrary &other);
  TelemetryFieldLibrary &operator=(const TelemetryFieldLibrary &other);
  virtual ~TelemetryFieldLibrary() = default;

  // Stores a copy; std::invalid_argument when the name exists and overwrite is false.
  void Add(const std::string &name, const Tidings::EPVFormatConfig &format, bool overwrite);
  // std::invalid_argument when absent.
  void Remove(const std::string &name);
  // std::invalid_argument when absent or without format.
  const Tidings::EPVFormatConfig &Lookup(const std::string &name) const;
  bool ContainsKey(const std::string &name) const;
  const Entries &GetEntries() const { return entries; }

  // Same names and, name by name, equal formats (or both without one).
  bool operator==(const TelemetryFieldLibrary &other) const;
  bool operator!=(const TelemetryFieldLibrary &other) const { return !(*this == other); }

  // The content of the library's element: the child "lib" with one "Element" per entry.
  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

  // Boost XML archive form ("count", then an "item" of "first" and "second" per entry in
  // name order); entries without format are left out. A load that fails changes nothing.
  // Archives: xml_oarchive, xml_iarchive and the settings files' SettingsXmlIArchive.
  template <class Archive> void serialize(Archive &archive, const unsigned int version);

private:
  static Entries CopyOf(const Entries &source);

  TarvoFramework::IObjectBroker *broker;
  Entries entries;
};

// Which library fields, in which order, make up a report header or a sample, and where each
// field's value comes from: an event property, or the literal of the field's format.
class TelemetryFieldList : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  // Appends in Add.
  static constexpr std::uint32_t appendIndex = 0xFFFFFFFFu;

  class ListEntry : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
  public:
    ListEntry() = default;
    ListEntry(const std::string &libField, std::optional<std::string> eventField)
        : libField(libField), eventField(std::move(eventField)) {}
    virtual ~ListEntry() = default;

    const std::string &GetLibField() const { return libField; }
    // Absent: the value is the literal of the field's format.
    const std::optional<std::string> &GetEventField() const { return eventField; }

    // By library field, then event field (none before any).
    static int Compare(const ListEntry &a, const ListEntry &b);
    bool operator==(const ListEntry &other) const { return Compare(*this, other) == 0; }
    bool operator<(const ListEntry &other) const { return Compare(*this, other) < 0; }
    bool operator>(const ListEntry &other) const { return Compare(*this, other) > 0; }

    void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
    void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

    // Archive form: "libField", "literal" (no event field), then "eventField" unless literal.
    template <class Archive> void serialize(Archive &archive, const unsigned int version);

  private:
    std::string libField;
    std::optional<std::string> eventField;
  };

  TelemetryFieldList() = default;
  virtual ~TelemetryFieldList() = default;

  std::uint32_t Count() const { return static_cast<std::uint32_t>(entries.size()); }
  // appendIndex appends; an index below Count() inserts in front of that entry; any other
  // index is std::invalid_argument.
  void Add(const std::string &libField, std::uint32_t index);
  void Add(const std::string &libField, const std::string &eventField, std::uint32_t index);
  void Remove(std::uint32_t index);
  const std::string &GetLibFieldName(std::uint32_t index) const;
  // Empty for an entry without event field.
  std::string GetEventFieldName(std::uint32_t index) const;
  const ListEntry &GetEntry(std::uint32_t index) const { return entries.at(index); }
  void Clear() { entries.clear(); }

  // Entry by entry; a list that holds another's entries and more orders after it.
  static int Compare(const TelemetryFieldList &a, const TelemetryFieldList &b);
  bool operator==(const TelemetryFieldList &other) const { return Compare(*this, other) == 0; }
  bool operator<(const TelemetryFieldList &other) const { return Compare(*this, other) < 0; }
  bool operator>(const TelemetryFieldList &other) const { return Compare(*this, other) > 0; }

  // "fields={ { 'lib'/'event' } { 'lib' } }".
  std::ostream &Describe(std::ostream &stream) const;

  // Packs the event's fields in list order; false at the first field that cannot be packed
  // (unknown library field, missing property, no event field on a non-literal format, a value
  // the format refuses), leaving what earlier fields appended.
  bool ToBinary(const TelemetryFieldLibrary &library, const Tidings::IEventBase &event,
                TarvoFramework::ByteArray &bytes, bool append) const;

  // The content of the list's element: the child "fields" with one "Element" per entry.
  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

  // Archive form: the entries as the sequence "fields"; the library's archives.
  template <class Archive> void serialize(Archive &archive, const unsigned int version);

private:
  void Insert(ListEntry entry, std::uint32_t index);
  const ListEntry &At(std::uint32_t index, const char *operation) const;

  std::vector<ListEntry> entries;
};

std::ostream &operator<<(std::ostream &stream, const TelemetryFieldList &list);

namespace TelemetryXml {
// Calls load for every child of a table element; each must be named "Element" in any letter
// case, else std::runtime_error with mismatchText.
template <class Load>
void ForEachElement(pugi::xml_node table, const std::string &mismatchText, Load load) {
  for (pugi::xml_node child : table.children()) {
    if (child.type() != pugi::node_element ||
        !boost::algorithm::iequals(child.name(), TarvoFramework::XmlDOM::StandardElementTag))
      throw std::runtime_error(mismatchText);
    load(child);
  }
}
// The text of the table mismatch that the framework's enumerables use too.
extern const std::string unexpectedChildText;
// Whether the element carries nil="true".
bool IsNil(const pugi::xml_node &node);
} // namespace TelemetryXml

} // namespace Brinewright::Hostlink
