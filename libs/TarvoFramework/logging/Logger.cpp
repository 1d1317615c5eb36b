/*
 * Turns text from callers into whole lines and passes them through the budget to the variant.
 * Characters put into a level's stream reach its LogContainer when the stream flushes, are cut
 * into lines there and enter Write; printf-style text enters through FormatV. Both paths compose
 * the output first, because the budget judges its size in bytes, and then ask WithinBudget, which
 * sends the budget's own notices ahead of the line. The logger's lock is taken again at several
 * depths of these calls, so it has to be recursive.
 */
#include "TarvoFramework/logging/Logger.h"

#include <boost/algorithm/string/predicate.hpp>

#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/DummyLogger.h"
#include "TarvoFramework/values/PrintfBuffer.h"

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace Brinewright {
namespace TarvoFramework {

const Logger::LogTypeName Logger::logTypeTable[9] = {
    {"LT_NONE", LT_NONE},         {"LT_EMERGENCY", LT_EMERGENCY}, {"LT_ALERT", LT_ALERT},
    {"LT_CRITICAL", LT_CRITICAL}, {"LT_ERROR", LT_ERROR},         {"LT_WARNING", LT_WARNING},
    {"LT_NOTICE", LT_NOTICE},     {"LT_INFO", LT_INFO},           {"LT_DEBUG", LT_DEBUG}};

bool Logger::StringBuf::IsEmpty() const {
  return text.tellp() == 0;
}

std::string Logger::StringBuf::ReadAndReset() {
  std::string result = text.str();
  // Puts the write position back to 0, which is what IsEmpty looks at.
  text.str(std::string());
  return result;
}

void Logger::StringBuf::Store(char c) {
  text.put(c);
}

Logger::LogContainer::LogContainer(Logger &logger, LogType type)
    : logger(logger), type(type), line(new StringBuf) {}

void Logger::LogContainer::Write(const char *data, int count) {
  // Held over the whole chunk, so that another thread's characters cannot mix into it.
  boost::unique_lock<ILockableConcept> lock(logger);
  for (int i = 0; i < count; ++i)
    Process(data[i]);
}

// The carriage return flag outlives the call, so a CR LF pair split over two flushes still ends
// one line. With "ab\r\n\ncd" the CR writes ab, the first LF is dropped as its pair, the second
// finds the line empty and writes nothing, and cd waits for a later line end.
void Logger::LogContainer::Process(char c) {
  boost::unique_lock<ILockableConcept> lock(logger);
  if (c == '\r') {
    lastWasCarriageReturn = true;
  } else if (c == '\n') {
    if (lastWasCarriageReturn) {
      lastWasCarriageReturn = false; // the LF of a CR LF pair
      return;
    }
  } else {
    lastWasCarriageReturn = false;
    line->Store(c);
    return;
  }
  if (!line->IsEmpty())
    logger.Write(type, line->ReadAndReset().c_str());
}

Logger::Locked::Locked(Logger &logger)
    : plainLogger(&logger), lock(boost::make_shared<boost::unique_lock<ILockableConcept>>(logger)) {
}

Logger::Locked::Locked(const boost::shared_ptr<Logger> &logger) : sharedLogger(logger) {
  if (sharedLogger)
    lock = boost::make_shared<boost::unique_lock<ILockableConcept>>(*sharedLogger);
}

Logger::Locked::~Locked() {
  dummy.reset();
  // The lock goes before the pointer: if this is the last owner, dropping the pointer first would
  // destroy the logger while its lock is still to be released.
  lock.reset();
  sharedLogger.reset();
}

Logger &Logger::Locked::operator*() const {
  return *operator->();
}

Logger *Logger::Locked::operator->() const {
  if (sharedLogger)
    return sharedLogger.get();
  if (plainLogger != nullptr)
    return plainLogger;
  if (!dummy)
    dummy = boost::make_shared<DummyLogger>();
  return dummy.get();
}

Logger::Logger() : Logger(Budgeting::Applied) {}

// The containers are declared ahead of the streams, so they exist before a sink points at them and
// are destroyed after the streams.
Logger::Logger(Budgeting budgeting)
    : emergencyContainer(*this, LT_EMERGENCY), alertContainer(*this, LT_ALERT),
      criticalContainer(*this, LT_CRITICAL), errorContainer(*this, LT_ERROR),
      warningContainer(*this, LT_WARNING), noticeContainer(*this, LT_NOTICE),
      infoContainer(*this, LT_INFO), debugContainer(*this, LT_DEBUG),
      emergencyStream(Sink<LogContainer, char>(&emergencyContainer)),
      alertStream(Sink<LogContainer, char>(&alertContainer)),
      criticalStream(Sink<LogContainer, char>(&criticalContainer)),
      errorStream(Sink<LogContainer, char>(&errorContainer)),
      warningStream(Sink<LogContainer, char>(&warningContainer)),
      noticeStream(Sink<LogContainer, char>(&noticeContainer)),
      infoStream(Sink<LogContainer, char>(&infoContainer)),
      debugStream(Sink<LogContainer, char>(&debugContainer)),
      budgeted(budgeting == Budgeting::Applied) {}

Logger::~Logger() {
  // Closing a stream would flush its buffer into Write, which no longer exists once the
  // subclass is gone: text still buffered is discarded instead.
  for (LogStream *stream : {&emergencyStream, &alertStream, &criticalStream, &errorStream,
                            &warningStream, &noticeStream, &infoStream, &debugStream})
    stream->set_auto_close(false);
}

boost::shared_ptr<boost::signals2::scoped_connection>
Logger::SubscribeReportSignal(const ReportSignal::slot_type &slot) {
  return GenericSubscribe(reportSignal, slot);
}

const char *Logger::LogPrefix() const {
  return prefix.c_str();
}

void Logger::LogPrefix(const char *newPrefix) {
  boost::unique_lock<ILockableConcept> lock(*this);
  prefix = newPrefix != nullptr ? newPrefix : "";
}

void Logger::FireReportSignal(LogType type, const std::string &text) {
  reportSignal(*this, type, text);
}

void Logger::Write(LogType type, const char *text) {
  if (text == nullptr)
    return;
  const bool write = LogEnabled(type);
  if (!write && !HasReportSubscribers())
    return; // nobody would see the line: it is not built
  // Held to the end: the prefix may change on another thread, and the budget's lines go
  // before this one.
  boost::unique_lock<ILockableConcept> lock(*this);
  const std::string line = ComposeLine(type, text);
  // A line that only subscribers get skips the budget, since it takes no bytes of the log.
  if (write && !WithinBudget(type, text, line.size()))
    return; // left out of the log, and so not reported either
  WriteLine(type, text, line, write);
}

void Logger::Format(LogType type, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatV(type, format, arguments);
  va_end(arguments);
}

void Logger::FormatV(LogType type, const char *format, va_list arguments) {
  // Unlike in Write, a type that is not enabled ends here even with report subscribers, and its
  // arguments are never formatted.
  if (!LogEnabled(type))
    return;
  // Formatted ahead of the lock, so a long expansion keeps no other thread waiting.
  const PrintfBuffer text(format, arguments);
  if (text.AsStr().empty())
    return;
  boost::unique_lock<ILockableConcept> lock(*this);
  const std::string written = ComposeFormatted(type, text.AsPtr());
  if (!WithinBudget(type, text.AsPtr(), written.size()))
    return;
  WriteFormatted(type, text.AsPtr(), written);
}

std::string Logger::ComposeFormatted(LogType type, const char *text) const {
  return ComposeLine(type, text);
}

void Logger::WriteFormatted(LogType type, const char *text, const std::string &written) {
  WriteLine(type, text, written, true);
}

bool Logger::WithinBudget(LogType type, const char *text, std::size_t bytes) {
  if (!budgeted)
    return true;
  std::vector<LogBudget::Notice> notices;
  const bool passes = budget.Admit(type, text, bytes, BudgetNow(), notices);
  // Notices go out even when the line itself is refused.
  WriteNotices(notices);
  return passes;
}

// Has to run while the concrete logger still exists: WriteNotices calls ComposeLine and WriteLine,
// which are pure virtual in this class, so ~Logger would be too late.
void Logger::EndEpisodes() {
  boost::unique_lock<ILockableConcept> lock(*this);
  std::vector<LogBudget::Notice> notices;
  budget.EndAll(BudgetNow(), notices);
  WriteNotices(notices);
}

void Logger::SetBudgetClock(std::function<LogBudget::Clock::time_point()> clock) {
  boost::unique_lock<ILockableConcept> lock(*this);
  budgetClock = std::move(clock);
}

// Goes to WriteLine directly, because through Write a notice would be judged by Admit again. One
// that is only reported is not charged.
void Logger::WriteNotices(const std::vector<LogBudget::Notice> &notices) {
  // They pass, charged to the budget.
  for (const LogBudget::Notice &notice : notices) {
    const LogType type = static_cast<LogType>(notice.type);
    const bool write = LogEnabled(type);
    if (!write && !HasReportSubscribers())
      continue;
    const std::string line = ComposeLine(type, notice.text.c_str());
    if (write)
      budget.Charge(notice.type, line.size(), BudgetNow());
    WriteLine(type, notice.text.c_str(), line, write);
  }
}

LogBudget::Clock::time_point Logger::BudgetNow() const {
  return budgetClock ? budgetClock() : LogBudget::Clock::now();
}

void Logger::ToString(const LogType &type, std::string &out) {
  for (const LogTypeName &entry : logTypeTable) {
    if (entry.value == type) {
      out = entry.name;
      return;
    }
  }
  throw std::invalid_argument("Value " + std::to_string(static_cast<int>(type)) +
                              " is not a valid log type");
}

// The whole name has to match: "lt_warning" gives LT_WARNING, while "warning" throws. On a throw,
// out keeps its old value.
void Logger::FromString(const std::string &text, LogType &out) {
  for (const LogTypeName &entry : logTypeTable) {
    if (boost::algorithm::iequals(text, entry.name)) {
      out = entry.value;
      return;
    }
  }
  throw std::invalid_argument("No match for log type '" + text + "'");
}

} // namespace TarvoFramework
} // namespace Brinewright
