#include "TarvoFramework/cmdtext/FindFileWithExecutable.h"

#include "TarvoTesting/Fixtures.h"
#include "TarvoTesting/Scoped.h"
#include "TarvoTesting/ThrownText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::ScopedEnv;
using Brinewright::Testing::ScopedWorkingDirectory;
using Brinewright::Testing::ThrownText;

namespace {

std::string MessageOf(const std::string &file, const std::string &executable) {
  return ThrownText<std::runtime_error>([&] { FindFileWithExecutable(file, executable, true); });
}

} // namespace

// A fake `which` first on the search path records its arguments and prints a set answer.
class FindFileWithExecutableTest : public Brinewright::Testing::TempDirTest {
protected:
  void SetUp() override {
    mkdir(tmp.File("bin").c_str(), 0755);
    mkdir(tmp.File("work").c_str(), 0755);
    mkdir(tmp.File("tools").c_str(), 0755);
    tmp.Write("bin/which",
              "#!/bin/sh\n"
              "printf '%s\\n' \"$#\" >> '" +
                  tmp.File("which.log") +
                  "'\n"
                  "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" +
                  tmp.File("which.log") +
                  "'; done\n"
                  "cat '" +
                  tmp.File("answer") + "' 2>/dev/null\n",
              0755);
    path = std::make_unique<ScopedEnv>("PATH", tmp.File("bin") + ":/usr/bin:/bin");
    cwd = std::make_unique<ScopedWorkingDirectory>(tmp.File("work"));
  }
  void TearDown() override {
    cwd.reset();
    path.reset();
  }
  void Answer(const std::string &text) { tmp.Write("answer", text); }
  std::string WhichLog() {
    struct stat st;
    return stat(tmp.File("which.log").c_str(), &st) == 0
               ? Brinewright::Testing::ReadFile(tmp.File("which.log"))
               : "";
  }

  std::unique_ptr<ScopedEnv> path;
  std::unique_ptr<ScopedWorkingDirectory> cwd;
};

TEST_F(FindFileWithExecutableTest, FileInWorkingDirectoryIsReturnedWithoutLookup) {
  tmp.Write("work/prog.xml", "x");
  EXPECT_EQ("prog.xml", FindFileWithExecutable("prog.xml", "prog", true));
  EXPECT_EQ("", WhichLog());
}

TEST_F(FindFileWithExecutableTest, NameWithDirectoryPartIsReturnedWithoutLookup) {
  EXPECT_EQ("sub/none.xml", FindFileWithExecutable("sub/none.xml", "prog", true));
  EXPECT_EQ("./none.xml", FindFileWithExecutable("./none.xml", "prog", false));
  EXPECT_EQ("", WhichLog());
}

TEST_F(FindFileWithExecutableTest, FoundBesideExecutable) {
  tmp.Write("tools/prog", "#!/bin/sh\n", 0755);
  tmp.Write("tools/prog.xml", "x");
  Answer("  " + tmp.File("tools/prog") + " \n");
  EXPECT_EQ(tmp.File("tools/prog.xml"), FindFileWithExecutable("prog.xml", "prog", true));
  EXPECT_EQ("1\n[prog]\n", WhichLog());
}

TEST_F(FindFileWithExecutableTest, Failures) {
  tmp.Write("tools/prog", "#!/bin/sh\n", 0755);
  struct Case {
    const char *name;
    std::string answer, message;
  };
  const Case cases[] = {
      {"not on the path", "", "No response from command 'which 'prog''"},
      {"blank answer", " \n", "No response from command 'which 'prog''"},
      {"answer does not exist", "/nonexistent/prog\n",
       "Response from command 'which 'prog'' (/nonexistent/prog) does not exist"},
      {"data file not beside", tmp.File("tools/prog") + "\n",
       "Resulting file named '" + tmp.File("tools/data.xml") + "' does not exist"},
  };
  for (const Case &c : cases) {
    Answer(c.answer);
    EXPECT_EQ("data.xml", FindFileWithExecutable("data.xml", "prog", false)) << c.name;
    EXPECT_EQ(c.message, MessageOf("data.xml", "prog")) << c.name;
  }
}

TEST_F(FindFileWithExecutableTest, ExecutableNameReachesWhichAsOneArgument) {
  const std::string marker = tmp.File("ran");
  const std::string name = "it's $(touch " + marker + ") `x` \"q\" a;b";
  Answer("");
  EXPECT_EQ("data.xml", FindFileWithExecutable("data.xml", name, false));
  EXPECT_EQ("1\n[" + name + "]\n", WhichLog());
  struct stat st;
  EXPECT_NE(0, stat(marker.c_str(), &st));
  EXPECT_EQ("No response from command 'which 'it'\\''s $(touch " + marker + ") `x` \"q\" a;b''",
            MessageOf("data.xml", name));
}

class FindFileWithRealWhichTest : public Brinewright::Testing::TempDirTest {};

TEST_F(FindFileWithRealWhichTest, FindsThroughTheSearchPath) {
  mkdir(tmp.File("tools").c_str(), 0755);
  mkdir(tmp.File("work").c_str(), 0755);
  tmp.Write("tools/my prog", "#!/bin/sh\n", 0755);
  tmp.Write("tools/my.xml", "x");
  ScopedEnv path("PATH", tmp.File("tools") + ":/usr/bin:/bin");
  ScopedWorkingDirectory cwd(tmp.File("work"));
  EXPECT_EQ(tmp.File("tools/my.xml"), FindFileWithExecutable("my.xml", "my prog", true));
}
