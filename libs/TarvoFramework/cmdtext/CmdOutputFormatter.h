#pragma once

#include "TarvoFramework/cmdtext/CmdOutputFormatterBase.h"

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// The state every formatter shares: lifecycle flags and times, the exception that ended the
// command, the output stream, the parent and the children. The renderings add the storage
// (CmdOutputRecord) and the text.
class CmdOutputFormatter : public CmdOutputFormatterBase {
public:
  // The vocabulary of names that the renderings and their users share.
  static const std::string commandTag;
  static const std::string outputTag;
  static const std::string resultTag;
  static const std::string succeededTag;
  static const std::string exceptionNameTag;
  static const std::string exceptionTextTag;
  static const std::string createdTimeTag;
  static const std::string startTimeTag;
  static const std::string endTimeTag;
  static const std::string childrenTag;
  static const std::string childTag;
  static const std::string valueTag;

  CmdOutputFormatter();
  ~CmdOutputFormatter() override;

  using CmdOutputFormatterBase::AppendOutput;
  using CmdOutputFormatterBase::AppendResult;
  using CmdOutputFormatterBase::NewChild;

  void AppendOutput(const ByteArray &bytes) override;
  void AppendOutput(const std::string &text) override;
  void AppendResult(const ByteArray &bytes) override;
  void AppendResult(const std::string &text) override;
  TimestampValue &CreateTime() override { return createTime; }
  const TimestampValue &CreateTime() const override { return createTime; }
  TimestampValue &EndTime() override { return endTime; }
  const TimestampValue &EndTime() const override { return endTime; }
  void FlagCompleted(CORBA::Exception &e) override;
  void FlagCompleted(const std::exception &e) override;
  void FlagCompleted(bool succeeded) override;
  void FlagStarted() override;
  bool FlaggedCompleted() const override { return completed; }
  bool FlaggedStarted() const override { return started; }
  void GetChildren(std::vector<boost::shared_ptr<CmdOutputFormatterBase>> &out) const override;
  std::string GetCommandName() const override;
  CmdOutputFormatterBase *GetParent() const override { return parent; }
  void NewChild(const boost::shared_ptr<CmdOutputFormatterBase> &child) override;
  void NewChild(CmdOutputFormatterBase *child) override;
  std::ostream &Output() override { return outputStream; }
  const std::ostream &Output() const override { return outputStream; }
  void SetCommandName(const std::string &name) override;
  void SetParent(CmdOutputFormatterBase *newParent) override { parent = newParent; }
  TimestampValue &StartTime() override { return startTime; }
  const TimestampValue &StartTime() const override { return startTime; }
  std::string ToString(unsigned depth, unsigned maxDepth) const override;

protected:
  bool Succeeded() const { return succeeded; }
  bool HasException() const { return hasException; }
  const std::string &ExceptionName() const { return exceptionName; }
  const std::string &ExceptionText() const { return exceptionText; }

  // Calls visit(child) for each child in order, under the children lock.
  template <class Visit> void ForEachChild(Visit visit) const {
    std::lock_guard<std::recursive_mutex> lock(childrenLock);
    for (const auto &child : children)
      visit(child);
  }

private:
  void CheckAppendAllowed() const;
  void Complete();

  StreamSink<CmdOutputFormatterBase, char> outputSink;
  TimestampValue createTime;
  TimestampValue startTime;
  TimestampValue endTime;
  OutputStream outputStream;
  bool started = false;
  bool completed = false;
  bool hasException = false;
  bool succeeded = false;
  std::string exceptionName;
  std::string exceptionText;
  CmdOutputFormatterBase *parent = nullptr;
  mutable std::recursive_mutex childrenLock;
  std::vector<boost::shared_ptr<CmdOutputFormatterBase>> children;
};

// The storage both renderings keep: attributes by name, tags that accumulate text, and the
// results in order, all under one recursive lock.
class CmdOutputRecord {
public:
  explicit CmdOutputRecord(const std::string &argument) : argument(argument) {}

  // An empty name throws std::invalid_argument "Cannot add an attribute with an empty name".
  void AddAttribute(const std::string &name, const std::string &value);
  void AppendTag(const std::string &tag, const char *bytes, unsigned length);
  void AppendResult(const char *bytes, unsigned length);
  std::string GetAttribute(const std::string &name) const;
  std::string GetTag(const std::string &tag) const;
  const std::string &GetArgument() const { return argument; }

  // For rendering; read these only while holding Lock().
  std::recursive_mutex &Lock() const { return lock; }
  const std::list<std::string> &Results() const { return results; }
  const std::map<std::string, std::string> &Attributes() const { return attributes; }
  const std::map<std::string, std::string> &Tags() const { return tags; }

private:
  mutable std::recursive_mutex lock;
  std::list<std::string> results;
  const std::string argument;
  std::map<std::string, std::string> attributes;
  std::map<std::string, std::string> tags;
};

} // namespace TarvoFramework
} // namespace Brinewright
