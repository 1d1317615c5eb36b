#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/logging/LogBudget.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/lock_types.hpp>

#include <cstdarg>
#include <functional>
#include <ios>
#include <sstream>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

class DummyLogger;

// The base of every logger. Components write a line by taking a Logger::Locked on the
// logger, inserting text into the stream of the wanted level and ending it with std::endl;
// each completed line reaches Write with that level. The base keeps the log's bound in bytes
// (LogBudget.h) for every variant: Write and Format judge each line a variant would write
// before the variant writes it, so that a new logger cannot leave it out. A variant supplies
// how a line reads and where it goes (ComposeLine, WriteLine, and for formatted text
// ComposeFormatted, WriteFormatted).
class Logger : public LockableConceptMutex, private boost::noncopyable {
public:
  // A line of type t passes a logger at level L when L is not LT_NONE and t <= L.
  enum LogType {
    LT_NONE = 0,
    LT_EMERGENCY = 1,
    LT_ALERT = 2,
    LT_CRITICAL = 3,
    LT_ERROR = 4,
    LT_WARNING = 5,
    LT_NOTICE = 6,
    LT_INFO = 7,
    LT_DEBUG = 8
  };

  struct LogTypeName {
    const char *name;
    LogType value;
  };
  // The nine names in value order; they are how levels are stored in settings.
  static const LogTypeName logTypeTable[9];

  typedef boost::signals2::signal<void(Logger &, LogType, const std::string &)> ReportSignal;

  // Holds the text of one line while it is assembled.
  class IStringBuf {
  public:
    virtual ~IStringBuf() = default;
    virtual bool IsEmpty() const = 0;
    virtual std::string ReadAndReset() = 0;
    virtual void Store(char c) = 0;
  };

  class StringBuf : public IStringBuf {
  public:
    bool IsEmpty() const override;
    std::string ReadAndReset() override;
    void Store(char c) override;

  private:
    mutable std::ostringstream text; // tellp, which tells emptiness, is not const
  };

  // Cuts the characters flushed from one level's stream into lines (CR, LF or CR LF end
  // a line) and hands each non-empty line to the logger's Write.
  class LogContainer {
  public:
    LogContainer(Logger &logger, LogType type);
    void Write(const char *data, int count);
    void Process(char c);

  private:
    Logger &logger;
    LogType type;
    bool lastWasCarriageReturn = false;
    boost::shared_ptr<IStringBuf> line;
  };

  // The output device of a level's stream.
  template <class Container, class Char> class Sink {
  public:
    typedef Char char_type;
    typedef boost::iostreams::sink_tag category;

    explicit Sink(Container *container) : container(container) {}
    std::streamsize write(const Char *data, std::streamsize count) {
      container->Write(data, static_cast<int>(count));
      return count;
    }

  private:
    Container *container;
  };

  typedef boost::iostreams::stream<Sink<LogContainer, char>> LogStream;

  // Holds the logger's lock for its lifetime and gives access to the logger. Copies share
  // the one lock, which is released when the last copy goes.
  class Locked {
  public:
    Locked(Logger &logger);
    // An empty pointer takes no lock; writes then go to a private DummyLogger.
    Locked(const boost::shared_ptr<Logger> &logger);
    ~Locked();

    Logger &operator*() const;
    Logger *operator->() const;

  private:
    Logger *plainLogger = nullptr;
    boost::shared_ptr<Logger> sharedLogger;
    boost::shared_ptr<boost::unique_lock<ILockableConcept>> lock;
    mutable boost::shared_ptr<DummyLogger> dummy;
  };

  Logger();
  ~Logger() override;

  // Emits one complete line (without line end) of the given type: a line the logger writes
  // (LogEnabled) passes the budget first, and one left out is neither written nor reported;
  // a line that is not written goes only to the report's subscribers. A null text does nothing.
  void Write(LogType type, const char *text);
  // printf-style text, when the type is enabled and the text is not empty, within the budget
  // like a line; the variant writes it as it writes formatted text (raw, or as a line).
  void Format(LogType type, const char *format, ...) __attribute__((format(printf, 3, 4)));
  void FormatV(LogType type, const char *format, va_list arguments)
      __attribute__((format(printf, 3, 0)));
  // Whether output of this type would be written.
  virtual bool LogEnabled(LogType type) const = 0;
  virtual void SetLevel(LogType level) = 0;

  // Every line written, whatever its level, is reported to the slot while the returned
  // connection is held.
  virtual boost::shared_ptr<boost::signals2::scoped_connection>
  SubscribeReportSignal(const ReportSignal::slot_type &slot);
  virtual const char *LogPrefix() const;
  // Sets the prefix; a null pointer clears it.
  virtual void LogPrefix(const char *prefix);

  // Writes the end lines of the budget's episodes still open (a stop; the concrete loggers'
  // destructors).
  void EndEpisodes();
  // The clock the budget reads (steady_clock when empty); for tests.
  void SetBudgetClock(std::function<LogBudget::Clock::time_point()> clock);

  // std::invalid_argument for a value outside the table.
  static void ToString(const LogType &type, std::string &out);
  // Matches the names without regard to case; std::invalid_argument when none matches.
  static void FromString(const std::string &text, LogType &out);

private:
  LogContainer emergencyContainer;
  LogContainer alertContainer;
  LogContainer criticalContainer;
  LogContainer errorContainer;
  LogContainer warningContainer;
  LogContainer noticeContainer;
  LogContainer infoContainer;
  LogContainer debugContainer;

public:
  // Text may be inserted only while holding the logger's lock (a Locked).
  LogStream emergencyStream;
  LogStream alertStream;
  LogStream criticalStream;
  LogStream errorStream;
  LogStream warningStream;
  LogStream noticeStream;
  LogStream infoStream;
  LogStream debugStream;

protected:
  // None: for a logger that writes no log of its own (one that passes its lines on to another
  // logger, whose budget judges them; one that discards them).
  enum class Budgeting { Applied, None };
  explicit Logger(Budgeting budgeting);

  // The line as the variant writes it for the text, line end included: what it costs the log,
  // in bytes. Built once per line, under the logger's lock.
  virtual std::string ComposeLine(LogType type, const char *text) const = 0;
  // Reports the composed line and, when `write`, writes it (the budget has let it pass); not
  // written, it is only reported. Under the logger's lock.
  virtual void WriteLine(LogType type, const char *text, const std::string &line, bool write) = 0;
  // Formatted text as the variant writes it, and its writing; by default a line of it.
  virtual std::string ComposeFormatted(LogType type, const char *text) const;
  virtual void WriteFormatted(LogType type, const char *text, const std::string &written);

  void FireReportSignal(LogType type, const std::string &text);
  // Lets a writer skip building a line that neither its level nor any subscriber wants.
  bool HasReportSubscribers() const { return !reportSignal.empty(); }

private:
  // Whether a line of the type and text, which costs `bytes` in the log, is written; the
  // budget's own lines go out first. Under the logger's lock.
  bool WithinBudget(LogType type, const char *text, std::size_t bytes);
  void WriteNotices(const std::vector<LogBudget::Notice> &notices);
  LogBudget::Clock::time_point BudgetNow() const;

  std::string prefix;
  ReportSignal reportSignal;
  const bool budgeted;
  // Under the logger's lock.
  LogBudget budget;
  std::function<LogBudget::Clock::time_point()> budgetClock;
};

} // namespace TarvoFramework
} // namespace Brinewright
