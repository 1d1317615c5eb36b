/*
 * Stores property values as XML and restores them, by two separate routes: Save and Load work on
 * pugi nodes, save and load on Boost archives. On both routes the type's name is stored beside the
 * content, and when reading, that name selects how the content is parsed and which setter receives
 * it. Each writer and its reader must therefore agree, type by type, on names and on the form of
 * the content. A type added to one switch needs its match in the other.
 */
#include "Tidings/events/EventPropertyValue.h"

#include "TarvoFramework/settings/SettingsXmlArchive.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/vector.hpp>

namespace Brinewright {
namespace Tidings {

namespace XmlDOM = TarvoFramework::XmlDOM;
using boost::serialization::make_nvp;
using TarvoFramework::ByteArray;
typedef EventPropertyValue EPV;

namespace {

// These names are part of the stored XML, and both directions use them. Changing one would leave
// existing documents unreadable.
const std::string typeAttribute = "type";
const std::string valueName = "value";

// A scalar through the framework's saver for its C type.
template <class T> void SaveScalar(pugi::xml_node node, const XmlDOM::XmlNVPBase &pair, T item) {
  XmlDOM::SaveToNode(node, pair, static_cast<const T &>(item));
}

// A scalar read completely into a local before anything of the value changes.
template <class T> T LoadScalar(pugi::xml_node node, const XmlDOM::XmlNVPBase &pair) {
  // Value-initialised, so numbers start at zero and never hold an indeterminate value.
  T item{};
  XmlDOM::LoadFromNode(node, pair, item);
  return item;
}

template <class T> std::vector<T> LoadItems(pugi::xml_node node, const XmlDOM::XmlNVPBase &pair) {
  // As with single values, the list is gathered in a local first, so a read that throws partway
  // does not reach the setter.
  std::vector<T> items;
  XmlDOM::LoadEnumerableFromNode(node, pair, items);
  return items;
}

template <class T> void SaveValue(boost::archive::xml_oarchive &archive, const T &item) {
  // The name-value pair keeps only the pointer to the name, which stays valid because valueName
  // lives as long as the program.
  archive << make_nvp(valueName.c_str(), item);
}

// T comes first so that callers name it alone and the archive type is deduced; the same helper
// thus serves both input archives.
template <class T, class Archive> T LoadValue(Archive &archive) {
  T item{};
  archive >> make_nvp(valueName.c_str(), item);
  return item;
}

} // namespace

void EPV::Save(pugi::xml_node &node, const XmlDOM::XmlNVPBase &pair) const {
  const StorageType type = GetStorageType();
  // Load fetches this entry back as an attribute of the node, before it looks at the value.
  XmlDOM::SaveToNode(node, XmlDOM::XmlNVPBase(typeAttribute, typeAttribute), ToString(type));
  // The caller's options are carried over to the value, but the caller's names are not used. Load
  // builds an identical pair, so both sides look for the same entry with the same options.
  const XmlDOM::XmlNVPBase value(valueName, valueName, pair.GetOptions());
  switch (type) {
  case UINT8:
    SaveScalar(node, value, GetUInt8());
    break;
  case INT8:
    SaveScalar(node, value, GetInt8());
    break;
  case UINT16:
    SaveScalar(node, value, GetUInt16());
    break;
  case INT16:
    SaveScalar(node, value, GetInt16());
    break;
  case UINT32:
    SaveScalar(node, value, GetUInt32());
    break;
  case INT32:
    SaveScalar(node, value, GetInt32());
    break;
  case SINGLE_FLOAT:
    SaveScalar(node, value, GetSingleFloat());
    break;
  case DOUBLE_FLOAT:
    SaveScalar(node, value, GetDoubleFloat());
    break;
  case STRING:
    SaveScalar(node, value, GetString());
    break;
  case BOOLEAN: {
    const bool item = GetBoolean();
    // Booleans go through a wrapper that sets their XML form, so Load has to wrap its variable in
    // the same way.
    XmlDOM::SaveToNode(node, value, XmlDOM::XmlBoolean(item));
    break;
  }
  case UINT8_VECTOR:
    // A byte vector is handed over as one ByteArray and not as a list of elements, which is why
    // Load reads it with LoadScalar and not LoadItems.
    XmlDOM::SaveToNode(node, value, *GetByteArray());
    break;
  case BOOLEAN_VECTOR:
    XmlDOM::SaveToNode(node, value, XmlDOM::XmlBooleanVector(*GetBooleanVector()));
    break;
  case INT8_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetInt8Vector());
    break;
  case UINT16_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetUInt16Vector());
    break;
  case INT16_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetInt16Vector());
    break;
  case UINT32_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetUInt32Vector());
    break;
  case INT32_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetInt32Vector());
    break;
  case SINGLE_FLOAT_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetSingleFloatVector());
    break;
  case DOUBLE_FLOAT_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetDoubleFloatVector());
    break;
  case STRING_VECTOR:
    XmlDOM::SaveEnumerableToNode(node, value, *GetStringVector());
    break;
  // These types have no content, so the type name is all that is stored.
  case NULL_TYPE:
  case UNSUPPORTED:
    break;
  }
}

