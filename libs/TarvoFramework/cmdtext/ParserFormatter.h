#pragma once

#include "TarvoFramework/cmdtext/PacketParserFormatter.h"

#include <boost/shared_ptr.hpp>

#include <map>
#include <string>

namespace Brinewright {
namespace TarvoFramework {
namespace PacketParserFormatter {

// Reads packet descriptions and answers name lookups in its item table. Items are not built
// from a description yet: Initialize checks the description and echoes its items on standard
// output, and the table stays empty.
class ParserFormatter : public IPFParserFormatter {
public:
  ParserFormatter() {}
  ~ParserFormatter() override {}

  // Reads the whole description; the first fault in it passes out unchanged, after the items
  // before it were echoed.
  void Initialize(const std::string &fileName);
  void Clear() { items.clear(); }

  bool Has(const std::string &name) const override { return items.count(name) != 0; }
  IPFNamedItem &Lookup(const std::string &name) override;
  const IPFNamedItem &Lookup(const std::string &name) const override;

  boost::shared_ptr<IPFNamedItem> CreateNamedItem(const std::string &category,
                                                  const AttributeTable &attributes) override;
  boost::shared_ptr<IPFFormatter> CreateFormatter(const std::string &name) override;
  bool HasDomain(const std::string &name) const override { return Has(name); }
  IPFDomain *LookupDomain(const std::string &name) override;
  const IPFDomain *LookupDomain(const std::string &name) const override;
  boost::shared_ptr<IPFStorableItem> Parse(const ByteArray &packet,
                                           const std::string &formatName) override;

private:
  std::map<std::string, boost::shared_ptr<IPFNamedItem>> items;
};

} // namespace PacketParserFormatter
} // namespace TarvoFramework
} // namespace Brinewright
