#pragma once

#include "Tidings/events/EventPropertyValue.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Brinewright {
namespace Tidings {

// How one property value becomes one field of a binary record: its content
// algorithm (the value's own image, the value as an integer of 1, 2 or 4 bytes,
// or a constant literal), byte order, an optional minimum size with a fill byte
// and an optional maximum size. The board link packs telemetry reports with
// these, so the layout must not change.
class EPVFormatConfig : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  // Value 2 (four-byte length) has no text name: it packs, but can be neither
  // printed nor saved.
  enum ContentAlgorithm : std::int32_t {
    CA_LENGTH1 = 0,
    CA_LENGTH2 = 1,
    CA_LITERAL = 3,
    CA_RAW = 4
  };
  enum Endianness : std::int32_t { ENDIAN_DFLT = 0, ENDIAN_BIG = 1, ENDIAN_LITTLE = 2 };

  // Host order, no literal, no padding, no truncation.
  EPVFormatConfig(TarvoFramework::IObjectBroker &broker, ContentAlgorithm contentAlgorithm);
  // Padding and truncation are enabled when their size, read as a signed
  // 32-bit number, is greater than 0; the sizes are stored either way.
  EPVFormatConfig(TarvoFramework::IObjectBroker &broker, ContentAlgorithm contentAlgorithm,
                  std::uint32_t padding, std::uint32_t truncation);
  // A literal format holding a copy of literal.
  EPVFormatConfig(TarvoFramework::IObjectBroker &broker, const EventPropertyValue &literal);
  // Every copy holds its own copy of the literal.
  EPVFormatConfig(const EPVFormatConfig &other);
  // Copies everything but the broker, which the target keeps.
  EPVFormatConfig &operator=(const EPVFormatConfig &other);
  virtual ~EPVFormatConfig() = default;

  ContentAlgorithm GetContentAlgorithm() const { return contentAlgorithm; }
  ContentAlgorithm GetLiteralContentAlgorithm() const { return literalContentAlgorithm; }
  Endianness GetEndianness() const { return endianness; }
  void SetEndianness(Endianness value) { endianness = value; }
  // Setting CA_LITERAL gives the format a new NULL literal. A literal format
  // cannot render its literal as a literal; a plain format keeps CA_RAW.
  void SetContentAlgorithm(ContentAlgorithm algorithm, ContentAlgorithm literalAlgorithm);

  // std::runtime_error when there is no literal.
  EventPropertyValue &GetLiteral();
  const EventPropertyValue &GetLiteral() const;
  // Only in a literal format (std::runtime_error otherwise).
  void SetLiteral(const EventPropertyValue &value);

  bool PaddingEnabled() const { return paddingEnabled; }
  bool TruncationEnabled() const { return truncationEnabled; }
  // Clearing keeps the size and fill byte for when the feature is set again.
  void ClearPadding() { paddingEnabled = false; }
  void ClearTruncation() { truncationEnabled = false; }
  // The getters and the fill-byte setter need the feature enabled.
  std::uint32_t GetFieldPadding() const;
  unsigned char GetFieldPaddingValue() const;
  void SetFieldPadding(std::uint32_t size);
  // The fill byte is value's low 8 bits.
  void SetFieldPadding(std::uint32_t size, unsigned int value);
  void SetFieldPaddingValue(unsigned char value);
  std::uint32_t GetFieldTruncation() const;
  void SetFieldTruncation(std::uint32_t size);

  // A literal format must hold a literal of a value-carrying type and must not
  // render it as a literal; std::runtime_error otherwise.
  void CheckLiteralType() const;
  static Endianness DetectEndianness();

  // Exact, case-sensitive names; std::invalid_argument "No ContentAlgorithm
  // matching ..." or "No Endianness matching ...".
  static std::string ToString(const ContentAlgorithm &algorithm);
  static void FromString(const std::string &text, ContentAlgorithm &algorithm);
  static std::string ToString(const Endianness &value);
  static void FromString(const std::string &text, Endianness &value);

  // All fields but the broker; disabled sizes and the fill byte count too.
  bool operator==(const EPVFormatConfig &other) const;
  bool operator!=(const EPVFormatConfig &other) const { return !(*this == other); }

  // DOM form, onto the format's own element: attributes "content",
  // "literalContent", "endian", "padding", "truncate" and the child "literal".
  // It carries no fill byte. A load that fails changes nothing (all forms).
  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

  // Boost XML archive form (xml_oarchive, xml_iarchive and the settings files'
  // TarvoFramework::SettingsXmlIArchive only); class version 0.
  template <class Archive> void serialize(Archive &archive, const unsigned int version);

  // File form: a boost XML archive with the root element "rootLevel". Loading an
  // empty file first writes a default (CA_RAW) format into it.
  void Save(const std::string &fileName) const;
  void Load(const std::string &fileName);

private:
  friend std::ostream &operator<<(std::ostream &stream, const EPVFormatConfig &format);
  void LoadFields(pugi::xml_node &node);
  template <class Archive> void SerializeFields(Archive &archive);

  TarvoFramework::IObjectBroker &broker;
  ContentAlgorithm contentAlgorithm;
  ContentAlgorithm literalContentAlgorithm = CA_RAW;
  Endianness endianness = ENDIAN_DFLT;
  boost::shared_ptr<EventPropertyValue> literal;
  bool paddingEnabled = false;
  std::uint32_t fieldPadding = 0;
  unsigned char fieldPaddingValue = 0;
  bool truncationEnabled = false;
  std::uint32_t fieldTruncation = 0;
};

// "contentAlgorithm=CA_RAW endianness=ENDIAN_DFLT paddingEnabled=0 ..." on one line.
std::ostream &operator<<(std::ostream &stream, const EPVFormatConfig &format);

} // namespace Tidings
} // namespace Brinewright
