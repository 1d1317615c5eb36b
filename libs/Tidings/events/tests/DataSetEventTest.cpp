#include "Tidings/events/DataSetEvent.h"

#include "TarvoTesting/TelemetryEventTest.h"
#include "TarvoTesting/TestBroker.h"
#include "TypedEventTesting.h"

#include "TarvoFramework/values/RunTimeTypeName.h"
#include "TarvoTesting/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Brinewright::Tidings;
using namespace Brinewright::Tidings::Testing;
using Brinewright::TarvoFramework::ByteArray;
using Brinewright::TarvoFramework::IObjectBroker;
using Brinewright::Testing::ReadFile;
using Brinewright::Testing::TempDir;
typedef EventPropertyValue EPV;

namespace {

const EventSettings dataSetSettings("PyldNewFileAvailable", "DataSetEvent", "Brinewright-Pelm");

ByteArray Bytes(const std::string &text) {
  return ByteArray(text.data(), text.size());
}

bool Exists(const std::string &path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Another process holding a POSIX record lock on a file until this object goes:
// locks of the own process never conflict with each other.
class LockInChild {
public:
  LockInChild(const std::string &path, short type) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
      throw std::runtime_error("pipe failed");
    child = ::fork();
    if (child == 0) {
      // Only async-signal-safe calls: the parent has ORB threads.
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      const char status = (fd != -1 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'L' : 'E';
      if (::write(ready[1], &status, 1) != 1)
        ::_exit(1);
      char byte = 0;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd = release[1];
    char status = 0;
    locked = ::read(ready[0], &status, 1) == 1 && status == 'L';
    ::close(ready[0]);
  }
  ~LockInChild() {
    ::close(releaseFd);
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  bool locked = false;

private:
  pid_t child = -1;
  int releaseFd = -1;
};

class TidingsDataSet : public ::testing::Test {
protected:
  DataSetEvent Named(const std::string &name) {
    DataSetEvent event(dataSetSettings, broker);
    event.SetDataSetName(name);
    event.SetContent(Bytes("hello\n"));
    return event;
  }
  DataSetEvent FromFile(const std::string &path, bool owned) {
    DataSetEvent event(dataSetSettings, broker);
    event.SetContent(path, owned);
    return event;
  }
  std::string Own(const DataSetEvent &event) { return Brinewright::Testing::OwnDescription(event); }
  IObjectBroker &broker = TestBroker();
  TempDir dir;
};

} // namespace

TEST_F(TidingsDataSet, PropertiesAndContentForms) {
  DataSetEvent event(dataSetSettings, broker);
  event.ClearGenerationTime();
  event.SetDataSetName("cast 7");
  event.SetContent(Bytes("abc"));
  EXPECT_EQ(PropertyTypes(event), (PropertyTable{{"DataSetEvent_Content", EPV::UINT8_VECTOR},
                                                 {"DataSetEvent_DataSetName", EPV::STRING}}));
  event.SetContent("/tmp/x/a.dat", true);
  EXPECT_EQ(PropertyTypes(event),
            (PropertyTable{{"DataSetEvent_ContentFileName", EPV::STRING},
                           {"DataSetEvent_DataSetName", EPV::STRING},
                           {"DataSetEvent_ReceiverOwnsContent", EPV::BOOLEAN}}));
  EXPECT_FALSE(event.HasNonFileContent());
  EXPECT_TRUE(event.HasContentFileName());
  event.SetContent(ByteArray());
  EXPECT_TRUE(event.HasNonFileContent());
  EXPECT_FALSE(event.ContainsProperty(DataSetEvent::contentFileNameTag));
  EXPECT_FALSE(event.ContainsProperty(DataSetEvent::receiverOwnsContentTag));
  event.ClearDataSetName();
  EXPECT_FALSE(event.HasDataSetName());
  EXPECT_THROW(event.GetDataSetName(), EventBase::PropertyNotFound);
}

TEST_F(TidingsDataSet, Describe) {
  DataSetEvent event(dataSetSettings, broker);
  EXPECT_EQ(Own(event), " **contains neither DataSetEvent_Content nor "
                        "DataSetEvent_ContentFileName **");
  event.SetDataSetName("cast");
  event.SetContent(Bytes(std::string(15, 'A')));
  EXPECT_EQ(Own(event), " dataSetName='cast' content=15 bytes { 41 41 41 41 41 41 41 41 41 41 41 "
                        "41 41 41 41 }");
  event.SetContent(Bytes("0123456789abcdef"));
  EXPECT_EQ(Own(event), " dataSetName='cast' content=16 bytes { 30 31 32 33 34 35 ... "
                        "7 38 39 61 62 63 64 65 66 }");
  event.SetContent("/tmp/a.dat", false);
  EXPECT_EQ(Own(event), " dataSetName='cast' contentFileName='/tmp/a.dat' "
                        "receiverOwnsContent=false");
  event.ClearProperty(DataSetEvent::receiverOwnsContentTag);
  EXPECT_EQ(Own(event), " dataSetName='cast' contentFileName='/tmp/a.dat' **does not contain "
                        "DataSetEvent_ReceiverOwnsContent tag**");
}

TEST_F(TidingsDataSet, OriginalFileName) {
  DataSetEvent event = FromFile("/tmp/x/a.dat", true);
  EXPECT_EQ(event.GetOriginalFileName("/store"), "/store/a.dat");
  EXPECT_EQ(event.GetOriginalFileName("/store/"), "/store//a.dat");
  EXPECT_EQ(event.GetOriginalFileName(""), "/a.dat");
  event.ClearProperty(DataSetEvent::receiverOwnsContentTag);
  EXPECT_EQ(event.GetOriginalFileName("/store"), "");
  for (const char *unusable : {"/tmp/..", "/tmp/x/", "."})
    EXPECT_THROW(FromFile(unusable, true).GetOriginalFileName("/store"), std::invalid_argument)
        << unusable;
}

TEST_F(TidingsDataSet, SuggestionsNumberTheNameWithinTheLimit) {
  dir.Write("SAMPLE.TXT", "x");
  const DataSetEvent event = Named("SAMPLE");
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), true, 8), dir.File("SAMPL~01.TXT"));
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), true, 0), dir.File("SAMPLE~01.TXT"));
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), true, 12), dir.File("SAMPLE(0).TXT"));
  dir.Write("SAMPLE(0).TXT", "x");
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), true, 20), dir.File("SAMPLE(1).TXT"));
  // A link that points nowhere still takes its name.
  ASSERT_EQ(::symlink("/nonexistent", dir.File("SAMPLE~01.TXT").c_str()), 0);
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), true, 0), dir.File("SAMPLE~02.TXT"));
}

