#include "TarvoFramework/cmdtext/CmdOutputFormatterAlias.h"

#include <memory>
#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

CmdOutputFormatterBase &CmdOutputFormatterAlias::Target() const {
  if (!target)
    throw std::logic_error("CmdOutputFormatterAlias has no target formatter");
  return *target;
}

void CmdOutputFormatterAlias::AddAttribute(const std::string &name, const std::string &value) {
  if (target)
    target->AddAttribute(name, value);
}

void CmdOutputFormatterAlias::AppendOutput(const char *bytes, unsigned length) {
  if (target)
    target->AppendOutput(bytes, length);
}

void CmdOutputFormatterAlias::AppendResult(const char *bytes, unsigned length) {
  if (target)
    target->AppendResult(bytes, length);
}

void CmdOutputFormatterAlias::AppendTag(const std::string &tag, const char *bytes,
                                        unsigned length) {
  if (target)
    target->AppendTag(tag, bytes, length);
}

std::string CmdOutputFormatterAlias::GetAttribute(const std::string &name) const {
  return target ? target->GetAttribute(name) : std::string();
}

std::string CmdOutputFormatterAlias::GetOutput() const {
  return target ? target->GetOutput() : std::string();
}

std::string CmdOutputFormatterAlias::GetTag(const std::string &tag) const {
  return target ? target->GetTag(tag) : std::string();
}

boost::shared_ptr<CmdOutputFormatterBase> CmdOutputFormatterAlias::NewChild() {
  return target ? target->NewChild() : boost::shared_ptr<CmdOutputFormatterBase>();
}

std::ostream &CmdOutputFormatterAlias::ToStream(std::ostream &os, unsigned depth,
                                                unsigned maxDepth) const {
  return target ? target->ToStream(os, depth, maxDepth) : os;
}

void CmdOutputFormatterAlias::AppendOutput(const ByteArray &bytes) {
  if (target)
    target->AppendOutput(bytes);
}

void CmdOutputFormatterAlias::AppendOutput(const std::string &text) {
  if (target)
    target->AppendOutput(text);
}

void CmdOutputFormatterAlias::AppendResult(const ByteArray &bytes) {
  if (target)
    target->AppendResult(bytes);
}

void CmdOutputFormatterAlias::AppendResult(const std::string &text) {
  if (target)
    target->AppendResult(text);
}

bool CmdOutputFormatterAlias::FlaggedCompleted() const {
  return target && target->FlaggedCompleted();
}

bool CmdOutputFormatterAlias::FlaggedStarted() const {
  return target && target->FlaggedStarted();
}

void CmdOutputFormatterAlias::GetChildren(
    std::vector<boost::shared_ptr<CmdOutputFormatterBase>> &out) const {
  if (target)
    target->GetChildren(out);
}

std::string CmdOutputFormatterAlias::GetCommandName() const {
  return target ? target->GetCommandName() : std::string();
}

CmdOutputFormatterBase *CmdOutputFormatterAlias::GetParent() const {
  return target ? target->GetParent() : nullptr;
}

void CmdOutputFormatterAlias::NewChild(const boost::shared_ptr<CmdOutputFormatterBase> &child) {
  if (target)
    target->NewChild(child);
}

void CmdOutputFormatterAlias::NewChild(CmdOutputFormatterBase *child) {
  // Ownership passes to the tree; without a target the child is released here.
  std::unique_ptr<CmdOutputFormatterBase> owned(child);
  if (target)
    target->NewChild(owned.release());
}

void CmdOutputFormatterAlias::SetCommandName(const std::string &name) {
  if (target)
    target->SetCommandName(name);
}

void CmdOutputFormatterAlias::SetParent(CmdOutputFormatterBase *parent) {
  if (target)
    target->SetParent(parent);
}

std::string CmdOutputFormatterAlias::ToString(unsigned depth, unsigned maxDepth) const {
  return target ? target->ToString(depth, maxDepth) : std::string();
}

} // namespace TarvoFramework
} // namespace Brinewright
