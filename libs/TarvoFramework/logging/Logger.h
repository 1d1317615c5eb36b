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
// each completed line reaches the virtual Write with that level.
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

  // Emits one complete line (without line end) of the given type.
  virtual void Write(LogType type, const char *text) = 0;
  virtual void Format(LogType type, const char *format, ...)
      __attribute__((format(printf, 3, 4))) = 0;
  virtual void FormatV(LogType type, const char *format, va_list arguments)
      __attribute__((format(printf, 3, 0))) = 0;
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
  void FireReportSignal(LogType type, const std::string &text);
  // Lets a writer skip building a line that neither its level nor any subscriber wants.
  bool HasReportSubscribers() const { return !reportSignal.empty(); }
  // Whether a line of the type and text, which costs `bytes` in the log, is written: the bound
  // of every log in bytes (LogBudget.h). A concrete logger asks before it writes a line; the
  // budget's own lines go out first, through Write. Takes the logger's lock.
  bool WithinBudget(LogType type, const char *text, std::size_t bytes);

private:
  void WriteNotices(const std::vector<LogBudget::Notice> &notices);
  LogBudget::Clock::time_point BudgetNow() const;

  std::string prefix;
  ReportSignal reportSignal;
  // Under the logger's lock.
  LogBudget budget;
  std::function<LogBudget::Clock::time_point()> budgetClock;
  bool writingNotices = false;
};

} // namespace TarvoFramework
} // namespace Brinewright
