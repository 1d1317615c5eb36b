#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <exception>
#include <ostream>
#include <string>
#include <sys/time.h>
#include <vector>

namespace CORBA {
class Exception;
}

namespace Brinewright {
namespace TarvoFramework {

class ByteArray;

// The record of one command's reply: its name, output, results, named tags and attributes,
// its times, whether it succeeded or which exception ended it, and the records of
// sub-commands as children. It is rendered to the reply text at the end (ToString).
class CmdOutputFormatterBase : private boost::noncopyable {
public:
  // One point in time, local or UTC as fixed at construction.
  class TimestampValue {
  public:
    explicit TimestampValue(bool localTime);
    TimestampValue(const TimestampValue &other) = default;
    // Copies the value only; a value of the other kind of time throws std::invalid_argument.
    TimestampValue &operator=(const TimestampValue &other);
    // Compares the values alone.
    bool operator==(const TimestampValue &other) const { return value == other.value; }

    const boost::posix_time::ptime &Get() const { return value; }
    // Local time since 1970; {0, 0} when unset or earlier.
    void Get(timeval &tv) const;
    void Set(const boost::posix_time::ptime &newValue) { value = newValue; }
    // Stored without zone conversion.
    void Set(const timeval &tv);
    void SetNow();
    bool WasSet() const { return !value.is_not_a_date_time(); }
    // "YYYY/MM/DD HH:MM:SS.uuuuuu", or "not set".
    std::string ToString() const;

  private:
    bool localTime;
    boost::posix_time::ptime value;
  };

  // An output-only boost.iostreams device that hands what is written to the formatter's
  // AppendOutput.
  template <class Formatter, class Char> class StreamSink {
  public:
    typedef Char char_type;
    typedef boost::iostreams::sink_tag category;

    explicit StreamSink(Formatter &formatter) : formatter(&formatter) {}
    std::streamsize write(const char_type *bytes, std::streamsize count) {
      formatter->AppendOutput(bytes, static_cast<unsigned>(count));
      return count;
    }

  private:
    Formatter *formatter;
  };

  typedef boost::iostreams::stream<StreamSink<CmdOutputFormatterBase, char>> OutputStream;

  // What each rendering implements.
  virtual void AddAttribute(const std::string &name, const std::string &value) = 0;
  virtual void AppendOutput(const char *bytes, unsigned length) = 0;
  virtual void AppendResult(const char *bytes, unsigned length) = 0;
  virtual void AppendTag(const std::string &tag, const char *bytes, unsigned length) = 0;
  virtual std::string GetAttribute(const std::string &name) const = 0;
  virtual std::string GetOutput() const = 0;
  virtual std::string GetTag(const std::string &tag) const = 0;
  // A new child of the same rendering, with this formatter as its parent.
  virtual boost::shared_ptr<CmdOutputFormatterBase> NewChild() = 0;
  virtual std::ostream &ToStream(std::ostream &os, unsigned depth, unsigned maxDepth) const = 0;

  // What the common state implements. The string and ByteArray appends check the lifecycle;
  // the raw appends above, tags and the Output stream do not.
  virtual void AppendOutput(const ByteArray &bytes) = 0;
  virtual void AppendOutput(const std::string &text) = 0;
  virtual void AppendResult(const ByteArray &bytes) = 0;
  virtual void AppendResult(const std::string &text) = 0;
  virtual TimestampValue &CreateTime() = 0;
  virtual const TimestampValue &CreateTime() const = 0;
  virtual TimestampValue &EndTime() = 0;
  virtual const TimestampValue &EndTime() const = 0;
  virtual void FlagCompleted(CORBA::Exception &e) = 0;
  virtual void FlagCompleted(const std::exception &e) = 0;
  virtual void FlagCompleted(bool succeeded) = 0;
  virtual void FlagStarted() = 0;
  virtual bool FlaggedCompleted() const = 0;
  virtual bool FlaggedStarted() const = 0;
  virtual void GetChildren(std::vector<boost::shared_ptr<CmdOutputFormatterBase>> &out) const = 0;
  virtual std::string GetCommandName() const = 0;
  virtual CmdOutputFormatterBase *GetParent() const = 0;
  virtual void NewChild(const boost::shared_ptr<CmdOutputFormatterBase> &child) = 0;
  // Ownership of the child passes to the tree.
  virtual void NewChild(CmdOutputFormatterBase *child) = 0;
  virtual std::ostream &Output() = 0;
  virtual const std::ostream &Output() const = 0;
  virtual void SetCommandName(const std::string &name) = 0;
  virtual void SetParent(CmdOutputFormatterBase *parent) = 0;
  virtual TimestampValue &StartTime() = 0;
  virtual const TimestampValue &StartTime() const = 0;
  // Command replies are ToString(0, largest unsigned value).
  virtual std::string ToString(unsigned depth, unsigned maxDepth) const = 0;

  virtual ~CmdOutputFormatterBase() {}
};

} // namespace TarvoFramework
} // namespace Brinewright