TEST_F(TidingsDataSet, SuggestedBaseNames) {
  struct Case {
    const char *dataSetName;
    std::uint32_t maxLength;
    const char *expected;
  } cases[] = {
      {"SAMPLE", 0, "SAMPLE"},
      {"  cast 7 \t", 0, "cast 7"},
      {"ABCDEFGHIJKL", 8, "ABCDEFGH"},
      {"report.csv", 0, "report.csv"},
      {"report.csv", 8, "report.c"}, // a data-set name is cut whole, its dot included
      // Names from the event never leave the directory.
      {"../x", 0, "x"},
      {"/etc/passwd", 0, "passwd"},
      {"a/b/../../c.dat", 0, "c.dat"},
      {"..ab.txt", 2, "__"}, // what a cut leaves must still name a file
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dataSetName);
    EXPECT_EQ(Named(c.dataSetName).SuggestSaveFileName(dir.Path(), false, c.maxLength),
              dir.File(c.expected));
  }
  // The content file's own name, its directory dropped; its extension stays apart from the cut.
  EXPECT_EQ(FromFile("/tmp/a/b.csv", true).SuggestSaveFileName(dir.Path(), false, 0),
            dir.File("b.csv"));
  EXPECT_EQ(FromFile("/tmp/a/report.csv", true).SuggestSaveFileName(dir.Path(), false, 3),
            dir.File("rep.csv"));
  // A determined extension follows the whole data-set name.
  EXPECT_EQ(Named("ab.c").SuggestSaveFileName(dir.Path(), true, 0), dir.File("ab.c.TXT"));
  // A directory that does not exist gets the name without any check.
  EXPECT_EQ(Named("SAMPLE").SuggestSaveFileName(dir.File("none/"), false, 0),
            dir.File("none/SAMPLE"));
}

