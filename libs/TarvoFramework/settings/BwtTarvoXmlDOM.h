#pragma once

// Hand-editable XML documents over pugixml: a persistent object describes its own members,
// each named by a name/value pair (XmlNVP). Top element "root"; one child element per
// member; plain values in the attribute "value" (or the pair's attribute name); container
// items as "Element" children; map items with "first" and "second" children; a null shared
// pointer as its element with nil="true".
//
//   void Save(pugi::xml_node &node, const XmlNVPBase &) const override {
//     node << XmlNVP("name", name) << XmlNVP("address", address, "value", XmlNVPBase::hexOption);
//   }
//   void Load(pugi::xml_node &node, const XmlNVPBase &) override {
//     Operators::Insertion(node, XmlNVP("name", name));
//     Operators::Insertion(node, XmlNVP("address", address));
//   }

#include "TarvoFramework/values/ByteArray.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {
namespace XmlDOM {

// The element name of container items.
extern const std::string StandardElementTag;

// One persisted item: its element name, the attribute that holds a plain value and options.
class XmlNVPBase {
public:
  // The empty name, which stands for the attribute "value".
  static const std::string defaultAttributeName;
  // Option bit: write integers in hexadecimal.
  static constexpr unsigned hexOption = 1;

  explicit XmlNVPBase(const std::string &name,
                      const std::string &attributeName = defaultAttributeName,
                      unsigned options = 0);

  const std::string &GetName() const { return name; }
  const std::string &GetAttributeName() const { return attributeName; }
  // The attribute that holds a plain value: the attribute name, or "value" when it is empty.
  std::string GetValueAttributeName() const;
  unsigned GetOptions() const { return options; }
  bool IsHex() const { return (options & hexOption) != 0; }

private:
  std::string name;
  std::string attributeName;
  unsigned options;
};

// A pointer to a value with the knowledge whether it may be changed.
template <class T> class XmlCNCValue {
public:
  explicit XmlCNCValue(T &value) : constant(false), pointer(&value) {}
  explicit XmlCNCValue(const T &value) : constant(true), pointer(const_cast<T *>(&value)) {}

  bool IsConstant() const { return constant; }
  // The modifiable value; std::runtime_error for a value given as constant.
  T *Value() const {
    if (constant)
      throw std::runtime_error("Initialized as constant, but used as non-constant");
    return pointer;
  }
  const T *ConstValue() const { return pointer; }

private:
  bool constant;
  T *pointer;
};

// A member to save (over a const or modifiable value) or to load (modifiable only).
template <class T> class XmlNVP : public XmlNVPBase, public XmlCNCValue<T> {
public:
  XmlNVP(const std::string &name, T &value, const std::string &attributeName = defaultAttributeName,
         unsigned options = 0)
      : XmlNVPBase(name, attributeName, options), XmlCNCValue<T>(value) {}
  XmlNVP(const std::string &name, const T &value,
         const std::string &attributeName = defaultAttributeName, unsigned options = 0)
      : XmlNVPBase(name, attributeName, options), XmlCNCValue<T>(value) {}
  // The names and options of another pair over this value.
  XmlNVP(const XmlNVPBase &pair, T &value) : XmlNVPBase(pair), XmlCNCValue<T>(value) {}
  XmlNVP(const XmlNVPBase &pair, const T &value) : XmlNVPBase(pair), XmlCNCValue<T>(value) {}
};

// A bool written as "true" or "false".
class XmlBoolean : public XmlCNCValue<bool> {
public:
  explicit XmlBoolean(bool &value) : XmlCNCValue<bool>(value) {}
  explicit XmlBoolean(const bool &value) : XmlCNCValue<bool>(value) {}
};

// A vector of bools, one "Element" each.
class XmlBooleanVector : public XmlCNCValue<std::vector<bool>> {
public:
  explicit XmlBooleanVector(std::vector<bool> &value) : XmlCNCValue<std::vector<bool>>(value) {}
  explicit XmlBooleanVector(const std::vector<bool> &value)
      : XmlCNCValue<std::vector<bool>>(value) {}
};

// An object that writes and reads its own members. Both operations receive the object's
// own element. Objects are never deleted through this interface.
class IXmlDOMPersistent {
public:
  virtual void Load(pugi::xml_node &node, const XmlNVPBase &pair) = 0;
  virtual void Save(pugi::xml_node &node, const XmlNVPBase &pair) const = 0;

protected:
  ~IXmlDOMPersistent() = default;
};

// Missing items. The optional kinds are thrown when the caller asked for the item as
// optional, so that callers that take absence as "no value" catch only those.
class XmlAttributeNotFound : public std::runtime_error {
public:
  explicit XmlAttributeNotFound(const std::string &message) : std::runtime_error(message) {}
};
class XmlChildNodeNotFound : public std::runtime_error {
public:
  explicit XmlChildNodeNotFound(const std::string &message) : std::runtime_error(message) {}
};
class XmlOptionalAttributeNotFound : public std::runtime_error {
public:
  explicit XmlOptionalAttributeNotFound(const std::string &message) : std::runtime_error(message) {}
};
class XmlOptionalChildNodeNotFound : public std::runtime_error {
public:
  explicit XmlOptionalChildNodeNotFound(const std::string &message) : std::runtime_error(message) {}
};

// Files and documents.

// Reads the file into the object; an empty file with createIfEmpty is written from the
// object instead. std::invalid_argument when the file cannot be stat'ed, std::runtime_error
// with the parser's description for malformed XML.
void LoadFromFile(const std::string &fileName, IXmlDOMPersistent &object, bool createIfEmpty);
// Writes the object as a document; the file is replaced whole, never left torn.
void SaveToFile(const std::string &fileName, const IXmlDOMPersistent &object);
void LoadFromFile(const std::string &fileName, pugi::xml_document &document);
void SaveToFile(const std::string &fileName, pugi::xml_document &document);
// The object from the document's "root" element (XmlChildNodeNotFound when there is none).
void LoadFromDocument(IXmlDOMPersistent &object, pugi::xml_document &document);
void SaveToDocument(const IXmlDOMPersistent &object, pugi::xml_document &document);

// Nodes and attributes.

// The child element of that name; a null node when it is missing and not required.
pugi::xml_node GetChildNode(const std::string &name, pugi::xml_node parent, bool required,
                            bool optional);
// The attribute of that name; a null attribute when it is missing and not required.
pugi::xml_attribute GetAttribute(const std::string &name, pugi::xml_node node, bool required,
                                 bool optional);
// The pair's value attribute on node, required.
pugi::xml_attribute GetLoadAttribute(pugi::xml_node node, const XmlNVPBase &pair, bool optional);
// The pair's value attribute on node, appended when missing.
pugi::xml_attribute GetSaveAttribute(pugi::xml_node node, const XmlNVPBase &pair);
// The pair's child element of node and its value attribute, each appended when missing.
std::pair<pugi::xml_node, pugi::xml_attribute> GetSaveNodeAndAttribute(pugi::xml_node node,
                                                                       const XmlNVPBase &pair);
// A new child of that type, named (a text node keeps no name).
pugi::xml_node AppendChildNode(const std::string &name, pugi::xml_node node,
                               pugi::xml_node_type type = pugi::node_element);
// A new attribute, also when one of that name exists.
pugi::xml_attribute AppendAttribute(const std::string &name, pugi::xml_node node);

// Plain values: written to and read from the pair's value attribute on node.

void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const IXmlDOMPersistent &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, IXmlDOMPersistent &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBoolean &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBoolean &value,
                  bool optional = false);
