#pragma once

#include "TarvoFramework/broker/BwtTarvoIObjectBroker.h"
#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"
#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/TextUtilities.h"

#include <algorithm>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstring>
#include <omniORB4/CORBA.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace boost {
namespace archive {
class xml_oarchive;
} // namespace archive
} // namespace boost

namespace Brinewright {
namespace Tidings {

class EPVFormatConfig;

// One typed value of an event property, held in a CORBA Any so that it travels
// unchanged in a structured event. The storage type is never stored: it is read
// from the Any's type code each time. Vectors travel as anonymous IDL arrays and
// are built through the object broker, which must be initialised. omniORB also
// marshals texts and IDL chars (STRING, INT8) through the ORB's code sets, so
// those need the ORB initialised too; the other scalars do not.
class EventPropertyValue : public TarvoFramework::XmlDOM::IXmlDOMPersistent {
public:
  // The numbers are fixed: peers and stored formats use them. A vector is 64
  // plus the code of its element type. (NULL is a macro, hence NULL_TYPE; its
  // text name is "NULL".)
  enum StorageType {
    UINT8 = 1,
    INT8 = 2,
    UINT16 = 3,
    INT16 = 4,
    UINT32 = 5,
    INT32 = 6,
    SINGLE_FLOAT = 7,
    DOUBLE_FLOAT = 8,
    STRING = 9,
    BOOLEAN = 10,
    NULL_TYPE = 11,
    UNSUPPORTED = 12,
    UINT8_VECTOR = 65,
    INT8_VECTOR = 66,
    UINT16_VECTOR = 67,
    INT16_VECTOR = 68,
    UINT32_VECTOR = 69,
    INT32_VECTOR = 70,
    SINGLE_FLOAT_VECTOR = 71,
    DOUBLE_FLOAT_VECTOR = 72,
    STRING_VECTOR = 73,
    BOOLEAN_VECTOR = 74
  };

  struct st_table_entry {
    StorageType type;
    const char *name;
  };
  // The 22 storage types and their names, in code order; every name look-up uses it.
  static const st_table_entry st_table[22];

  class ExtractionFailed : public std::runtime_error {
  public:
    explicit ExtractionFailed(const std::string &message) : std::runtime_error(message) {}
  };

  explicit EventPropertyValue(TarvoFramework::IObjectBroker &broker);
  EventPropertyValue(const CORBA::Any &value, TarvoFramework::IObjectBroker &broker);
  EventPropertyValue(const CORBA::Any_var &value, TarvoFramework::IObjectBroker &broker);
  EventPropertyValue(const EventPropertyValue &other);
  virtual ~EventPropertyValue() = default;

  // Deep copy; refuses an empty holder and an UNSUPPORTED Any, leaving the
  // destination unchanged.
  static void Copy(CORBA::Any_var &destination, const CORBA::Any &source);

  // The target keeps its broker; assigning a value its own Any does nothing.
  EventPropertyValue &operator=(const CORBA::Any &value);
  EventPropertyValue &operator=(const CORBA::Any_var &value);
  EventPropertyValue &operator=(const EventPropertyValue &other);

  void CopyOut(CORBA::Any &target) const;
  StorageType GetStorageType() const;

  // Storage-type names; an unknown code or name throws std::invalid_argument.
  static std::string ToString(const StorageType &type);
  static void FromString(const std::string &text, StorageType &type);
  // The name, or the code followed by "?"; never throws.
  static std::string DescribeStorageType(StorageType type);
  std::string DescribeStorageType() const;

  // Scalars: a getter throws ExtractionFailed unless the value holds exactly
  // its storage type; there is no conversion.
  unsigned char GetUInt8() const;
  signed char GetInt8() const;
  unsigned short GetUInt16() const;
  short GetInt16() const;
  unsigned int GetUInt32() const;
  int GetInt32() const;
  float GetSingleFloat() const;
  double GetDoubleFloat() const;
  bool GetBoolean() const;
  std::string GetString() const;

