/*
 * Checks through real descriptors how Pipes owns, copies, replaces and flags its two ends, and how
 * POpen2 wires a child's streams. A read meets end of file only after the last copy of the write
 * end is closed, so where ReadAll returns it also proves that no writer was left open.
 */
#include "TarvoFramework/process/Pipes.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;

namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool DescriptorOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// Reads until end of file.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(count));
  return text;
}

// Returns the raw wait status and reaps the child.
int WaitForExit(int pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Asking for an end that is not open throws, so -1 never reaches a system call by accident.
TEST(PipesTest, PairWithoutDescriptorsRefusesTheirUse) {
  Pipes pipes(false);
  EXPECT_FALSE(pipes.ReadPipeOpen());
  EXPECT_FALSE(pipes.WritePipeOpen());
  try {
    pipes.ReadPipe();
    FAIL() << "no exception";
  } catch (const Pipes::PipeIsClosed &e) {
    EXPECT_STREQ("The read pipe is closed", e.what());
  }
  try {
    pipes.WritePipe();
    FAIL() << "no exception";
  } catch (const Pipes::PipeIsClosed &e) {
    EXPECT_STREQ("The write pipe is closed", e.what());
  }
  pipes.Close(); // nothing to close
}

TEST(PipesTest, CreatedPairCarriesBytesAndClosesEachEndAlone) {
  Pipes pipes(true);
  ASSERT_EQ(3, ::write(pipes.WritePipe(), "abc", 3));
  // Kept as a number, because ReadPipe() throws once the end is closed.
  const int readFd = pipes.ReadPipe();
  pipes.CloseWritePipe();
  EXPECT_FALSE(pipes.WritePipeOpen());
  EXPECT_TRUE(pipes.ReadPipeOpen());
  EXPECT_EQ("abc", ReadAll(readFd));
  pipes.CloseReadPipe();
  EXPECT_FALSE(DescriptorOpen(readFd));
}

// A copy holds duplicates of the open ends, so each object closes its own. An end closed in the
// source is closed in the copy as well.
TEST(PipesTest, CopyDuplicatesOpenEndsAndIsIndependent) {
  Pipes source(true);
  source.CloseWritePipe();
  {
    Pipes copy(source);
    EXPECT_TRUE(copy.ReadPipeOpen());
    EXPECT_FALSE(copy.WritePipeOpen());
    EXPECT_NE(source.ReadPipe(), copy.ReadPipe());
    copy.Close();
  }
  EXPECT_TRUE(DescriptorOpen(source.ReadPipe()));

  // The target starts with both ends open, so the assignment must close a write end for which the
  // source has nothing to give.
  Pipes assigned(true);
  assigned = source;
  EXPECT_FALSE(assigned.WritePipeOpen());
  EXPECT_NE(source.ReadPipe(), assigned.ReadPipe());
}

TEST(PipesTest, CreateClosesTheOldPairFirst) {
  Pipes pipes(true);
  // The duplicate keeps the old pipe readable after Create has closed the pair's own read end.
  const int oldRead = ::dup(pipes.ReadPipe());
  pipes.Create();
  // The old write end is gone, so the old pipe is at its end instead of waiting for data.
  EXPECT_EQ("", ReadAll(oldRead));
  ::close(oldRead);
  EXPECT_TRUE(pipes.ReadPipeOpen());
  EXPECT_TRUE(pipes.WritePipeOpen());
}

TEST(PipesTest, FlagHelpersSetAndClearTheirFlag) {
  Pipes pipes(true);
  const int fd = pipes.ReadPipe();
  // Each value comes twice, so setting a set flag and clearing a cleared one are covered too.
  for (bool on : {true, true, false, false}) {
    Pipes::MakeNonBlocking(fd, on);
    EXPECT_EQ(on, (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0);
    Pipes::MakeCloseOnExec(fd, on);
    EXPECT_EQ(on, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
}

TEST(PipesTest, CloseOnExecPairIsCreatedWithTheFlag) {
  Pipes pipes(true, true);
  EXPECT_NE(0, ::fcntl(pipes.ReadPipe(), F_GETFD) & FD_CLOEXEC);
  EXPECT_NE(0, ::fcntl(pipes.WritePipe(), F_GETFD) & FD_CLOEXEC);
  // Without the second argument the flag stays off, so a program started by exec would inherit the
  // ends.
  Pipes plain(true);
  EXPECT_EQ(0, ::fcntl(plain.WritePipe(), F_GETFD) & FD_CLOEXEC);
}

TEST(PipesTest, FailedFcntlNamesTheCallAndTheError) {
  try {
    Pipes::MakeNonBlocking(-1, true);
    FAIL() << "no exception";
  } catch (const Pipes::SystemError &e) {
    // F_GETFL is the call named, so the helper reads the present flags before it changes them. The
    // system's own error text follows and is not compared.
    const std::string expected = "Pipes fcntl(-1," + std::to_string(F_GETFL) +
                                 ") failed with error#" + std::to_string(EBADF) + " '";
    EXPECT_EQ(expected, std::string(e.what()).substr(0, expected.size()));
  }
  EXPECT_THROW(Pipes::DupFd(-1), Pipes::SystemError);
}

TEST(POpen2Test, SeparateStreamsReachTheirDescriptors) {
  POpen2Result child = POpen2("cat; echo oops >&2", false);
  ASSERT_GT(child.pid, 0);
  ASSERT_NE(-1, child.stderrFd);
  ASSERT_EQ(5, ::write(child.stdinFd, "hello", 5));
  ::close(child.stdinFd);
  EXPECT_EQ("hello", ReadAll(child.stdoutFd));
  EXPECT_EQ("oops\n", ReadAll(child.stderrFd));
  ::close(child.stdoutFd);
  ::close(child.stderrFd);
  EXPECT_EQ(0, WaitForExit(child.pid));
}

TEST(POpen2Test, MergedStandardErrorArrivesOnStandardOutput) {
  POpen2Result child = POpen2("echo out; echo err >&2; exit 4", true);
  ASSERT_GT(child.pid, 0);
  // Merged output has no descriptor of its own, and -1 must not be closed or read. One pipe
  // carries both streams, which keeps "out" ahead of "err".
  EXPECT_EQ(-1, child.stderrFd);
  ::close(child.stdinFd);
  EXPECT_EQ("out\nerr\n", ReadAll(child.stdoutFd));
  ::close(child.stdoutFd);
  const int status = WaitForExit(child.pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(4, WEXITSTATUS(status));
}

} // namespace
