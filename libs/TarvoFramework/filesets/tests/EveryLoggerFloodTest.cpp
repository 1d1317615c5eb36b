// Every kind of logger keeps the log's budget under a flood, through Write and through Format
// alike: the bound is the Logger base's, so a kind made without a thought of it keeps it too.
// Every kind that writes a log of its own escapes a line's control characters the same way.
#include "TarvoFramework/filesets/FileSetLogger.h"
#include "TarvoFramework/logging/FilterLogger.h"
#include "TarvoFramework/logging/StdOutLogger.h"
#include "TarvoFramework/logging/SysLogger.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/RecordingLogger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>
#include <vector>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::IsBudgetLine;
using Brinewright::Testing::LeftOutByBudget;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;

namespace {

// What the log holds, one record each, line end included where the log has one.
std::vector<std::string> Records(const std::string &text) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    records.push_back(text.substr(at, next - at));
    at = next;
  }
  return records;
}

// A logger of one kind and its log.
class Flooded {
public:
  virtual ~Flooded() = default;
  // Where the lines are written.
  virtual Logger &Entry() = 0;
  // Whose budget judges them.
  virtual Logger &Budgeted() { return Entry(); }
  virtual std::vector<std::string> Log() = 0;
};

class StdOutFlooded : public Flooded {
public:
  explicit StdOutFlooded(const TempDir &tmp)
      : path(tmp.File("stdout.log")), fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
        logger("flooded", fd, Logger::LT_DEBUG) {}
  ~StdOutFlooded() override { ::close(fd); }
  Logger &Entry() override { return logger; }
  std::vector<std::string> Log() override { return Records(ReadFile(path)); }

protected:
  const std::string path;
  const int fd;
  StdOutLogger logger;
};

// Passes its lines on to a standard-output logger, whose budget judges them.
class FilterFlooded : public StdOutFlooded {
public:
  explicit FilterFlooded(const TempDir &tmp)
      : StdOutFlooded(tmp), filter(logger, Logger::LT_DEBUG) {}
  Logger &Entry() override { return filter; }
  Logger &Budgeted() override { return logger; }

private:
  FilterLogger filter;
};

class FileSetFlooded : public Flooded {
public:
  explicit FileSetFlooded(const TempDir &tmp)
      : path(tmp.File("LOG.TXT")), fileSet(Settings(tmp)),
        logger(fileSet, "flooded", Logger::LT_DEBUG) {
    fileSet.Init();
  }
  ~FileSetFlooded() override { fileSet.Shutdown(); }
  Logger &Entry() override { return logger; }
  std::vector<std::string> Log() override { return Records(ReadFile(path)); }

private:
  static FileSetSettings Settings(const TempDir &tmp) {
    FileSetSettings settings(tmp.Path(), "LOG", ".TXT", 10, 100000000);
    settings.SetMaxBytesQueued(0); // a line is in the file when Write returns
    return settings;
  }
  const std::string path;
  FileSet fileSet;
  FileSetLogger logger;
};

// The system log cannot be read back: its records are what the report signal sees, which is
// every record sent (a line left out is not reported).
class SysFlooded : public Flooded {
public:
  explicit SysFlooded(const TempDir &)
      : logger(), connection(logger.SubscribeReportSignal(
                      [this](Logger &, Logger::LogType, const std::string &text) {
                        std::lock_guard<std::mutex> guard(mutex);
                        records.push_back(text);
                      })) {}
  Logger &Entry() override { return logger; }
  std::vector<std::string> Log() override {
    std::lock_guard<std::mutex> guard(mutex);
    return records;
  }

private:
  class ConcreteSysLogger : public SysLogger {
  public:
    ConcreteSysLogger() : SysLogger("tarvo-flood-test", LT_ERROR, LOG_PID, LOG_USER) {}
    void SetLevel(LogType) override {}
  };
  ConcreteSysLogger logger;
  std::mutex mutex;
  std::vector<std::string> records;
  boost::shared_ptr<boost::signals2::scoped_connection> connection;
};

// A kind made here, that only says how a line reads and where it goes.
class NewKindFlooded : public Flooded {
public:
  explicit NewKindFlooded(const TempDir &) {}
  Logger &Entry() override { return logger; }
  std::vector<std::string> Log() override { return logger.records; }

private:
  class NewKindLogger : public Logger {
  public:
    bool LogEnabled(LogType) const override { return true; }
    void SetLevel(LogType) override {}
    std::vector<std::string> records;

