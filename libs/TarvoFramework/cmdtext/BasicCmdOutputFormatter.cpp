#include "TarvoFramework/cmdtext/BasicCmdOutputFormatter.h"

#include "TarvoFramework/values/TextUtilities.h"

#include <boost/make_shared.hpp>

#include <sstream>

namespace Brinewright {
namespace TarvoFramework {

namespace {

void WriteLine(std::ostream &os, const std::string &name, const std::string &value) {
  os << '[' << name << ':' << value << ']' << std::endl;
}

} // namespace

BasicCmdOutputFormatter::BasicCmdOutputFormatter(const std::string &argument) : record(argument) {}

void BasicCmdOutputFormatter::AddAttribute(const std::string &name, const std::string &value) {
  record.AddAttribute(name, value);
}

void BasicCmdOutputFormatter::AppendOutput(const char *bytes, unsigned length) {
  record.AppendTag(outputTag, bytes, length);
}

void BasicCmdOutputFormatter::AppendResult(const char *bytes, unsigned length) {
  record.AppendResult(bytes, length);
}

void BasicCmdOutputFormatter::AppendTag(const std::string &tag, const char *bytes,
                                        unsigned length) {
  record.AppendTag(tag, bytes, length);
}

std::string BasicCmdOutputFormatter::GetAttribute(const std::string &name) const {
  return record.GetAttribute(name);
}

std::string BasicCmdOutputFormatter::GetOutput() const {
  return record.GetTag(outputTag);
}

std::string BasicCmdOutputFormatter::GetTag(const std::string &tag) const {
  return record.GetTag(tag);
}

boost::shared_ptr<CmdOutputFormatterBase> BasicCmdOutputFormatter::NewChild() {
  auto child = boost::make_shared<BasicCmdOutputFormatter>(record.GetArgument());
  child->SetParent(this);
  NewChild(child);
  return child;
}

std::ostream &BasicCmdOutputFormatter::ToStream(std::ostream &os, unsigned depth,
                                                unsigned maxDepth) const {
  WriteNode(os, depth, maxDepth);
  if (os.tellp() == std::streampos(0))
    os << ' ';
  return os;
}

void BasicCmdOutputFormatter::WriteNode(std::ostream &os, unsigned depth, unsigned maxDepth) const {
  {
    std::lock_guard<std::recursive_mutex> lock(record.Lock());
    if (!Succeeded())
      WriteLine(os, succeededTag, BooleanToString(false));
    if (HasException()) {
      WriteLine(os, exceptionNameTag, ExceptionName());
      WriteLine(os, exceptionTextTag, ExceptionText());
    }
    for (const auto &attribute : record.Attributes())
      if (attribute.first == exceptionNameTag || attribute.first == exceptionTextTag ||
          attribute.first == succeededTag)
        WriteLine(os, attribute.first, attribute.second);
    const auto output = record.Tags().find(outputTag);
    if (output != record.Tags().end())
      os << output->second;
  }
  ForEachChild([&](const boost::shared_ptr<CmdOutputFormatterBase> &child) {
    if (auto basic = dynamic_cast<const BasicCmdOutputFormatter *>(child.get())) {
      basic->WriteNode(os, depth + 1, maxDepth);
      return;
    }
    std::ostringstream text;
    child->ToStream(text, depth + 1, maxDepth);
    os << text.str();
  });
}

} // namespace TarvoFramework
} // namespace Brinewright
