#include "TarvoFramework/cmdtext/XmlCmdOutputFormatter.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <sstream>

namespace Brinewright {
namespace TarvoFramework {

void SetAttribute(pugi::xml_node &element, const std::string &name, const std::string &value) {
  // pugixml takes the value as a terminated string: a zero byte ends it.
  XmlDOM::AppendAttribute(name, element).set_value(value.c_str());
}

XmlCmdOutputFormatter::XmlCmdOutputFormatter(const std::string &argument) : record(argument) {}

void XmlCmdOutputFormatter::AddAttribute(const std::string &name, const std::string &value) {
  record.AddAttribute(name, value);
}

void XmlCmdOutputFormatter::AppendOutput(const char *bytes, unsigned length) {
  record.AppendTag(outputTag, bytes, length);
}

void XmlCmdOutputFormatter::AppendResult(const char *bytes, unsigned length) {
  record.AppendResult(bytes, length);
}

void XmlCmdOutputFormatter::AppendTag(const std::string &tag, const char *bytes, unsigned length) {
  record.AppendTag(tag, bytes, length);
}

std::string XmlCmdOutputFormatter::GetAttribute(const std::string &name) const {
  return record.GetAttribute(name);
}

std::string XmlCmdOutputFormatter::GetOutput() const {
  return record.GetTag(outputTag);
}

std::string XmlCmdOutputFormatter::GetTag(const std::string &tag) const {
  return record.GetTag(tag);
}

boost::shared_ptr<CmdOutputFormatterBase> XmlCmdOutputFormatter::NewChild() {
  auto child = boost::make_shared<XmlCmdOutputFormatter>(record.GetArgument());
  child->SetParent(this);
  NewChild(child);
  return child;
}

bool XmlCmdOutputFormatter::RequiresBinaryEncoding(const std::string &text) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126)
      return true;
  }
  return false;
}

std::string XmlCmdOutputFormatter::EncodeField(const std::string &text,
                                               std::string &encoding) const {
  encoding = "binary.base64";
  std::ostringstream encoded;
  base64_encode(reinterpret_cast<const unsigned char *>(text.data()), text.size(), encoded);
  return encoded.str();
}

std::ostream &XmlCmdOutputFormatter::ToStream(std::ostream &os, unsigned depth,
                                              unsigned maxDepth) const {
  pugi::xml_document document;
  pugi::xml_node root = XmlDOM::AppendChildNode("root", document, pugi::node_element);
  WriteNode(root, depth, maxDepth);
  document.save(os, "\t", pugi::format_no_declaration, pugi::encoding_auto);
  return os;
}

void XmlCmdOutputFormatter::WriteNode(pugi::xml_node &element, unsigned depth,
                                      unsigned maxDepth) const {
  {
    std::lock_guard<std::recursive_mutex> lock(record.Lock());
    if (!Succeeded())
      SetAttribute(element, succeededTag, false);
    if (HasException()) {
      SetAttribute(element, exceptionNameTag, ExceptionName());
      SetAttribute(element, exceptionTextTag, ExceptionText());
    }
    const std::pair<const std::string *, const TimestampValue *> times[] = {
        {&createdTimeTag, &CreateTime()}, {&startTimeTag, &StartTime()}, {&endTimeTag, &EndTime()}};
    for (const auto &time : times)
      if (time.second->WasSet())
        SetAttribute(element, *time.first, time.second->ToString());
    for (const auto &attribute : record.Attributes())
      SetAttribute(element, attribute.first, attribute.second);
    for (const auto &tag : record.Tags())
      SetValueTag(element, tag.first, tag.second);
    for (const auto &result : record.Results())
      SetValueTag(element, resultTag, result);
  }
  // A tag may itself be named "children", so the element is made here, not looked up.
  pugi::xml_node children;
  ForEachChild([&, this](const boost::shared_ptr<CmdOutputFormatterBase> &child) {
    if (!children)
      children = XmlDOM::AppendChildNode(childrenTag, element, pugi::node_element);
    if (auto xml = dynamic_cast<const XmlCmdOutputFormatter *>(child.get())) {
      pugi::xml_node childElement = XmlDOM::AppendChildNode(childTag, children, pugi::node_element);
      xml->WriteNode(childElement, depth + 1, maxDepth);
      return;
    }
    std::ostringstream text;
    child->ToStream(text, depth + 1, maxDepth);
    SetValueTag(children, childTag, text.str());
  });
}

} // namespace TarvoFramework
} // namespace Brinewright
