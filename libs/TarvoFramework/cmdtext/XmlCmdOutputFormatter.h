#pragma once

#include "TarvoFramework/cmdtext/CmdOutputFormatter.h"
#include "TarvoFramework/settings/BwtTarvoXmlDOM.h"

#include <pugixml.hpp>

namespace Brinewright {
namespace TarvoFramework {

// Appends an attribute to an element and sets its value; a bool is written "true"/"false".
void SetAttribute(pugi::xml_node &element, const std::string &name, const std::string &value);
template <class T> void SetAttribute(pugi::xml_node &element, const std::string &name, T value) {
  XmlDOM::AppendAttribute(name, element).set_value(value);
}

// The machine-readable reply: everything the record holds (success, exception, times,
// attributes, tags, results and children) as one XML element tree "root". Texts over 40
// bytes that are not printable travel in Base64.
class XmlCmdOutputFormatter : public CmdOutputFormatter {
public:
  explicit XmlCmdOutputFormatter(const std::string &argument = std::string());

  using CmdOutputFormatter::AppendOutput;
  using CmdOutputFormatter::AppendResult;
  using CmdOutputFormatter::NewChild;

  void AddAttribute(const std::string &name, const std::string &value) override;
  void AppendOutput(const char *bytes, unsigned length) override;
  void AppendResult(const char *bytes, unsigned length) override;
  void AppendTag(const std::string &tag, const char *bytes, unsigned length) override;
  std::string GetAttribute(const std::string &name) const override;
  std::string GetOutput() const override;
  std::string GetTag(const std::string &tag) const override;
  boost::shared_ptr<CmdOutputFormatterBase> NewChild() override;
  std::ostream &ToStream(std::ostream &os, unsigned depth, unsigned maxDepth) const override;

  const std::string &GetArgument() const { return record.GetArgument(); }

  // True when a byte of the text is outside the printable 32 to 126.
  static bool RequiresBinaryEncoding(const std::string &text);
  // The Base64 of the text; sets encoding to its name, "binary.base64".
  std::string EncodeField(const std::string &text, std::string &encoding) const;

  // Appends the element name to parent: a text over 40 bytes that is not printable goes in
  // Base64 as the element's text with the attribute "dt:dt" naming the encoding; any other
  // goes unchanged in the attribute "value". A numbered tag "<word> <number>" (a reply's
  // lines or sets) becomes the element word with the attribute "number": a blank in an
  // element name would make the reply no XML at all.
  template <class Node>
  void SetValueTag(Node &parent, const std::string &name, const std::string &text) const {
    const std::size_t blank = name.find(' ');
    pugi::xml_node element =
        XmlDOM::AppendChildNode(name.substr(0, blank), parent, pugi::node_element);
    if (blank != std::string::npos)
      SetAttribute(element, "number", name.substr(blank + 1));
    if (text.size() > 40 && RequiresBinaryEncoding(text)) {
      std::string encoding;
      const std::string encoded = EncodeField(text, encoding);
      if (!encoding.empty())
        SetAttribute(element, "dt:dt", encoding);
      XmlDOM::AppendChildNode("", element, pugi::node_pcdata).set_value(encoded.c_str());
      return;
    }
    SetAttribute(element, valueTag, text);
  }

private:
  void WriteNode(pugi::xml_node &element, unsigned depth, unsigned maxDepth) const;

  CmdOutputRecord record;
};

} // namespace TarvoFramework
} // namespace Brinewright