  protected:
    std::string ComposeLine(LogType, const char *text) const override {
      return std::string(text) + "\n";
    }
    void WriteLine(LogType, const char *, const std::string &line, bool write) override {
      if (write)
        records.push_back(line);
    }
  };
  NewKindLogger logger;
};

struct Kind {
  const char *name;
  std::function<std::unique_ptr<Flooded>(const TempDir &)> make;
};

template <class T> std::unique_ptr<Flooded> Make(const TempDir &tmp) {
  return std::make_unique<T>(tmp);
}

// 50,000 received lines of about 1000 characters in 20 s, written or formatted (50 MB if each
// were kept): each kind's log takes at most a source's budget of them, every line left out
// is counted, and the budget tells the episode.
TEST(EveryLoggerFloodTest, EveryKindKeepsTheBudgetUnderAFlood) {
  const Kind kinds[] = {
      {"standard output", Make<StdOutFlooded>},
      {"a filter over standard output", Make<FilterFlooded>},
      {"file set", Make<FileSetFlooded>},
      {"system log", Make<SysFlooded>},
      {"a new kind", Make<NewKindFlooded>},
  };
  const std::string payload(1000, 'x');
  const long lines = 50000;
  const auto gap = std::chrono::microseconds(400);
  const auto span = gap * lines;
  for (const Kind &kind : kinds) {
    for (const bool formatted : {false, true}) {
      const std::string name = std::string(kind.name) + (formatted ? ", formatted" : ", lines");
      TempDir tmp;
      const auto flooded = kind.make(tmp);
      LogBudget::Clock::time_point now = LogBudget::Clock::now();
      flooded->Budgeted().SetBudgetClock([&now] { return now; });
      for (long i = 0; i < lines; ++i, now += gap) {
        if (formatted)
          flooded->Entry().Format(Logger::LT_DEBUG, "TRX4rx,%s\n", payload.c_str());
        else
          flooded->Entry().Write(Logger::LT_DEBUG, ("TRX4rx," + payload).c_str());
      }
      flooded->Budgeted().EndEpisodes(); // what a stop writes
      long passed = 0, counted = 0;
      std::uint64_t passedBytes = 0;
      bool told = false;
      for (const std::string &record : flooded->Log()) {
        if (IsBudgetLine(record)) {
          counted += static_cast<long>(LeftOutByBudget(record).first);
          told = told || record.find("Log budget: leaving out LT_DEBUG lines that begin \"TRX\"") !=
                             std::string::npos;
        } else if (record.find("TRX4rx," + payload) != std::string::npos) {
          ++passed;
          passedBytes += record.size();
        } else {
          ADD_FAILURE() << name << ": " << record;
        }
      }
      EXPECT_GT(passed, 0) << name;
      EXPECT_EQ(passed + counted, lines) << name << ": lines lost without a count";
      EXPECT_LE(passedBytes, LogBudget::sourceRate.burstBytes +
                                 LogBudget::sourceRate.bytesPerSecond *
                                     std::chrono::duration_cast<std::chrono::seconds>(span).count())
          << name;
      EXPECT_TRUE(told) << name;
    }
  }
}

// One line stays one line in every log, with the same escapes.
TEST(EveryLoggerFloodTest, EveryKindWritesControlCharactersAsTheSameEscapes) {
  const Kind kinds[] = {
      {"standard output", Make<StdOutFlooded>},
      {"a filter over standard output", Make<FilterFlooded>},
      {"file set", Make<FileSetFlooded>},
  };
  for (const Kind &kind : kinds) {
    TempDir tmp;
    const auto flooded = kind.make(tmp);
    flooded->Entry().Write(Logger::LT_INFO, "lfsp = 1\tlflp = 2\nCaught\r\x07\x7F end");
    const std::vector<std::string> records = flooded->Log();
    ASSERT_EQ(records.size(), 1u) << kind.name;
    EXPECT_NE(records[0].find(R"(lfsp = 1\tlflp = 2\nCaught\r\x07\x7F end)"
                              "\n"),
              std::string::npos)
        << kind.name << ": " << records[0];
  }
  // The system log's record, which it ends itself.
  class ComposingSysLogger : public SysLogger {
  public:
    ComposingSysLogger() : SysLogger("tarvo-escape-test", LT_ERROR, LOG_PID, LOG_USER) {}
    void SetLevel(LogType) override {}
    std::string Composed(const char *text) const { return ComposeLine(LT_INFO, text); }
  };
  const ComposingSysLogger sys;
  EXPECT_EQ(sys.Composed("lfsp = 1\tlflp = 2\nCaught\r\x07\x7F end\n"),
            R"(lfsp = 1\tlflp = 2\nCaught\r\x07\x7F end)");
}

} // namespace
