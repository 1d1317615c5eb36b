#include "TarvoFramework/cmdtext/CmdOutputFormatter.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include "TarvoFramework/values/ByteArray.h"
#include "TarvoFramework/values/DecodeCORBAException.h"

#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace Brinewright {
namespace TarvoFramework {

const std::string CmdOutputFormatter::commandTag = "cmd";
const std::string CmdOutputFormatter::outputTag = "output";
const std::string CmdOutputFormatter::resultTag = "result";
const std::string CmdOutputFormatter::succeededTag = "succeeded";
const std::string CmdOutputFormatter::exceptionNameTag = "exception";
const std::string CmdOutputFormatter::exceptionTextTag = "errormsg";
const std::string CmdOutputFormatter::createdTimeTag = "create-time";
const std::string CmdOutputFormatter::startTimeTag = "start-time";
const std::string CmdOutputFormatter::endTimeTag = "end-time";
const std::string CmdOutputFormatter::childrenTag = "children";
const std::string CmdOutputFormatter::childTag = "child";
const std::string CmdOutputFormatter::valueTag = "value";

CmdOutputFormatter::CmdOutputFormatter()
    : outputSink(*this), createTime(true), startTime(true), endTime(true),
      outputStream(outputSink) {
  createTime.SetNow();
}

CmdOutputFormatter::~CmdOutputFormatter() {
  // The rendering is gone by now: closing the stream would flush into its pure AppendOutput,
  // so what is still buffered is dropped.
  outputStream.set_auto_close(false);
}

void CmdOutputFormatter::CheckAppendAllowed() const {
  if (!started)
    throw std::runtime_error("Command has not started yet");
  if (completed)
    throw std::runtime_error("Command has completed already");
}

void CmdOutputFormatter::AppendOutput(const ByteArray &bytes) {
  CheckAppendAllowed();
  AppendOutput(reinterpret_cast<const char *>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

void CmdOutputFormatter::AppendOutput(const std::string &text) {
  CheckAppendAllowed();
  AppendOutput(text.data(), static_cast<unsigned>(text.size()));
}

void CmdOutputFormatter::AppendResult(const ByteArray &bytes) {
  CheckAppendAllowed();
  AppendResult(reinterpret_cast<const char *>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

void CmdOutputFormatter::AppendResult(const std::string &text) {
  CheckAppendAllowed();
  AppendResult(text.data(), static_cast<unsigned>(text.size()));
}

void CmdOutputFormatter::FlagStarted() {
  if (started)
    throw std::runtime_error("Command already started");
  if (completed)
    throw std::runtime_error("Command has completed already");
  startTime.SetNow();
  started = true;
}

void CmdOutputFormatter::Complete() {
  if (completed)
    throw std::runtime_error("Command has completed already");
  endTime.SetNow();
  completed = true;
}

void CmdOutputFormatter::FlagCompleted(bool success) {
  Complete();
  succeeded = success;
  hasException = false;
  exceptionName.clear();
  exceptionText.clear();
}

void CmdOutputFormatter::FlagCompleted(const std::exception &e) {
  Complete();
  hasException = true;
  succeeded = false;
  exceptionName = RunTimeTypeName(typeid(e));
  exceptionText = e.what();
}

void CmdOutputFormatter::FlagCompleted(CORBA::Exception &e) {
  Complete();
  hasException = true;
  succeeded = false;
  exceptionName = e._rep_id();
  exceptionText = DecodeCORBAException(e);
}

void CmdOutputFormatter::GetChildren(
    std::vector<boost::shared_ptr<CmdOutputFormatterBase>> &out) const {
  std::lock_guard<std::recursive_mutex> lock(childrenLock);
  out = children;
}

std::string CmdOutputFormatter::GetCommandName() const {
  return GetAttribute(commandTag);
}

void CmdOutputFormatter::SetCommandName(const std::string &name) {
  AddAttribute(commandTag, name);
}

void CmdOutputFormatter::NewChild(const boost::shared_ptr<CmdOutputFormatterBase> &child) {
  if (!child)
    throw std::invalid_argument("Cannot insert null child formatter into array");
  std::lock_guard<std::recursive_mutex> lock(childrenLock);
  for (const auto &existing : children)
    if (existing == child)
      return;
  children.push_back(child);
}

void CmdOutputFormatter::NewChild(CmdOutputFormatterBase *child) {
  std::lock_guard<std::recursive_mutex> lock(childrenLock);
  // A child the tree owns already must not get a second owner.
  for (const auto &existing : children)
    if (existing.get() == child)
      return;
  NewChild(boost::shared_ptr<CmdOutputFormatterBase>(child));
}

std::string CmdOutputFormatter::ToString(unsigned depth, unsigned maxDepth) const {
  std::ostringstream os;
  ToStream(os, depth, maxDepth);
  return os.str();
}

void CmdOutputRecord::AddAttribute(const std::string &name, const std::string &value) {
  if (name.empty())
    throw std::invalid_argument("Cannot add an attribute with an empty name");
  std::lock_guard<std::recursive_mutex> guard(lock);
  attributes[name] = value;
}

void CmdOutputRecord::AppendTag(const std::string &tag, const char *bytes, unsigned length) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  tags[tag].append(bytes, length);
}

void CmdOutputRecord::AppendResult(const char *bytes, unsigned length) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  results.emplace_back(bytes, length);
}

std::string CmdOutputRecord::GetAttribute(const std::string &name) const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const auto found = attributes.find(name);
  return found == attributes.end() ? std::string() : found->second;
}

std::string CmdOutputRecord::GetTag(const std::string &tag) const {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const auto found = tags.find(tag);
  return found == tags.end() ? std::string() : found->second;
}

} // namespace TarvoFramework
} // namespace Brinewright