// A bool member is an XmlBoolean.
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const bool &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, bool &value, bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBooleanVector &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, const XmlBooleanVector &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const std::string &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, std::string &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const double &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, double &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const float &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, float &value, bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const char &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, char &value, bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const unsigned char &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, unsigned char &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const signed char &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, signed char &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const unsigned short &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, unsigned short &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const short &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, short &value, bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const unsigned int &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, unsigned int &value,
                  bool optional = false);
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const int &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, int &value, bool optional = false);
// Two upper-case hexadecimal digits per byte.
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const ByteArray &value);
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, ByteArray &value,
                  bool optional = false);

// The integer work of the integer forms (unsigned char, signed char, unsigned short, short,
// unsigned int, int): decimal, or "0x" and zero-padded hexadecimal with the hex option.
template <class T> void SaveNumberToNode(pugi::xml_node node, const XmlNVP<T> &pair);
// Reads decimal or "0x" hexadecimal with an optional "-" for the signed types; the value must
// be in the type's range.
template <class T>
void LoadNumberFromNode(pugi::xml_node node, const XmlNVP<T> &pair, bool optional);

// Containers, maps and shared pointers.

// One appended "Element" per item, the item saved into it.
template <class Container>
void SaveEnumerableToNode(pugi::xml_node node, const XmlNVPBase &pair, const Container &container);
// Empties the container, then reads one item per child, each of which must be an "Element".
template <class Container>
void LoadEnumerableFromNode(pugi::xml_node node, const XmlNVPBase &pair, Container &container,
                            bool optional = false);

template <class T, class Allocator>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair,
                const std::vector<T, Allocator> &value);
template <class T, class Allocator>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, std::vector<T, Allocator> &value,
                  bool optional = false);
// A map item: its key in the child "first", its value in the child "second".
template <class K, class V>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const std::pair<K, V> &value);
template <class K, class V>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, std::pair<K, V> &value,
                  bool optional = false);
template <class K, class V, class Compare, class Allocator>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair,
                const std::map<K, V, Compare, Allocator> &value);
// A key that is already present keeps its first value.
template <class K, class V, class Compare, class Allocator>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair,
                  std::map<K, V, Compare, Allocator> &value, bool optional = false);
// A null pointer is its element with nil="true".
template <class T>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const boost::shared_ptr<T> &value);
// nil="true" makes the pointer null; otherwise the object (created when the pointer is null)
// is loaded as optional, and a missing optional item makes the pointer null.
template <class T>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, boost::shared_ptr<T> &value,
                  bool optional = false);