  void SetUInt8(unsigned char value);
  void SetInt8(signed char value);
  void SetUInt16(unsigned short value);
  void SetInt16(short value);
  void SetUInt32(unsigned int value);
  void SetInt32(int value);
  void SetSingleFloat(float value);
  void SetDoubleFloat(double value);
  void SetBoolean(bool value);
  // Keeps the characters before the first NUL byte.
  void SetString(std::string value);

  // Vectors: the broker's errors pass out unchanged.
  void SetUInt8Vector(const unsigned char *items, unsigned long count);
  void SetUInt8Vector(const std::vector<unsigned char> &items);
  void SetByteArray(const TarvoFramework::ByteArray &bytes);
  void SetInt8Vector(const signed char *items, unsigned long count);
  void SetInt8Vector(const std::vector<signed char> &items);
  void SetUInt16Vector(const unsigned short *items, unsigned long count);
  void SetUInt16Vector(const std::vector<unsigned short> &items);
  void SetInt16Vector(const short *items, unsigned long count);
  void SetInt16Vector(const std::vector<short> &items);
  void SetUInt32Vector(const unsigned int *items, unsigned long count);
  void SetUInt32Vector(const std::vector<unsigned int> &items);
  void SetInt32Vector(const int *items, unsigned long count);
  void SetInt32Vector(const std::vector<int> &items);
  void SetSingleFloatVector(const float *items, unsigned long count);
  void SetSingleFloatVector(const std::vector<float> &items);
  void SetDoubleFloatVector(const double *items, unsigned long count);
  void SetDoubleFloatVector(const std::vector<double> &items);
  void SetStringVector(const std::string *items, unsigned long count);
  void SetStringVector(const std::vector<std::string> &items);
  void SetBooleanVector(const bool *items, unsigned long count);
  void SetBooleanVector(const std::vector<bool> &items);

  boost::shared_ptr<std::vector<unsigned char>> GetUInt8Vector() const;
  boost::shared_ptr<TarvoFramework::ByteArray> GetByteArray() const;
  boost::shared_ptr<std::vector<signed char>> GetInt8Vector() const;
  boost::shared_ptr<std::vector<unsigned short>> GetUInt16Vector() const;
  boost::shared_ptr<std::vector<short>> GetInt16Vector() const;
  boost::shared_ptr<std::vector<unsigned int>> GetUInt32Vector() const;
  boost::shared_ptr<std::vector<int>> GetInt32Vector() const;
  boost::shared_ptr<std::vector<float>> GetSingleFloatVector() const;
  boost::shared_ptr<std::vector<double>> GetDoubleFloatVector() const;
  boost::shared_ptr<std::vector<std::string>> GetStringVector() const;
  boost::shared_ptr<std::vector<bool>> GetBooleanVector() const;

  // A text with NUL bytes is kept whole as UINT8_VECTOR, any other as STRING.
  void SetStringVariant(std::string value);
  // The bytes of a UINT8_VECTOR, else GetString().
  std::string GetStringVariant() const;

  // Text form: never throws; empty for NULL, UNSUPPORTED and vectors.
  std::string GetAsString() const;
  // Parses text as the given type; vectors, NULL and UNSUPPORTED are refused.
  void SetAsString(StorageType type, const std::string &text);

  // Same storage type and same value; no conversion between types.
  bool operator==(const EventPropertyValue &other) const;
  bool operator!=(const EventPropertyValue &other) const { return !(*this == other); }

  // The type name and the value; vector items only when showItems is set.
  std::ostream &Describe(std::ostream &stream, bool showItems) const;

  // DOM form, onto the value's own element: attribute "type" with the storage
  // type's name, the value in attribute "value" or in "Element" children. Only
  // the pair's options are used (hexadecimal integers). Load changes the value
  // only once the whole element has been read; a NULL or UNSUPPORTED element
  // leaves it as it was.
  void Load(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) override;
  void Save(pugi::xml_node &node, const TarvoFramework::XmlDOM::XmlNVPBase &pair) const override;

