#pragma once

// The public face of the packet description reader: the vocabulary of the description
// language, the exceptions, and the interfaces of a parser-formatter and of its items.

#include <boost/shared_ptr.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace Brinewright {
namespace TarvoFramework {

class ByteArray;

namespace PacketParserFormatter {

extern const std::string AttributeName_endian;
extern const std::string AttributeName_name;
extern const std::string AttributeName_position;
extern const std::string AttributeName_size;
extern const std::string AttributeName_size_bytes;
extern const std::string AttributeName_size_max;
extern const std::string AttributeName_size_min;
extern const std::string AttributeName_type;
extern const std::string AttributeName_within;
extern const std::string Category_domain;
extern const std::string Category_domain_member;
extern const std::string Category_enumeration;
extern const std::string Category_enumeration_value;
extern const std::string Category_field;
extern const std::string Category_format;
extern const std::string Category_linkage;
extern const std::string EndianTag_big;
extern const std::string EndianTag_little;
extern const std::string PositionTag_begin_offset;
extern const std::string PositionTag_end_offset;
extern const std::string PositionTag_follows;
extern const std::string PositionTag_preceeds;
extern const std::string SizeTag_linked;
extern const std::string SizeType_remaining;
extern const std::string TypeName_bit;
extern const std::string TypeName_byte;
extern const std::string TypeName_char;
extern const std::string TypeName_short;
extern const std::string TypeName_ushort;
extern const std::string TypeName_long;
extern const std::string TypeName_ulong;
extern const std::string TypeName_longlong;
extern const std::string TypeName_ulonglong;
extern const std::string TypeName_float;
extern const std::string TypeName_double;

#define TARVO_PPF_EXCEPTION(Name)                                                                  \
  class Name : public std::runtime_error {                                                         \
  public:                                                                                          \
    explicit Name(const std::string &message) : std::runtime_error(message) {}                     \
  }

TARVO_PPF_EXCEPTION(NoSuchItemName);
TARVO_PPF_EXCEPTION(NoSuchDomainName);
TARVO_PPF_EXCEPTION(FailedToOpenLexicalAnalyzer);
TARVO_PPF_EXCEPTION(LexicalAnalysisError);
TARVO_PPF_EXCEPTION(ConfigFileParserError);
TARVO_PPF_EXCEPTION(UnexpectedEndOfStream);
// Declared for building items from a description, which nothing does yet.
TARVO_PPF_EXCEPTION(BadAttributeName);
TARVO_PPF_EXCEPTION(BadAttributeValue);
TARVO_PPF_EXCEPTION(CircularDependency);
TARVO_PPF_EXCEPTION(FileNotFound);
TARVO_PPF_EXCEPTION(ItemIsNotADomain);

#undef TARVO_PPF_EXCEPTION

class SystemError : public std::runtime_error {
public:
  SystemError(const std::string &message, int errorNumber)
      : std::runtime_error(message), errorNumber(errorNumber) {}

  int GetErrorNumber() const { return errorNumber; }
  std::string DescribeError() const { return DescribeError(errorNumber); }
  static std::string DescribeError(int errorNumber);

private:
  int errorNumber;
};

// Attribute table of a description item: upper-case name -> (name as written, value).
typedef std::map<std::string, std::pair<std::string, std::string>> AttributeTable;

// Items built from a description. Building them is still open, so these interfaces carry no
// operations yet.
class IPFNamedItem {
public:
  virtual ~IPFNamedItem() {}
};

class IPFStorableItem : public IPFNamedItem {};

class IPFItemLookup {
public:
  virtual ~IPFItemLookup() {}
  virtual bool Has(const std::string &name) const = 0;
  virtual IPFNamedItem &Lookup(const std::string &name) = 0;
  virtual const IPFNamedItem &Lookup(const std::string &name) const = 0;
};

class IPFDomain : public IPFNamedItem, public IPFItemLookup {};

class IPFFormatter : public IPFStorableItem, public IPFItemLookup {};

class IPFParserFormatter : public IPFItemLookup {
public:
  virtual boost::shared_ptr<IPFNamedItem> CreateNamedItem(const std::string &category,
                                                          const AttributeTable &attributes) = 0;
  virtual boost::shared_ptr<IPFFormatter> CreateFormatter(const std::string &name) = 0;
  virtual bool HasDomain(const std::string &name) const = 0;
  // Null when the item of that name is not a domain.
  virtual IPFDomain *LookupDomain(const std::string &name) = 0;
  virtual const IPFDomain *LookupDomain(const std::string &name) const = 0;
  virtual boost::shared_ptr<IPFStorableItem> Parse(const ByteArray &packet,
                                                   const std::string &formatName) = 0;
};

} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
