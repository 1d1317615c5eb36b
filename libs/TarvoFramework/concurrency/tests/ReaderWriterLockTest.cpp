/*
 * Checks the rules of a shared and exclusive lock by letting several ReaderWriterLock objects
 * compete for one ReaderWriter. The ReaderWriter is the shared lock, while each ReaderWriterLock
 * records what it holds itself, so most conflicts can be staged on a single thread. A timeout of 0
 * asks whether the lock is available right now, and the final boolean chooses between an exception
 * and a plain failure when the time runs out.
 */
#include "TarvoFramework/concurrency/ReaderWriterLock.h"

#include "TarvoTesting/Wait.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace Brinewright::TarvoFramework;
using Brinewright::Testing::WaitUntil;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned Infinite = ReaderWriterCommon::InfiniteTimeout;

// The cast drops fractions, so 49.9 ms counts as 49. That is why waits of 50 ms are checked
// against 49.
long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(ReaderWriterLockTest, ReadersShareAndAWriterWaitsForThemAll) {
  ReaderWriter rw;
  ReaderWriterLock first(rw, ReaderWriterLock::LS_READ, Infinite, true);
  // LS_NOT_LOCKED builds the object without taking anything; the lock is requested later through
  // its methods.
  ReaderWriterLock second(rw, ReaderWriterLock::LS_NOT_LOCKED, 0, false);
  auto start = Clock::now();
  EXPECT_TRUE(second.LockForRead(0, false));
  EXPECT_LT(MsSince(start), 50);

  ReaderWriterLock writer(rw, ReaderWriterLock::LS_NOT_LOCKED, 0, false);
  start = Clock::now();
  EXPECT_FALSE(writer.LockForWrite(50, false));
  EXPECT_GE(MsSince(start), 49);
  // An attempt that timed out must leave the object unlocked, so that it can be used again below.
  EXPECT_EQ(ReaderWriterLock::LS_NOT_LOCKED, writer.GetState());

  first.Unlock();
  // Two readers were inside and one has left; the remaining one is still enough to keep the writer
  // out.
  EXPECT_FALSE(writer.LockForWrite(0, false));
  second.Unlock();
  EXPECT_TRUE(writer.LockForWrite(0, false));
  EXPECT_EQ(ReaderWriterLock::LS_WRITE, writer.GetState());
}

TEST(ReaderWriterLockTest, WriterExcludesEveryoneElse) {
  ReaderWriter rw;
  ReaderWriterLock writer(rw, ReaderWriterLock::LS_WRITE, Infinite, true);
  ASSERT_EQ(ReaderWriterLock::LS_WRITE, writer.GetState());

  ReaderWriterLock otherWriter(rw, ReaderWriterLock::LS_WRITE, 0, false);
  // A constructor called with false does not report a failed attempt, so the caller has to ask
  // GetState.
  EXPECT_EQ(ReaderWriterLock::LS_NOT_LOCKED, otherWriter.GetState());
  ReaderWriter copy = rw; // copies share the lock
  ReaderWriterLock reader(copy, ReaderWriterLock::LS_NOT_LOCKED, 0, false);
  EXPECT_FALSE(reader.try_lock());
  // With true the timeout arrives as the semaphore's exception type, not as one of the lock's own.
  EXPECT_THROW(reader.LockForRead(30, true), Semaphore::Timeout);
}

TEST(ReaderWriterLockTest, BlockedReaderRetriesUntilTheWriterLeaves) {
  ReaderWriter rw;
  ReaderWriterLock writer(rw, ReaderWriterLock::LS_WRITE, Infinite, true);
  std::atomic<bool> read{false};
  std::thread reader([&] {
    // The 5 seconds only bound a failing run; normally the attempt succeeds soon after the writer
    // unlocks.
    ReaderWriterLock lock(rw, ReaderWriterLock::LS_READ, 5000, false);
    read = lock.GetState() == ReaderWriterLock::LS_READ;
  });
  EXPECT_FALSE(WaitUntil([&] { return read.load(); }, std::chrono::milliseconds(60)));
  writer.Unlock();
  // The join comes before the check, so read holds the final outcome and needs no polling.
  reader.join();
  EXPECT_TRUE(read);
}