  // Boost XML archive form: "storageType", then "value" except for NULL and
  // UNSUPPORTED. Class version 0. Loads from boost's xml_iarchive and from the settings
  // files' TarvoFramework::SettingsXmlIArchive.
  void save(boost::archive::xml_oarchive &archive, const unsigned int version) const;
  template <class Archive> void load(Archive &archive, const unsigned int version);
  BOOST_SERIALIZATION_SPLIT_MEMBER()

  // Binary images, appended to out (emptied first unless append is set). The
  // native image is the value's bytes in host order with no type, count or
  // terminator; the formatted image follows the format's content algorithm,
  // byte order, padding and truncation.
  void ToBinary(TarvoFramework::ByteArray &out, bool append) const;
  void ToBinary(TarvoFramework::ByteArray &out, const EPVFormatConfig &format, bool append) const;

private:
  // The value as an integer of the unsigned type's width (length algorithms).
  template <class Unsigned>
  void ToBinaryWithLength(TarvoFramework::ByteArray &out, const EPVFormatConfig &format,
                          bool append, StorageType type) const;
  void RawToBinary(TarvoFramework::ByteArray &out, const EPVFormatConfig &format,
                   bool append) const;

  // Form: how the CORBA type goes into and out of an Any (see the source file).
  template <class T, class Form> T GetScalar(StorageType requested) const;
  template <class T, class Form> void SetScalar(T item);
  template <class T>
  void SetVector(const T *items, unsigned long count, CORBA::TypeCode_ptr elementType);
  template <class Container>
  void SetVector(const Container &items, CORBA::TypeCode_ptr elementType);
  template <class Container> boost::shared_ptr<Container> GetVector() const;
  static void CopyFrom(CORBA::Any_var &destination, const CORBA::Any *source);

  // Always holds an Any; a new value holds one of type null.
  CORBA::Any_var held;
  TarvoFramework::IObjectBroker &broker;
};

// The storage type of any Any; count (when given) receives 1 for a scalar, the
// length of a vector, 0 for NULL and UNSUPPORTED and the bound of a STRING.
EventPropertyValue::StorageType GetStorageType(const CORBA::Any &value,
                                               unsigned int *count = nullptr);

// Describe without vector items.
std::ostream &operator<<(std::ostream &stream, const EventPropertyValue &value);

// Reads the element "value" of a boost archive into text.
template <class Archive> void load2(Archive &archive, std::string &text) {
  archive >> boost::serialization::make_nvp("value", text);
}

// Equal counts and equal elements; numeric elements are compared as bytes, so
// float vectors compare bit patterns (unlike float scalars).
template <class Vector> bool VectorsEqual(const Vector &a, const Vector &b) {
  typedef typename Vector::value_type T;
  if (a.size() != b.size())
    return false;
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
    return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
  else
    return std::equal(a.begin(), a.end(), b.begin());
}

namespace detail {
// One element of a vector's description: bytes in hexadecimal, booleans as
// "01"/"00", other numbers as the stream writes them.
inline void DescribeItem(std::ostream &stream, unsigned char item) {
  stream << TarvoFramework::HexText(item, 2);
}
inline void DescribeItem(std::ostream &stream, signed char item) {
  stream << TarvoFramework::HexText(static_cast<unsigned char>(item), 2);
}
inline void DescribeItem(std::ostream &stream, bool item) {
  stream << (item ? "01" : "00");
}
template <class T> void DescribeItem(std::ostream &stream, T item) {
  stream << item;
}
} // namespace detail

// The most items a description lists; the count before them is always the full count.
constexpr std::size_t describedItemsLimit = 100;

// The items part of a numeric or boolean vector's description.
template <class VectorPtr> void DescribeNumeric(std::ostream &stream, const VectorPtr &items) {
  stream << items->size() << " items {";
  std::size_t written = 0;
  for (auto it = items->begin(); it != items->end() && written < describedItemsLimit;
       ++it, ++written) {
    stream << ' ';
    detail::DescribeItem(stream, static_cast<typename VectorPtr::element_type::value_type>(*it));
  }
  stream << " }";
}

} // namespace Tidings
} // namespace Brinewright
