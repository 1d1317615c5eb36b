#pragma once

#include "TarvoFramework/cmdtext/CmdOutputFormatterBase.h"

namespace Brinewright {
namespace TarvoFramework {

// A second handle on a formatter that passes everything through except the lifecycle:
// whoever holds it can write into the command's record and read it, but cannot start or
// complete the command. An alias without a target has nothing to return by reference; those
// accessors throw std::logic_error.
class CmdOutputFormatterAlias : public CmdOutputFormatterBase {
public:
  explicit CmdOutputFormatterAlias(const boost::shared_ptr<CmdOutputFormatterBase> &target)
      : target(target) {}

  void AddAttribute(const std::string &name, const std::string &value) override;
  void AppendOutput(const char *bytes, unsigned length) override;
  void AppendResult(const char *bytes, unsigned length) override;
  void AppendTag(const std::string &tag, const char *bytes, unsigned length) override;
  std::string GetAttribute(const std::string &name) const override;
  std::string GetOutput() const override;
  std::string GetTag(const std::string &tag) const override;
  boost::shared_ptr<CmdOutputFormatterBase> NewChild() override;
  std::ostream &ToStream(std::ostream &os, unsigned depth, unsigned maxDepth) const override;
  void AppendOutput(const ByteArray &bytes) override;
  void AppendOutput(const std::string &text) override;
  void AppendResult(const ByteArray &bytes) override;
  void AppendResult(const std::string &text) override;
  TimestampValue &CreateTime() override { return Target().CreateTime(); }
  const TimestampValue &CreateTime() const override { return Target().CreateTime(); }
  TimestampValue &EndTime() override { return Target().EndTime(); }
  const TimestampValue &EndTime() const override { return Target().EndTime(); }
  // The lifecycle belongs to the target's owner: these do nothing.
  void FlagCompleted(CORBA::Exception &) override {}
  void FlagCompleted(const std::exception &) override {}
  void FlagCompleted(bool) override {}
  void FlagStarted() override {}
  bool FlaggedCompleted() const override;
  bool FlaggedStarted() const override;
  void GetChildren(std::vector<boost::shared_ptr<CmdOutputFormatterBase>> &out) const override;
  std::string GetCommandName() const override;
  CmdOutputFormatterBase *GetParent() const override;
  void NewChild(const boost::shared_ptr<CmdOutputFormatterBase> &child) override;
  void NewChild(CmdOutputFormatterBase *child) override;
  std::ostream &Output() override { return Target().Output(); }
  const std::ostream &Output() const override { return Target().Output(); }
  void SetCommandName(const std::string &name) override;
  void SetParent(CmdOutputFormatterBase *parent) override;
  TimestampValue &StartTime() override { return Target().StartTime(); }
  const TimestampValue &StartTime() const override { return Target().StartTime(); }
  std::string ToString(unsigned depth, unsigned maxDepth) const override;

private:
  CmdOutputFormatterBase &Target() const;

  boost::shared_ptr<CmdOutputFormatterBase> target;
};

} // namespace TarvoFramework
} // namespace Brinewright
