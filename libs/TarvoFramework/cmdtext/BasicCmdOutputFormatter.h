#pragma once

#include "TarvoFramework/cmdtext/CmdOutputFormatter.h"

namespace Brinewright {
namespace TarvoFramework {

// The plain-text reply: the command's output as written, preceded by bracketed lines
// ([succeeded:false], [exception:...], [errormsg:...]) only when the command did not succeed.
// Results, other tags, the command name and the times are kept but not shown.
class BasicCmdOutputFormatter : public CmdOutputFormatter {
public:
  explicit BasicCmdOutputFormatter(const std::string &argument = std::string());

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
  // A reply is never empty: a blank stands for nothing written at the start of a stream.
  std::ostream &ToStream(std::ostream &os, unsigned depth, unsigned maxDepth) const override;

  // The descriptor argument, handed on to every child.
  const std::string &GetArgument() const { return record.GetArgument(); }

private:
  void WriteNode(std::ostream &os, unsigned depth, unsigned maxDepth) const;

  CmdOutputRecord record;
};

} // namespace TarvoFramework
} // namespace Brinewright
