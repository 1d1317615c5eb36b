#include "Tidings/events/EPVFormatConfig.h"

#include "Tidings/events/RunTimeTypeName.h"

#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/settings/SettingsXmlArchive.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace Brinewright {
namespace Tidings {

namespace XmlDOM = TarvoFramework::XmlDOM;
using boost::serialization::make_nvp;

namespace {

const struct {
  EPVFormatConfig::ContentAlgorithm algorithm;
  const char *name;
} contentAlgorithmNames[] = {
    {EPVFormatConfig::CA_LENGTH1, "CA_LENGTH1"},
    {EPVFormatConfig::CA_LENGTH2, "CA_LENGTH2"},
    {EPVFormatConfig::CA_LITERAL, "CA_LITERAL"},
    {EPVFormatConfig::CA_RAW, "CA_RAW"},
};

const struct {
  EPVFormatConfig::Endianness endianness;
  const char *name;
} endiannessNames[] = {
    {EPVFormatConfig::ENDIAN_DFLT, "ENDIAN_DFLT"},
    {EPVFormatConfig::ENDIAN_BIG, "ENDIAN_BIG"},
    {EPVFormatConfig::ENDIAN_LITTLE, "ENDIAN_LITTLE"},
};

// The 20 storage types that carry a value.
bool CarriesValue(EventPropertyValue::StorageType type) {
  return (type >= EventPropertyValue::UINT8 && type <= EventPropertyValue::BOOLEAN) ||
         (type >= EventPropertyValue::UINT8_VECTOR && type <= EventPropertyValue::BOOLEAN_VECTOR);
}

void SetAttribute(pugi::xml_node node, const std::string &name, const std::string &text) {
  XmlDOM::SaveToNode(node, XmlDOM::XmlNVPBase(name, name), text);
}

// The attribute's text, or null when the element has no such attribute.
const char *OptionalAttribute(pugi::xml_node node, const char *name) {
  const pugi::xml_attribute attribute = XmlDOM::GetAttribute(name, node, false, false);
  return attribute ? attribute.value() : nullptr;
}

std::uint32_t ParseSize(const char *text) {
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

const char *const paddingDisabled = "This EPVFormatConfig is not configured for field padding";

} // namespace

EPVFormatConfig::EPVFormatConfig(TarvoFramework::IObjectBroker &broker,
                                 ContentAlgorithm contentAlgorithm)
    : broker(broker), contentAlgorithm(contentAlgorithm) {}

EPVFormatConfig::EPVFormatConfig(TarvoFramework::IObjectBroker &broker,
                                 ContentAlgorithm contentAlgorithm, std::uint32_t padding,
                                 std::uint32_t truncation)
    : broker(broker), contentAlgorithm(contentAlgorithm),
      paddingEnabled(static_cast<std::int32_t>(padding) > 0), fieldPadding(padding),
      truncationEnabled(static_cast<std::int32_t>(truncation) > 0), fieldTruncation(truncation) {}

EPVFormatConfig::EPVFormatConfig(TarvoFramework::IObjectBroker &broker,
                                 const EventPropertyValue &literal)
    : broker(broker), contentAlgorithm(CA_LITERAL),
      literal(boost::make_shared<EventPropertyValue>(literal)) {}

EPVFormatConfig::EPVFormatConfig(const EPVFormatConfig &other)
    : IXmlDOMPersistent(other), broker(other.broker), contentAlgorithm(other.contentAlgorithm),
      literalContentAlgorithm(other.literalContentAlgorithm), endianness(other.endianness),
      literal(other.literal ? boost::make_shared<EventPropertyValue>(*other.literal) : nullptr),
      paddingEnabled(other.paddingEnabled), fieldPadding(other.fieldPadding),
      fieldPaddingValue(other.fieldPaddingValue), truncationEnabled(other.truncationEnabled),
      fieldTruncation(other.fieldTruncation) {}

EPVFormatConfig &EPVFormatConfig::operator=(const EPVFormatConfig &other) {
  if (&other == this)
    return *this;
  boost::shared_ptr<EventPropertyValue> copy;
  if (other.literal) {
    copy = boost::make_shared<EventPropertyValue>(broker);
    *copy = *other.literal;
  }
  contentAlgorithm = other.contentAlgorithm;
  literalContentAlgorithm = other.literalContentAlgorithm;
  endianness = other.endianness;
  literal = copy;
  paddingEnabled = other.paddingEnabled;
  fieldPadding = other.fieldPadding;
  fieldPaddingValue = other.fieldPaddingValue;
  truncationEnabled = other.truncationEnabled;
  fieldTruncation = other.fieldTruncation;
  return *this;
}

// The pair is judged by the content algorithm being set, so that the format
// that results is always well formed.
void EPVFormatConfig::SetContentAlgorithm(ContentAlgorithm algorithm,
                                          ContentAlgorithm literalAlgorithm) {
  if (algorithm == contentAlgorithm && literalAlgorithm == literalContentAlgorithm)
    return;
  if (algorithm == CA_LITERAL && literalAlgorithm == CA_LITERAL)
    throw std::runtime_error("Cannot set the literal content type to 'literal'");
  if (algorithm != CA_LITERAL && literalAlgorithm != CA_RAW)
    throw std::runtime_error("Cannot set a non-default literal content value for non-literals");
  contentAlgorithm = algorithm;
  literalContentAlgorithm = literalAlgorithm;
  if (algorithm == CA_LITERAL)
    literal = boost::make_shared<EventPropertyValue>(broker);
}

EventPropertyValue &EPVFormatConfig::GetLiteral() {
  if (!literal)
    throw std::runtime_error("This EPVFormatConfig has no literal");
  return *literal;
}

const EventPropertyValue &EPVFormatConfig::GetLiteral() const {
  if (!literal)
    throw std::runtime_error("This EPVFormatConfig has no literal");
  return *literal;
}

void EPVFormatConfig::SetLiteral(const EventPropertyValue &value) {
  if (contentAlgorithm != CA_LITERAL)
    throw std::runtime_error("This EPVFormatConfig is not configured for literals");
  if (!literal)
    literal = boost::make_shared<EventPropertyValue>(broker);
  *literal = value;
}

std::uint32_t EPVFormatConfig::GetFieldPadding() const {
  if (!paddingEnabled)
    throw std::runtime_error(std::string("(GetFieldPadding) ") + paddingDisabled);
  return fieldPadding;
}

unsigned char EPVFormatConfig::GetFieldPaddingValue() const {
  if (!paddingEnabled)
    throw std::runtime_error(std::string("(GetFieldPaddingValue) ") + paddingDisabled);
  return fieldPaddingValue;
}

void EPVFormatConfig::SetFieldPadding(std::uint32_t size) {
  paddingEnabled = true;
  fieldPadding = size;
}

void EPVFormatConfig::SetFieldPadding(std::uint32_t size, unsigned int value) {
  SetFieldPadding(size);
  fieldPaddingValue = static_cast<unsigned char>(value & 0xFF);
}

void EPVFormatConfig::SetFieldPaddingValue(unsigned char value) {
  if (!paddingEnabled)
    throw std::runtime_error(std::string("(SetFieldPaddingValue) ") + paddingDisabled);
  fieldPaddingValue = value;
}

std::uint32_t EPVFormatConfig::GetFieldTruncation() const {
  if (!truncationEnabled)
    throw std::runtime_error(
        "(GetFieldTruncation) This EPVFormatConfig is not configured for field truncation");
  return fieldTruncation;
}

void EPVFormatConfig::SetFieldTruncation(std::uint32_t size) {
  truncationEnabled = true;
  fieldTruncation = size;
}

void EPVFormatConfig::CheckLiteralType() const {
  if (literalContentAlgorithm == CA_LITERAL)
    throw std::runtime_error("Contained literal type cannot also be literal");
  if (contentAlgorithm != CA_LITERAL)
    return;
  if (!literal)
    throw std::runtime_error("No literal present for literal type");
  const EventPropertyValue::StorageType type = literal->GetStorageType();
  if (!CarriesValue(type))
    throw std::runtime_error("EPVFormatConfig does not support literal type " +
                             EventPropertyValue::DescribeStorageType(type));
}

EPVFormatConfig::Endianness EPVFormatConfig::DetectEndianness() {
  const std::uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1 ? ENDIAN_LITTLE : ENDIAN_BIG;
}

// ---- Text forms -------------------------------------------------------------

std::string EPVFormatConfig::ToString(const ContentAlgorithm &algorithm) {
  for (const auto &entry : contentAlgorithmNames)
    if (entry.algorithm == algorithm)
      return entry.name;
  throw std::invalid_argument("No ContentAlgorithm matching " +
                              std::to_string(static_cast<std::int32_t>(algorithm)));
}

void EPVFormatConfig::FromString(const std::string &text, ContentAlgorithm &algorithm) {
  for (const auto &entry : contentAlgorithmNames)
    if (text == entry.name) {
      algorithm = entry.algorithm;
      return;
    }
  throw std::invalid_argument("No ContentAlgorithm matching '" + text + "'");
}

std::string EPVFormatConfig::ToString(const Endianness &value) {
  for (const auto &entry : endiannessNames)
    if (entry.endianness == value)
      return entry.name;
  throw std::invalid_argument("No Endianness matching " +
                              std::to_string(static_cast<std::int32_t>(value)));
}

void EPVFormatConfig::FromString(const std::string &text, Endianness &value) {
  for (const auto &entry : endiannessNames)
    if (text == entry.name) {
      value = entry.endianness;
      return;
    }
  throw std::invalid_argument("No Endianness matching '" + text + "'");
}

bool EPVFormatConfig::operator==(const EPVFormatConfig &other) const {
  if (contentAlgorithm != other.contentAlgorithm ||
      literalContentAlgorithm != other.literalContentAlgorithm || endianness != other.endianness)
    return false;
  if (static_cast<bool>(literal) != static_cast<bool>(other.literal))
    return false;
  if (literal && !(*literal == *other.literal))
    return false;
  return paddingEnabled == other.paddingEnabled && fieldPadding == other.fieldPadding &&
         fieldPaddingValue == other.fieldPaddingValue &&
         truncationEnabled == other.truncationEnabled && fieldTruncation == other.fieldTruncation;
}

std::ostream &operator<<(std::ostream &stream, const EPVFormatConfig &format) {
  // Built whole first, so that a format that cannot be printed writes nothing.
  std::ostringstream text;
  text << "contentAlgorithm=" << EPVFormatConfig::ToString(format.GetContentAlgorithm())
       << " endianness=" << EPVFormatConfig::ToString(format.GetEndianness());
  if (format.GetContentAlgorithm() == EPVFormatConfig::CA_LITERAL) {
    text << " literal={ " << format.GetLiteral() << " }"
         << " literalContent=" << EPVFormatConfig::ToString(format.GetLiteralContentAlgorithm());
  }
  // The stored sizes and fill byte are shown even when their feature is off.
  text << " paddingEnabled=" << (format.paddingEnabled ? 1 : 0)
       << " fieldPadding=" << format.fieldPadding << " fieldPaddingValue=0x"
       << TarvoFramework::HexText(format.fieldPaddingValue, 2)
       << " truncationEnabled=" << (format.truncationEnabled ? 1 : 0)
       << " fieldTruncation=" << format.fieldTruncation;
  return stream << text.str();
}

// ---- DOM form ---------------------------------------------------------------

void EPVFormatConfig::Save(pugi::xml_node &node, const XmlDOM::XmlNVPBase & /*pair*/) const {
  SetAttribute(node, "content", ToString(contentAlgorithm));
  if (contentAlgorithm == CA_LITERAL) {
    if (literalContentAlgorithm != CA_RAW)
      SetAttribute(node, "literalContent", ToString(literalContentAlgorithm));
    if (!literal)
      throw std::runtime_error("EPVFormatConfig::Save expected to find a valid literal pointer");
    pugi::xml_node child = XmlDOM::GetChildNode("literal", node, false, false);
    if (!child)
      child = XmlDOM::AppendChildNode("literal", node);
    XmlDOM::SaveToNode(child, XmlDOM::XmlNVPBase("literal"), *literal);
  }
  if (endianness != ENDIAN_DFLT)
    SetAttribute(node, "endian", ToString(endianness));
  if (paddingEnabled)
    SetAttribute(node, "padding", std::to_string(fieldPadding));
  if (truncationEnabled)
    SetAttribute(node, "truncate", std::to_string(fieldTruncation));
}

// Read into a copy: a load that fails leaves the format as it was.
void EPVFormatConfig::Load(pugi::xml_node &node, const XmlDOM::XmlNVPBase & /*pair*/) {
  EPVFormatConfig loaded(*this);
  loaded.LoadFields(node);
  *this = loaded;
}

void EPVFormatConfig::LoadFields(pugi::xml_node &node) {
  FromString(XmlDOM::GetAttribute("content", node, true, false).value(), contentAlgorithm);
  literalContentAlgorithm = CA_RAW;
  if (const char *text = OptionalAttribute(node, "literalContent"))
    FromString(text, literalContentAlgorithm);
  if (contentAlgorithm == CA_LITERAL) {
    if (!literal)
      literal = boost::make_shared<EventPropertyValue>(broker);
    pugi::xml_node child = XmlDOM::GetChildNode("literal", node, true, false);
    XmlDOM::LoadFromNode(child, XmlDOM::XmlNVPBase("literal"), *literal);
    CheckLiteralType();
  } else {
    literal.reset();
  }
  endianness = ENDIAN_DFLT;
  if (const char *text = OptionalAttribute(node, "endian"))
    FromString(text, endianness);
  const char *padding = OptionalAttribute(node, "padding");
  paddingEnabled = padding != nullptr;
  if (padding)
    fieldPadding = ParseSize(padding);
  const char *truncation = OptionalAttribute(node, "truncate");
  truncationEnabled = truncation != nullptr;
  if (truncation)
    fieldTruncation = ParseSize(truncation);
}

// ---- Boost form -------------------------------------------------------------

// Loading reads into a copy, so that a load that fails leaves the format as it was.
template <class Archive> void EPVFormatConfig::serialize(Archive &archive, const unsigned int) {
  if constexpr (Archive::is_loading::value) {
    EPVFormatConfig loaded(*this);
    loaded.SerializeFields(archive);
    *this = loaded;
  } else {
    SerializeFields(archive);
  }
}

// One sequence writes and reads: each name is made from the held value first,
// so loading into a format that cannot be named fails before reading.
template <class Archive> void EPVFormatConfig::SerializeFields(Archive &archive) {
  std::string text = ToString(contentAlgorithm);
  archive &make_nvp("contentAlgorithm", text);
  FromString(text, contentAlgorithm);
  text = ToString(literalContentAlgorithm);
  archive &make_nvp("literalContentAlgorithm", text);
  FromString(text, literalContentAlgorithm);
  if (contentAlgorithm == CA_LITERAL) {
    if (!literal)
      literal = boost::make_shared<EventPropertyValue>(broker);
    archive &make_nvp("literal", *literal);
    CheckLiteralType();
  }
  bool defaultFormat = endianness == ENDIAN_DFLT && !paddingEnabled && !truncationEnabled;
  archive &make_nvp("defaultFormat", defaultFormat);
  if (defaultFormat)
    return;
  text = ToString(endianness);
  archive &make_nvp("endianness", text);
  FromString(text, endianness);
  archive &make_nvp("paddingEnabled", paddingEnabled);
  archive &make_nvp("fieldPadding", fieldPadding);
  archive &make_nvp("fieldPaddingValue", fieldPaddingValue);
  archive &make_nvp("truncationEnabled", truncationEnabled);
  archive &make_nvp("fieldTruncation", fieldTruncation);
}

template void EPVFormatConfig::serialize(boost::archive::xml_oarchive &, const unsigned int);
template void EPVFormatConfig::serialize(boost::archive::xml_iarchive &, const unsigned int);
template void EPVFormatConfig::serialize(TarvoFramework::SettingsXmlIArchive &, const unsigned int);

// ---- File form --------------------------------------------------------------

void EPVFormatConfig::Save(const std::string &fileName) const {
  // Rendered whole before the file is touched: a format that cannot be saved
  // leaves the old file as it was.
  std::ostringstream text;
  {
    boost::archive::xml_oarchive archive(text);
    archive << make_nvp("rootLevel", *this);
  }
  TarvoFramework::ReplacementFile file(fileName);
  if (!file.IsOpen())
    throw std::invalid_argument("Saving " + RunTimeTypeName(typeid(*this)) + ": could not open '" +
                                fileName + "' for write");
  file.Write(text.str());
  file.Commit();
}

void EPVFormatConfig::Load(const std::string &fileName) {
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0) {
    const int error = errno;
    throw std::invalid_argument("Loading " + RunTimeTypeName(typeid(*this)) + ": could not stat '" +
                                fileName + "' (errno=" + std::to_string(error) + " '" +
                                TarvoFramework::GetErrorDescription(error) + "')");
  }
  if (status.st_size == 0)
    EPVFormatConfig(broker, CA_RAW).Save(fileName);
  std::ifstream stream(fileName);
  if (!stream)
    throw std::invalid_argument("Loading " + RunTimeTypeName(typeid(*this)) + ": could not open '" +
                                fileName + "' for read");
  TarvoFramework::SettingsXmlIArchive archive(stream);
  archive >> make_nvp("rootLevel", *this);
}

} // namespace Tidings
} // namespace Brinewright