// Takes holder from write to read, through a failed upgrade that leaves it at read, then to write
// and finally to unlocked. At each stage a second lock object tests who is let in.
TEST(ReaderWriterLockTest, ConversionsKeepTheLockHeld) {
  ReaderWriter rw;
  ReaderWriterLock holder(rw, ReaderWriterLock::LS_WRITE, Infinite, true);
  EXPECT_TRUE(holder.WriteLockToReadLock(false));
  EXPECT_EQ(ReaderWriterLock::LS_READ, holder.GetState());

  ReaderWriterLock other(rw, ReaderWriterLock::LS_READ, 0, false);
  ASSERT_EQ(ReaderWriterLock::LS_READ, other.GetState()); // readers enter again
  auto start = Clock::now();
  EXPECT_FALSE(holder.ReadLockToWriteLock(50, false)); // another reader is inside
  EXPECT_GE(MsSince(start), 49);
  // The failed upgrade must not cost the holder its read lock, or it would go on reading
  // unprotected.
  EXPECT_EQ(ReaderWriterLock::LS_READ, holder.GetState());

  other.Unlock();
  // Holder is now the only reader, so the upgrade succeeds without waiting.
  EXPECT_TRUE(holder.ReadLockToWriteLock(0, false));
  EXPECT_EQ(ReaderWriterLock::LS_WRITE, holder.GetState());
  ReaderWriterLock blocked(rw, ReaderWriterLock::LS_READ, 0, false);
  EXPECT_EQ(ReaderWriterLock::LS_NOT_LOCKED, blocked.GetState());

  holder.Unlock();
  // Taking the write lock at once shows that the conversions left nothing held behind.
  ReaderWriterLock after(rw, ReaderWriterLock::LS_WRITE, 0, false);
  EXPECT_EQ(ReaderWriterLock::LS_WRITE, after.GetState());
}

TEST(ReaderWriterLockTest, MisuseIsRefusedWithItsMessage) {
  ReaderWriter rw;
  ReaderWriterLock lock(rw, ReaderWriterLock::LS_NOT_LOCKED, 0, false);
  // Passes only if the call throws std::invalid_argument with exactly this text. The calls below
  // pass false for the timeout flag, so that flag does not silence misuse.
  auto expectRefused = [](const std::function<void()> &call, const char *message) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << message;
    } catch (const std::invalid_argument &e) {
      EXPECT_STREQ(message, e.what());
    }
  };
  expectRefused([&] { lock.Lock(ReaderWriterLock::LS_NOT_LOCKED, 0, false); },
                "ReaderWriterLock::Lock: 'not locked' is not a valid action");
  expectRefused([&] { lock.Lock(static_cast<ReaderWriterLock::LockStates>(7), 0, false); },
                "ReaderWriterLock::Lock: action is not a valid enumerated value");
  expectRefused(
      [&] { ReaderWriterLock bad(rw, static_cast<ReaderWriterLock::LockStates>(7), 0, false); },
      "ReaderWriterLock::ReaderWriterLock: action is not a valid enumerated value");
  expectRefused([&] { lock.ReadLockToWriteLock(0, false); },
                "ReaderWriterLock::ReadLockToWriteLock: this lock is not locked for read");
  expectRefused([&] { lock.WriteLockToReadLock(false); },
                "ReaderWriterLock::WriteLockToReadLock: this lock is not locked for write");
  // The last two refusals need a lock that is already held; the conversions above needed one that
  // was not.
  ASSERT_TRUE(lock.LockForRead(0, false));
  expectRefused([&] { lock.LockForRead(0, false); },
                "ReaderWriterLock::LockForRead: this lock is already locked");
  expectRefused([&] { lock.LockForWrite(0, false); },
                "ReaderWriterLock::LockForWrite: this lock is already locked");
}

} // namespace
