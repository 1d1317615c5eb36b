#include "TarvoFramework/cmdtext/PacketParserFormatter.h"

#include "TarvoFramework/values/Exception.h"

namespace Brinewright {
namespace TarvoFramework {
namespace PacketParserFormatter {

const std::string AttributeName_endian = "endian";
const std::string AttributeName_name = "name";
const std::string AttributeName_position = "position";
const std::string AttributeName_size = "size";
const std::string AttributeName_size_bytes = "size_bytes";
const std::string AttributeName_size_max = "size_max";
const std::string AttributeName_size_min = "size_min";
const std::string AttributeName_type = "type";
const std::string AttributeName_within = "within";
const std::string Category_domain = "Domain";
const std::string Category_domain_member = "DomainMember";
const std::string Category_enumeration = "Enumeration";
const std::string Category_enumeration_value = "EnumerationValue";
const std::string Category_field = "Field";
const std::string Category_format = "Format";
const std::string Category_linkage = "Linkage";
const std::string EndianTag_big = "big";
const std::string EndianTag_little = "little";
const std::string PositionTag_begin_offset = "begin+";
const std::string PositionTag_end_offset = "end-";
const std::string PositionTag_follows = "follows:";
const std::string PositionTag_preceeds = "preceeds:";
const std::string SizeTag_linked = "linked:";
const std::string SizeType_remaining = "remaining";
const std::string TypeName_bit = "bit";
const std::string TypeName_byte = "byte";
const std::string TypeName_char = "char";
const std::string TypeName_short = "short";
const std::string TypeName_ushort = "ushort";
const std::string TypeName_long = "long";
const std::string TypeName_ulong = "ulong";
const std::string TypeName_longlong = "longlong";
const std::string TypeName_ulonglong = "ulonglong";
const std::string TypeName_float = "float";
const std::string TypeName_double = "double";

std::string SystemError::DescribeError(int errorNumber) {
  return GetErrorDescription(errorNumber);
}

} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