void EPV::Load(pugi::xml_node &node, const XmlDOM::XmlNVPBase &pair) {
  StorageType type = NULL_TYPE;
  // The stored name decides everything below; what this object held before the call has no
  // influence on how the node is read.
  FromString(XmlDOM::GetAttribute(typeAttribute, node, true, false).value(), type);
  const XmlDOM::XmlNVPBase value(valueName, valueName, pair.GetOptions());
  switch (type) {
  case UINT8:
    // The template argument must agree with the type that Save passed, since it selects the
    // framework's loader and the range of values accepted.
    SetUInt8(LoadScalar<unsigned char>(node, value));
    break;
  case INT8:
    SetInt8(LoadScalar<signed char>(node, value));
    break;
  case UINT16:
    SetUInt16(LoadScalar<unsigned short>(node, value));
    break;
  case INT16:
    SetInt16(LoadScalar<short>(node, value));
    break;
  case UINT32:
    SetUInt32(LoadScalar<unsigned int>(node, value));
    break;
  case INT32:
    SetInt32(LoadScalar<int>(node, value));
    break;
  case SINGLE_FLOAT:
    SetSingleFloat(LoadScalar<float>(node, value));
    break;
  case DOUBLE_FLOAT:
    SetDoubleFloat(LoadScalar<double>(node, value));
    break;
  case STRING:
    SetString(LoadScalar<std::string>(node, value));
    break;
  case BOOLEAN: {
    bool item = false;
    // The wrapper is a temporary around the local, which receives the result and is then passed to
    // the setter.
    XmlDOM::LoadFromNode(node, value, XmlDOM::XmlBoolean(item));
    SetBoolean(item);
    break;
  }
  case UINT8_VECTOR:
    SetByteArray(LoadScalar<ByteArray>(node, value));
    break;
  case BOOLEAN_VECTOR: {
    // Read through the boolean wrapper, like the single boolean, and not through LoadItems,
    // mirroring the special case in Save.
    std::vector<bool> items;
    XmlDOM::LoadFromNode(node, value, XmlDOM::XmlBooleanVector(items));
    SetBooleanVector(items);
    break;
  }
  case INT8_VECTOR:
    SetInt8Vector(LoadItems<signed char>(node, value));
    break;
  case UINT16_VECTOR:
    SetUInt16Vector(LoadItems<unsigned short>(node, value));
    break;
  case INT16_VECTOR:
    SetInt16Vector(LoadItems<short>(node, value));
    break;
  case UINT32_VECTOR:
    SetUInt32Vector(LoadItems<unsigned int>(node, value));
    break;
  case INT32_VECTOR:
    SetInt32Vector(LoadItems<int>(node, value));
    break;
  case SINGLE_FLOAT_VECTOR:
    SetSingleFloatVector(LoadItems<float>(node, value));
    break;
  case DOUBLE_FLOAT_VECTOR:
    SetDoubleFloatVector(LoadItems<double>(node, value));
    break;
  case STRING_VECTOR:
    SetStringVector(LoadItems<std::string>(node, value));
    break;
  // No setter is called for these two, so the object keeps the value it had before the call.
  case NULL_TYPE:
  case UNSUPPORTED:
    break;
  }
}

