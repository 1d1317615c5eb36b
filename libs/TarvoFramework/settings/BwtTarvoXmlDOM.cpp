/*
 * Turns objects into pugixml trees and files and back. Saving a file goes from the object's Save
 * through SaveToNode overloads into a document, which is rendered to text and handed to
 * ReplacementFile; loading parses the file, finds "root" and lets the object's Load pull values
 * through LoadFromNode. Plain values meet the tree in GetSaveAttribute and GetLoadAttribute, so
 * the pair passed along decides which attribute is used. Failures are reported by exceptions, and
 * the optional flag only selects which type a missing item throws. The integer templates are
 * defined here and instantiated by a macro, whereas container, map and pointer forms live in the
 * header.
 */
#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include "TarvoFramework/settings/ReplacementFile.h"
#include "TarvoFramework/values/Exception.h"
#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {
namespace XmlDOM {

// Saving writes this exact spelling; loading compares without regard to case, so a hand-written
// "element" is accepted too.
const std::string StandardElementTag = "Element";
const std::string XmlNVPBase::defaultAttributeName;

XmlNVPBase::XmlNVPBase(const std::string &name, const std::string &attributeName, unsigned options)
    : name(name), attributeName(attributeName), options(options) {}

std::string XmlNVPBase::GetValueAttributeName() const {
  return attributeName.empty() ? "value" : attributeName;
}

namespace {

template <class T> std::string TypeName() {
  return RunTimeTypeName(typeid(T));
}

// Three blanks per level, pugixml's default format with its declaration.
std::string Render(pugi::xml_document &document) {
  std::ostringstream text;
  document.save(text, "   ", pugi::format_default, pugi::encoding_auto);
  return text.str();
}

} // namespace

// Files and documents.

void LoadFromFile(const std::string &fileName, IXmlDOMPersistent &object, bool createIfEmpty) {
  struct stat info;
  if (::stat(fileName.c_str(), &info) != 0) {
    // Copied at once, since building the message below may itself change errno.
    const int error = errno;
    throw std::invalid_argument("LoadFromFile could not stat '" + fileName + "'" + " (errno=" +
                                std::to_string(error) + " '" + GetErrorDescription(error) + "')");
  }
  pugi::xml_document document;
  // An empty file without createIfEmpty still goes to the parser, whose error is then the one
  // reported.
  if (info.st_size != 0 || !createIfEmpty) {
    LoadFromFile(fileName, document);
    LoadFromDocument(object, document);
    return;
  }
  // The object is not loaded on this path: it keeps its present values, and these become the
  // file's content.
  SaveToDocument(object, document);
  SaveToFile(fileName, document);
}

// Starts from a fresh document, so whatever the old file held beyond the object's own members is
// gone after the save.
void SaveToFile(const std::string &fileName, const IXmlDOMPersistent &object) {
  pugi::xml_document document;
  SaveToDocument(object, document);
  SaveToFile(fileName, document);
}

// parse_default does not keep XML comments, so a document loaded here and saved again loses those
// an editor put in the file.
void LoadFromFile(const std::string &fileName, pugi::xml_document &document) {
  const pugi::xml_parse_result result =
      document.load_file(fileName.c_str(), pugi::parse_default, pugi::encoding_auto);
  if (!result)
    throw std::runtime_error(std::string(result.description()) + " (offset " +
                             std::to_string(result.offset) + " in '" + fileName + "')");
}

void SaveToFile(const std::string &fileName, pugi::xml_document &document) {
  // Written beside the file and renamed over it: a power cut leaves the old or the new file.
  try {
    // The text is rendered in full before Replace is entered, so an error while rendering leaves
    // the file untouched.
    ReplacementFile::Replace(fileName, Render(document));
  } catch (const std::runtime_error &) {
    // The outer message names neither file nor reason; a caller that wants them has to unwrap the
    // exception with std::rethrow_if_nested. Exceptions not derived from std::runtime_error pass
    // through unchanged.
    std::throw_with_nested(std::runtime_error("SaveToFile failed")); // the cause stays nested
  }
}

void LoadFromDocument(IXmlDOMPersistent &object, pugi::xml_document &document) {
  pugi::xml_node root = GetChildNode("root", document, true, false);
  object.Load(root, XmlNVPBase("root"));
}

void SaveToDocument(const IXmlDOMPersistent &object, pugi::xml_document &document) {
  // An existing "root" is reused, so saving into a loaded document updates members in place and
  // keeps elements the object does not write.
  pugi::xml_node root = document.child("root");
  if (!root)
    root = AppendChildNode("root", document);
  object.Save(root, XmlNVPBase("root"));
}

// Nodes and attributes.

pugi::xml_node GetChildNode(const std::string &name, pugi::xml_node parent, bool required,
                            bool optional) {
  // With several children of the same name pugixml returns the first; later ones are ignored.
  const pugi::xml_node child = parent.child(name.c_str());
  if (child || !required)
    return child;
  const std::string message = "Expected child node '" + name + "' not found";
  // The shared pointer loader catches only the optional kinds and makes the pointer null; the
  // other kind passes through it as an error.
  if (optional)
    throw XmlOptionalChildNodeNotFound(message);
  throw XmlChildNodeNotFound(message);
}

pugi::xml_attribute GetAttribute(const std::string &name, pugi::xml_node node, bool required,
                                 bool optional) {
  const pugi::xml_attribute attribute = node.attribute(name.c_str());
  if (attribute || !required)
    return attribute;
  const std::string message = "Expected attribute '" + name + "' not found";
  if (optional)
    throw XmlOptionalAttributeNotFound(message);
  throw XmlAttributeNotFound(message);
}

// A missing attribute throws in either case; optional merely picks XmlOptionalAttributeNotFound
// over XmlAttributeNotFound.
pugi::xml_attribute GetLoadAttribute(pugi::xml_node node, const XmlNVPBase &pair, bool optional) {
  return GetAttribute(pair.GetValueAttributeName(), node, true, optional);
}

pugi::xml_attribute GetSaveAttribute(pugi::xml_node node, const XmlNVPBase &pair) {
  const std::string name = pair.GetValueAttributeName();
  pugi::xml_attribute attribute = node.attribute(name.c_str());
  // Reusing the attribute makes a repeated save overwrite the value instead of adding a second
  // attribute of that name.
  return attribute ? attribute : AppendAttribute(name, node);
}

std::pair<pugi::xml_node, pugi::xml_attribute> GetSaveNodeAndAttribute(pugi::xml_node node,
                                                                       const XmlNVPBase &pair) {
  pugi::xml_node child = GetChildNode(pair.GetName(), node, false, false);
  if (!child)
    child = AppendChildNode(pair.GetName(), node);
  return {child, GetSaveAttribute(child, pair)};
}

pugi::xml_node AppendChildNode(const std::string &name, pugi::xml_node node,
                               pugi::xml_node_type type) {
  pugi::xml_node child = node.append_child(type);
  // pugixml answers with a null node when the parent is null or may not hold a child of this type.
  if (!child)
    throw std::runtime_error("Failed to append child node '" + name + "'");
  child.set_name(name.c_str()); // refused by nodes without a name, such as text
  return child;
}

pugi::xml_attribute AppendAttribute(const std::string &name, pugi::xml_node node) {
  const pugi::xml_attribute attribute = node.append_attribute(name.c_str());
  if (!attribute)
    throw std::runtime_error("Failed to append attribute '" + name + "'");
  return attribute;
}

// Numbers.

template <class T> void SaveNumberToNode(pugi::xml_node node, const XmlNVP<T> &pair) {
  static_assert(std::is_integral<T>::value && sizeof(T) <= 4, "8, 16 and 32-bit integers only");
  const T value = *pair.ConstValue();
  // Sign and magnitude are written apart, so hexadecimal keeps a minus sign: a signed char of -128
  // has the magnitude 128 and becomes "-0x80", not a two's complement pattern.
  const bool negative = value < 0;
  // The magnitude in unsigned arithmetic, so that the type's minimum has one too.
  const unsigned long magnitude =
      negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  std::string text = negative ? "-" : "";
  if (pair.IsHex())
    text += "0x" + ultos(magnitude, 16, 2 * sizeof(T));
  else
    text += ultos(magnitude, 10);
  GetSaveAttribute(node, pair).set_value(text.c_str());
}

template <class T>
void LoadNumberFromNode(pugi::xml_node node, const XmlNVP<T> &pair, bool optional) {
  static_assert(std::is_integral<T>::value && sizeof(T) <= 4, "8, 16 and 32-bit integers only");
  const std::string text = GetLoadAttribute(node, pair, optional).value();
  const char *digits = text.c_str();
  bool negative = false;
  if (*digits == '-') {
    // Unsigned types refuse the sign itself, so even "-0" is an error.
    if (std::is_unsigned<T>::value)
      throw std::runtime_error("Unexpected negative sign in unsigned value");
    negative = true;
    ++digits;
  }
  // The base is fixed here rather than left to strtoull, which would take a leading zero for
  // octal: "010" reads as ten.
  int base = 10;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  const std::string invalid = "Invalid data in conversion from '" + text + "' to " + TypeName<T>();
  // strtoull takes a sign of its own after blanks and would wrap a negative number.
  const char *first = digits;
  while (std::isspace(static_cast<unsigned char>(*first)))
    ++first;
  // Reached by a blank before the sign, as in " -5", or by a second sign, as in "--5".
  if (*first == '-') {
    if (std::is_unsigned<T>::value)
      throw std::runtime_error("Unexpected negative sign in unsigned value");
    throw std::runtime_error(invalid);
  }
  // strtoull sets errno only on failure, so an older ERANGE would otherwise be taken for this
  // call's.
  errno = 0;
  char *end = nullptr;
  const unsigned long long magnitude = std::strtoull(digits, &end, base);
  const bool outOfRange = errno == ERANGE;
  // The number must reach the end of the text: "12abc" and "1.5" are refused.
  if (*end != '\0')
    throw std::runtime_error(invalid);

  // The type's own range, its minimum included; a wider value must never wrap.
  const unsigned long long maximum = static_cast<unsigned long long>(std::numeric_limits<T>::max());
  // For signed char the limit is 127, or 128 after a minus sign, so "-128" passes and "128" does
  // not.
  const unsigned long long limit = negative ? maximum + 1 : maximum;
  if (outOfRange || magnitude > limit) {
    // Only the message depends on this: a value that fits 32 bits but not the narrower type gets
    // the suffix " (2)". For unsigned char, "300" gets it and "5000000000" does not.
    const unsigned long long wide =
        std::is_signed<T>::value ? 2147483647ULL + (negative ? 1 : 0) : 4294967295ULL;
    const bool narrowType = sizeof(T) < 4 && !outOfRange && magnitude <= wide;
    throw std::runtime_error("Overflow in numeric conversion of '" + text + "' to " +
                             TypeName<T>() + (narrowType ? " (2)" : ""));
  }
  // Assigned only after every check, so a refused text leaves the old value. Negating as long long
  // cannot overflow, since the magnitude is at most 2147483648 here.
  T &value = *pair.Value();
  value = negative ? static_cast<T>(-static_cast<long long>(magnitude)) : static_cast<T>(magnitude);
}

// The header only declares the two templates, so each integer type needs its instantiation here,
// together with the plain overloads that forward to it. A further type also needs its overloads
// declared in the header.
#define TARVO_XMLDOM_INTEGER(T)                                                                    \
  template void SaveNumberToNode<T>(pugi::xml_node, const XmlNVP<T> &);                            \
  template void LoadNumberFromNode<T>(pugi::xml_node, const XmlNVP<T> &, bool);                    \
  void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const T &value) {                   \
    SaveNumberToNode(node, XmlNVP<T>(pair, value));                                                \
  }                                                                                                \
  void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, T &value, bool optional) {        \
    LoadNumberFromNode(node, XmlNVP<T>(pair, value), optional);                                    \
  }

