#include "TarvoFramework/cmdtext/ParserFormatter.h"

#include "TarvoFramework/cmdtext/ConfigItem.h"
#include "TarvoFramework/cmdtext/ConfigStream.h"

#include <iostream>

namespace Brinewright {
namespace TarvoFramework {
namespace PacketParserFormatter {

void ParserFormatter::Initialize(const std::string &fileName) {
  Detail::ConfigStream stream(fileName);
  for (;;) {
    Detail::ConfigItem item;
    if (!item.Initialize(stream, false))
      return;
    std::cout << item << std::endl;
  }
}

IPFNamedItem &ParserFormatter::Lookup(const std::string &name) {
  const auto &self = *this;
  return const_cast<IPFNamedItem &>(self.Lookup(name));
}

const IPFNamedItem &ParserFormatter::Lookup(const std::string &name) const {
  const auto found = items.find(name);
  if (found == items.end())
    throw NoSuchItemName("There is no item name '" + name + "' defined");
  return *found->second;
}

IPFDomain *ParserFormatter::LookupDomain(const std::string &name) {
  const auto &self = *this;
  return const_cast<IPFDomain *>(self.LookupDomain(name));
}

const IPFDomain *ParserFormatter::LookupDomain(const std::string &name) const {
  const auto found = items.find(name);
  if (found == items.end())
    throw NoSuchDomainName("There is no domain name '" + name + "' defined");
  return dynamic_cast<const IPFDomain *>(found->second.get());
}

boost::shared_ptr<IPFNamedItem> ParserFormatter::CreateNamedItem(const std::string &,
                                                                 const AttributeTable &) {
  return boost::shared_ptr<IPFNamedItem>();
}

boost::shared_ptr<IPFFormatter> ParserFormatter::CreateFormatter(const std::string &) {
  return boost::shared_ptr<IPFFormatter>();
}

boost::shared_ptr<IPFStorableItem> ParserFormatter::Parse(const ByteArray &, const std::string &) {
  return boost::shared_ptr<IPFStorableItem>();
}

} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