// The version is ignored here and in load, so the layout is the same for every class version.
void EPV::save(boost::archive::xml_oarchive &archive, const unsigned int /*version*/) const {
  const StorageType type = GetStorageType();
  const std::string typeName = ToString(type);
  // Must come before the value: a Boost XML archive is read back in the order it was written, and
  // load has to know the type before it can choose what to read next.
  archive << make_nvp("storageType", typeName);
  switch (type) {
  case UINT8:
    SaveValue(archive, GetUInt8());
    break;
  case INT8:
    SaveValue(archive, GetInt8());
    break;
  case UINT16:
    SaveValue(archive, GetUInt16());
    break;
  case INT16:
    SaveValue(archive, GetInt16());
    break;
  case UINT32:
    SaveValue(archive, GetUInt32());
    break;
  case INT32:
    SaveValue(archive, GetInt32());
    break;
  case SINGLE_FLOAT:
    SaveValue(archive, GetSingleFloat());
    break;
  case DOUBLE_FLOAT:
    SaveValue(archive, GetDoubleFloat());
    break;
  case STRING:
    SaveValue(archive, GetString());
    break;
  case BOOLEAN:
    SaveValue(archive, GetBoolean());
    break;
  case UINT8_VECTOR:
    // Here the bytes are serialized by Boost, so the result need not look like what Save puts in a
    // node. The two routes are not interchangeable.
    SaveValue(archive, *GetByteArray());
    break;
  case INT8_VECTOR:
    SaveValue(archive, *GetInt8Vector());
    break;
  case UINT16_VECTOR:
    SaveValue(archive, *GetUInt16Vector());
    break;
  case INT16_VECTOR:
    SaveValue(archive, *GetInt16Vector());
    break;
  case UINT32_VECTOR:
    SaveValue(archive, *GetUInt32Vector());
    break;
  case INT32_VECTOR:
    SaveValue(archive, *GetInt32Vector());
    break;
  case SINGLE_FLOAT_VECTOR:
    SaveValue(archive, *GetSingleFloatVector());
    break;
  case DOUBLE_FLOAT_VECTOR:
    SaveValue(archive, *GetDoubleFloatVector());
    break;
  case STRING_VECTOR:
    SaveValue(archive, *GetStringVector());
    break;
  case BOOLEAN_VECTOR:
    SaveValue(archive, *GetBooleanVector());
    break;
  case NULL_TYPE:
  case UNSUPPORTED:
    break;
  }
}

// A template because two archive types are read with the same code; writing needs only the one
// Boost output archive.
template <class Archive> void EPV::load(Archive &archive, const unsigned int /*version*/) {
  std::string typeName;
  // The entry name has to match the one in save, since Boost's XML input checks tag names by
  // default.
  archive >> make_nvp("storageType", typeName);
  StorageType type = NULL_TYPE;
  FromString(typeName, type);
  // Boost reads 8-bit values as 16-bit numbers and narrows them.
  switch (type) {
  case UINT8:
    SetUInt8(LoadValue<unsigned char>(archive));
    break;
  case INT8:
    SetInt8(LoadValue<signed char>(archive));
    break;
  case UINT16:
    SetUInt16(LoadValue<unsigned short>(archive));
    break;
  case INT16:
    SetInt16(LoadValue<short>(archive));
    break;
  case UINT32:
    SetUInt32(LoadValue<unsigned int>(archive));
    break;
  case INT32:
    SetInt32(LoadValue<int>(archive));
    break;
  case SINGLE_FLOAT:
    SetSingleFloat(LoadValue<float>(archive));
    break;
  case DOUBLE_FLOAT:
    SetDoubleFloat(LoadValue<double>(archive));
    break;
  case STRING: {
    std::string text;
    // Strings are the one type not read through LoadValue: load2 fills the local, and the setter
    // runs only after it returns.
    load2(archive, text);
    SetString(text);
    break;
  }
  case BOOLEAN:
    SetBoolean(LoadValue<bool>(archive));
    break;
  case UINT8_VECTOR:
    SetByteArray(LoadValue<ByteArray>(archive));
    break;
  case INT8_VECTOR:
    SetInt8Vector(LoadValue<std::vector<signed char>>(archive));
    break;
  case UINT16_VECTOR:
    SetUInt16Vector(LoadValue<std::vector<unsigned short>>(archive));
    break;
  case INT16_VECTOR:
    SetInt16Vector(LoadValue<std::vector<short>>(archive));
    break;
  case UINT32_VECTOR:
    SetUInt32Vector(LoadValue<std::vector<unsigned int>>(archive));
    break;
  case INT32_VECTOR:
    SetInt32Vector(LoadValue<std::vector<int>>(archive));
    break;
  case SINGLE_FLOAT_VECTOR:
    SetSingleFloatVector(LoadValue<std::vector<float>>(archive));
    break;
  case DOUBLE_FLOAT_VECTOR:
    SetDoubleFloatVector(LoadValue<std::vector<double>>(archive));
    break;
  case STRING_VECTOR:
    SetStringVector(LoadValue<std::vector<std::string>>(archive));
    break;
  case BOOLEAN_VECTOR:
    // The whole vector<bool> is read by the archive, without the wrapper that Load needs for its
    // nodes.
    SetBooleanVector(LoadValue<std::vector<bool>>(archive));
    break;
  case NULL_TYPE:
  case UNSUPPORTED:
    break;
  }
}

// The body of load is defined in this source file, so other sources can link only against the
// instantiations listed here. Reading from a further archive type needs another line like these.
template void EPV::load(boost::archive::xml_iarchive &, const unsigned int);
template void EPV::load(TarvoFramework::SettingsXmlIArchive &, const unsigned int);

} // namespace Tidings
} // namespace Brinewright