// Plain char is left out because it is stored as a character: a char 'A' is written as "A", an
// unsigned char of 65 as "65".
TARVO_XMLDOM_INTEGER(unsigned char)
TARVO_XMLDOM_INTEGER(signed char)
TARVO_XMLDOM_INTEGER(unsigned short)
TARVO_XMLDOM_INTEGER(short)
TARVO_XMLDOM_INTEGER(unsigned int)
TARVO_XMLDOM_INTEGER(int)

#undef TARVO_XMLDOM_INTEGER

// Other plain values.

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const IXmlDOMPersistent &value) {
  // The object writes straight into the node given; no element is added around it.
  value.Save(node, pair);
}

// The optional flag is dropped, as Load has no parameter for it. A member that Load reads through
// Insertion and does not find therefore throws the non-optional kind, which a surrounding shared
// pointer does not turn into null.
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, IXmlDOMPersistent &value, bool) {
  value.Load(node, pair);
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBoolean &value) {
  GetSaveAttribute(node, pair).set_value(*value.ConstValue() ? "true" : "false");
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBoolean &value,
                  bool optional) {
  bool &target = *value.Value();
  // pugixml looks at the first character only: 1, t, T, y and Y give true, everything else false.
  target = GetLoadAttribute(node, pair, optional).as_bool();
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const bool &value) {
  SaveToNode(node, pair, XmlBoolean(value));
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, bool &value, bool optional) {
  LoadFromNode(node, pair, XmlBoolean(value), optional);
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBooleanVector &value) {
  // The vector {true, false} becomes two "Element" children, appended in order after those the
  // node already has.
  for (const bool item : *value.ConstValue())
    SaveToNode(AppendChildNode(StandardElementTag, node), pair, item);
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBooleanVector &value,
                  bool optional) {
  LoadEnumerableFromNode(node, pair, *value.Value(), optional);
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const std::string &value) {
  // Passed as a C string, so the stored text ends at the first null character.
  GetSaveAttribute(node, pair).set_value(value.c_str());
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, std::string &value, bool optional) {
  value = GetLoadAttribute(node, pair, optional).value();
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const double &value) {
  char text[64];
  // %g keeps six significant digits: 1234567.0 is written as "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", value);
  GetSaveAttribute(node, pair).set_value(text);
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, double &value, bool optional) {
  // strtod stops at the first character it cannot use and gives 0 when there is no number at all.
  value = std::strtod(GetLoadAttribute(node, pair, optional).value(), nullptr);
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const float &value) {
  SaveToNode(node, pair, static_cast<double>(value));
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, float &value, bool optional) {
  double wide = 0;
  LoadFromNode(node, pair, wide, optional);
  value = static_cast<float>(wide);
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const char &value) {
  // A null character is written as the empty text, which the loader below turns back into a null
  // character.
  const char text[2] = {value, '\0'};
  GetSaveAttribute(node, pair).set_value(text);
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, char &value, bool optional) {
  value = GetLoadAttribute(node, pair, optional).value()[0];
}

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const ByteArray &value) {
  GetSaveAttribute(node, pair).set_value(value.ToHexString().c_str());
}

void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, ByteArray &value, bool optional) {
  const std::string text = GetLoadAttribute(node, pair, optional).value();
  // Two digits make one byte, so this check lets the loop below take whole pairs.
  if (text.size() % 2 != 0)
    throw std::runtime_error("ByteArray length cannot be an odd number");
  // Every character must be a digit: a blank or a sign inside a pair would read as a
  // different byte without notice.
  for (const char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      throw std::runtime_error("Invalid data in conversion from '" + text + "' to " +
                               TypeName<ByteArray>());
  // Emptied only once the whole text has passed, so a refused one leaves the old bytes in place.
  value.clear();
  value.reserve(text.size() / 2);
  // "0AFF" gives the two bytes 10 and 255; an empty text gives an empty array.
  for (std::string::size_type i = 0; i < text.size(); i += 2)
    value.push_back(
        static_cast<unsigned char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
}

} // namespace XmlDOM
} // namespace TarvoFramework
} // namespace Brinewright
