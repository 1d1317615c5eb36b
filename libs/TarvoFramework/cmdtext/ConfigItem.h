#pragma once

#include "TarvoFramework/cmdtext/ConfigStream.h"
#include "TarvoFramework/cmdtext/PacketParserFormatter.h"

#include <boost/shared_ptr.hpp>

#include <initializer_list>
#include <list>
#include <ostream>
#include <string>

namespace Brinewright {
namespace TarvoFramework {
namespace PacketParserFormatter {
namespace Detail {

// Raises ConfigFileParserError with the text "path(token line): message".
[[noreturn]] void DoThrow(const ConfigStream::Token &token, const ConfigStream &stream,
                          const std::string &message);

// One item of a packet description: a category, named attributes (names compared without
// regard to case, one of them "name") and, for a top-level item, a block of member items.
class ConfigItem {
public:
  typedef std::list<boost::shared_ptr<ConfigItem>> ItemList;

  ConfigItem() {}
  virtual ~ConfigItem() {}

  // Reads one item; false at the end of the description. A member item has no block.
  bool Initialize(ConfigStream &stream, bool member);

  const std::string &GetCategory() const { return category; }
  const AttributeTable &GetAttributes() const { return attributes; }
  // Null when the item has no block.
  const boost::shared_ptr<ItemList> &GetMembers() const { return members; }

private:
  AttributeTable attributes;
  std::string category;
  boost::shared_ptr<ItemList> members;
};

// The item as description text, without a line end after its ";".
std::ostream &operator<<(std::ostream &os, const ConfigItem &item);

} // namespace Detail
} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
