#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/logging/RepeatedLineGate.h"

#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/lock_types.hpp>

#include <atomic>
#include <cstdarg>
#include <ios>
#include <sstream>
#include <string>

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

  // How many lines of one source pass in a second: above the rate of every instrument at
  // work, a burst of a whole reply included (a Laserdiff sample is 42 lines, a settings
  // dump some dozens), and far below a flood's (a received line holds up to 1000
  // characters).
  static constexpr unsigned repeatedLinesPerSecond = 100;
  // Writes a line that outside input causes, one for each line or record received, so that
  // a peer that floods costs the disk a bounded rate: of one source (a fixed name) at most
  // repeatedLinesPerSecond lines pass in a second, the others are counted, and once the
  // source has left nothing out for a second the count is written as one line at the most
  // severe type left out: "<source>: <n> received lines not logged (more than 100 a
  // second)". The count goes out with the next line written after that second, from any
  // source, or at EndRepeatedFloods.
  void WriteRepeated(const char *source, LogType type, const std::string &text);
  // Writes the counts not yet written, ended or not (a stop; the concrete loggers'
  // destructors).
  void EndRepeatedFloods();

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
  // Writes the counts of the floods that have ended; a concrete Write calls it first, so that
  // the count follows a flood without a thread that waits for its end.
  void WriteEndedFloods() {
    if (floodsLeftOut.load(std::memory_order_relaxed))
      WriteFloodCounts(false);
  }

private:
  void WriteFloodCounts(bool all);

  std::string prefix;
  ReportSignal reportSignal;
  RepeatedLineGate repeatedLines{repeatedLinesPerSecond}; // under the logger's lock
  std::atomic<bool> floodsLeftOut{false};
};

} // namespace TarvoFramework
} // namespace Brinewright