TEST_F(TidingsDataSet, GeneratedNames) {
  DataSetEvent event(dataSetSettings, broker);
  event.SetContent(Bytes("x"));
  timeval time{};
  time.tv_sec = 1000000; // "LFLS" in base 36
  event.SetGenerationTime(time);
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), false, 0), dir.File("LFLS"));
  event.SetGeneratorAddress(0x01, 0x02);
  event.SetGenerationLocation(-47.60621, -122.33207);
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), false, 0),
            dir.File("LFLS_0102_47.60621S_122.33207W"));
  event.SetGenerationLocation(12.5, 12.5);
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), false, 0), dir.File("LFLS_0102_12.5N_12.5E"));
  event.SetGenerationLocation(-12.5, 0.0);
  EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), false, 0), dir.File("LFLS_0102_12.5S_0E"));
  // Names that name nothing are replaced by a generated one.
  for (const char *empty : {"", "..", "dir/", "   "}) {
    event.SetDataSetName(empty);
    EXPECT_EQ(event.SuggestSaveFileName(dir.Path(), false, 0), dir.File("LFLS_0102_12.5S_0E"))
        << empty;
  }
}

TEST_F(TidingsDataSet, SuggestionFailures) {
  DataSetEvent empty(dataSetSettings, broker);
  empty.SetDataSetName("x");
  EXPECT_THROW(empty.SuggestSaveFileName(dir.Path(), true, 0), EventBase::PropertyNotFound);

  dir.Write("FULL", "x");
  for (int k = 1; k <= 100; ++k)
    dir.Write(std::string("FULL~") + (k < 10 ? "0" : "") + std::to_string(k), "x");
  EXPECT_THROW(Named("FULL").SuggestSaveFileName(dir.Path(), false, 0), std::runtime_error);
}

TEST_F(TidingsDataSet, SavingBytesReplacesTheWholeTarget) {
  const std::string target = dir.Write("out.dat", std::string(100, 'z'));
  Named("x").SaveContentToFile(target, true);
  EXPECT_EQ(ReadFile(target), "hello\n");

  const std::string fresh = dir.File("fresh.dat");
  Named("x").SaveContentToFile(fresh, false);
  struct stat status {};
  ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  DataSetEvent none(dataSetSettings, broker);
  const std::string message =
      ThrownText<std::runtime_error>([&] { none.SaveContentToFile(fresh, false); });
  EXPECT_NE(message.find("while attempting to save event content to " + fresh), std::string::npos)
      << message;
}