// Saving a member: its child element (taken or appended) receives the value.
template <class T> pugi::xml_node operator<<(pugi::xml_node node, const XmlNVP<T> &pair);

namespace Operators {
// Loading a member from its required child element.
template <class T> pugi::xml_node Insertion(pugi::xml_node node, const XmlNVP<T> &pair);
// A shared-pointer member whose element is missing becomes null.
template <class T>
pugi::xml_node Insertion(pugi::xml_node node, const XmlNVP<boost::shared_ptr<T>> &pair);
} // namespace Operators

// Template definitions.

namespace Detail {
inline void CheckElementTag(const pugi::xml_node &child) {
  if (!boost::algorithm::iequals(child.name(), StandardElementTag))
    throw std::runtime_error("Unexpected child node found in enumerable");
}
} // namespace Detail

template <class Container>
void SaveEnumerableToNode(pugi::xml_node node, const XmlNVPBase &pair, const Container &container) {
  for (const auto &item : container)
    SaveToNode(AppendChildNode(StandardElementTag, node), pair, item);
}

template <class Container>
void LoadEnumerableFromNode(pugi::xml_node node, const XmlNVPBase &pair, Container &container,
                            bool optional) {
  container.clear();
  for (pugi::xml_node child : node.children()) {
    Detail::CheckElementTag(child);
    typename Container::value_type item{};
    LoadFromNode(child, pair, item, optional);
    container.insert(container.end(), std::move(item));
  }
}

template <class T, class Allocator>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair,
                const std::vector<T, Allocator> &value) {
  SaveEnumerableToNode(node, pair, value);
}

template <class T, class Allocator>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, std::vector<T, Allocator> &value,
                  bool optional) {
  LoadEnumerableFromNode(node, pair, value, optional);
}

template <class K, class V>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const std::pair<K, V> &value) {
  SaveToNode(AppendChildNode("first", node), pair, value.first);
  SaveToNode(AppendChildNode("second", node), pair, value.second);
}

template <class K, class V>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, std::pair<K, V> &value,
                  bool optional) {
  LoadFromNode(GetChildNode("first", node, true, optional), pair, value.first, optional);
  LoadFromNode(GetChildNode("second", node, true, optional), pair, value.second, optional);
}

template <class K, class V, class Compare, class Allocator>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair,
                const std::map<K, V, Compare, Allocator> &value) {
  SaveEnumerableToNode(node, pair, value);
}

template <class K, class V, class Compare, class Allocator>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair,
                  std::map<K, V, Compare, Allocator> &value, bool optional) {
  value.clear();
  for (pugi::xml_node child : node.children()) {
    Detail::CheckElementTag(child);
    std::pair<K, V> entry{};
    LoadFromNode(child, pair, entry, optional);
    value.emplace(std::move(entry));
  }
}

template <class T>
void SaveToNode(pugi::xml_node node, const XmlNVPBase &pair, const boost::shared_ptr<T> &value) {
  if (!value) {
    pugi::xml_attribute nil = node.attribute("nil");
    if (!nil)
      nil = AppendAttribute("nil", node);
    nil.set_value("true");
    return;
  }
  SaveToNode(node, pair, *value);
}

template <class T>
void LoadFromNode(pugi::xml_node node, const XmlNVPBase &pair, boost::shared_ptr<T> &value,
                  bool /*optional*/) {
  const pugi::xml_attribute nil = node.attribute("nil");
  if (nil && nil.as_bool()) {
    value.reset();
    return;
  }
  if (!value)
    value = boost::make_shared<T>();
  try {
    LoadFromNode(node, pair, *value, true);
  } catch (const XmlOptionalAttributeNotFound &) {
    value.reset();
  } catch (const XmlOptionalChildNodeNotFound &) {
    value.reset();
  }
}

template <class T> pugi::xml_node operator<<(pugi::xml_node node, const XmlNVP<T> &pair) {
  pugi::xml_node child = GetChildNode(pair.GetName(), node, false, false);
  if (!child)
    child = AppendChildNode(pair.GetName(), node);
  SaveToNode(child, pair, *pair.ConstValue());
  return node;
}

namespace Operators {

template <class T> pugi::xml_node Insertion(pugi::xml_node node, const XmlNVP<T> &pair) {
  T &value = *pair.Value();
  LoadFromNode(GetChildNode(pair.GetName(), node, true, false), pair, value, false);
  return node;
}

template <class T>
pugi::xml_node Insertion(pugi::xml_node node, const XmlNVP<boost::shared_ptr<T>> &pair) {
  boost::shared_ptr<T> &value = *pair.Value();
  const pugi::xml_node child = GetChildNode(pair.GetName(), node, false, false);
  if (!child)
    value.reset();
  else
    LoadFromNode(child, pair, value, false);
  return node;
}

} // namespace Operators

} // namespace XmlDOM
} // namespace TarvoFramework
} // namespace Brinewright