TEST_F(TidingsDataSet, SavingAFileCopiesItAndRemovesOnlyWhatTheReceiverOwns) {
  const std::string content(10000, 'q'); // more than one copy block
  struct Case {
    const char *name;
    bool owned;
    bool removeSource;
    bool flagPresent;
    bool sourceRemains;
  } cases[] = {
      {"owned, removed", true, true, true, false},
      {"owned, kept", true, false, true, true},
      {"not owned", false, true, true, true},
      {"no ownership flag", true, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.Write("source.dat", content);
    const std::string target = dir.Write("target.dat", std::string(20000, 'z'));
    DataSetEvent event = FromFile(source, c.owned);
    if (!c.flagPresent)
      event.ClearProperty(DataSetEvent::receiverOwnsContentTag);
    event.SaveContentToFile(target, c.removeSource);
    EXPECT_EQ(ReadFile(target), content);
    EXPECT_EQ(Exists(source), c.sourceRemains);
  }

  // A link is not the receiver's to remove.
  const std::string real = dir.Write("real.dat", "data");
  const std::string link = dir.File("link.dat");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  FromFile(link, true).SaveContentToFile(dir.File("copy.dat"), true);
  EXPECT_EQ(ReadFile(dir.File("copy.dat")), "data");
  EXPECT_TRUE(Exists(link));
}

TEST_F(TidingsDataSet, SaveFailures) {
  const std::string source = dir.Write("source.dat", "data");
  const std::string missing = dir.File("missing.dat");
  EXPECT_EQ(
      ThrownText<std::runtime_error>(
          [&] { FromFile(missing, true).SaveContentToFile(dir.File("t"), true); }),
      "Caught " +
          std::string(Brinewright::TarvoFramework::RunTimeTypeName(typeid(std::runtime_error))) +
          " 'OpenForRead(" + missing +
          "): open failed errno=2 No such file or directory' while attempting "
          "to copy event content file " +
          missing + " to " + dir.File("t"));

  // A copy onto itself would empty the file first.
  EXPECT_THROW(FromFile(source, true).SaveContentToFile(source, true), std::runtime_error);
  EXPECT_EQ(ReadFile(source), "data");
}

TEST_F(TidingsDataSet, LocksHeldByAnotherProcessStopTheSave) {
  const std::string source = dir.Write("source.dat", "data");
  const std::string target = dir.Write("target.dat", "old content");
  {
    LockInChild lock(target, F_WRLCK);
    ASSERT_TRUE(lock.locked);
    const std::string message = ThrownText<std::runtime_error>(
        [&] { FromFile(source, true).SaveContentToFile(target, true); });
    EXPECT_NE(message.find("Lock(" + target + "): write lock failed errno="), std::string::npos)
        << message;
    EXPECT_TRUE(Exists(source));
    EXPECT_EQ(ReadFile(target), "old content");
  }
  {
    LockInChild lock(source, F_WRLCK);
    ASSERT_TRUE(lock.locked);
    const std::string message = ThrownText<std::runtime_error>(
        [&] { FromFile(source, true).SaveContentToFile(target, true); });
    EXPECT_NE(message.find("Lock(" + source + "): read lock failed errno="), std::string::npos)
        << message;
  }
  FromFile(source, true).SaveContentToFile(target, true);
  EXPECT_EQ(ReadFile(target), "data");
  EXPECT_FALSE(Exists(source));
}

TEST_F(TidingsDataSet, ContentLengthAndRanges) {
  DataSetEvent bytes(dataSetSettings, broker);
  bytes.SetContent(Bytes("0123456789"));
  EXPECT_EQ(bytes.GetContentLength(), 10u);
  ByteArray range;
  bytes.GetContent(range, 2, 3);
  EXPECT_EQ(range.ToASCIIString(), "234");
  bytes.GetContent(range, 8, 100);
  EXPECT_EQ(range.ToASCIIString(), "89");
  bytes.GetContent(range, 10, 5);
  EXPECT_TRUE(range.empty());
  range = Bytes("stale");
  const std::string after = ThrownText<std::runtime_error>([&] { bytes.GetContent(range, 11, 5); });
  EXPECT_NE(after.find("'starting point 11 begins after the end of the content' while attempting "
                       "to read 5 bytes at offset 11 in event content field of 10 bytes"),
            std::string::npos)
      << after;
  EXPECT_TRUE(range.empty());

  const DataSetEvent file = FromFile(dir.Write("c.dat", "0123456789"), false);
  EXPECT_EQ(file.GetContentLength(), 10u);
  file.GetContent(range, 7, 3);
  EXPECT_EQ(range.ToASCIIString(), "789");
  file.GetContent(range, 0, 0);
  EXPECT_TRUE(range.empty());
  // Bytes the file does not hold are an error, never zeros.
  EXPECT_THROW(file.GetContent(range, 8, 3), std::runtime_error);
  EXPECT_TRUE(range.empty());

  const std::string missing = dir.File("missing.dat");
  const DataSetEvent gone = FromFile(missing, false);
  const std::string length = ThrownText<std::runtime_error>([&] { gone.GetContentLength(); });
  EXPECT_NE(
      length.find("while attempting to determine the length of event content file " + missing),
      std::string::npos)
      << length;
  const std::string read = ThrownText<std::runtime_error>([&] { gone.GetContent(range, 0, 1); });
  EXPECT_NE(read.find("while attempting to read 1 bytes at offset 0 in file " + missing),
            std::string::npos)
      << read;
  EXPECT_THROW(DataSetEvent(dataSetSettings, broker).GetContentLength(), std::runtime_error);
}

TEST_F(TidingsDataSet, DuplicateIsADataSetEvent) {
  const DataSetEvent event = Named("x");
  const boost::shared_ptr<IEventBase> copy = event.Duplicate();
  const DataSetEvent &duplicate = dynamic_cast<const DataSetEvent &>(*copy);
  EXPECT_EQ(duplicate.DescribeGeneric(), event.DescribeGeneric());
}
