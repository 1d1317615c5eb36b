/*
 * Checks SharedMemory on real POSIX shared-memory segments: creating, sizing, mapping, permissions
 * and errors. In the fixture's tests one object creates the segment and others reach it by the
 * same name or a duplicated descriptor, so what they share lives in the kernel. The last flag of
 * calls such as Open, Map and SetSize chooses how a failure is told: by a return value, or by an
 * exception when true. The remaining tests cover closed objects, invalid arguments and the error
 * type for interrupted calls.
 */
#include "TarvoFramework/process/SharedMemory.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace Brinewright::TarvoFramework;
using ::testing::HasSubstr;

namespace {

// A shared-memory name of its own, removed at the end (the class offers no removal).
class SharedMemoryTest : public ::testing::Test {
protected:
  // Runs after a failed assertion as well, so the name does not stay behind in the system.
  // Unlinking removes only the name; mappings that still exist stay valid.
  void TearDown() override { ::shm_unlink(name.c_str()); }
  // The pid keeps parallel runs of the program apart, and the test's name keeps its tests apart.
  // The running test is known here because the fixture is constructed for each test.
  const std::string name = "/tarvo-test-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

// The permissions of the mapping that contains the address, from /proc/self/maps.
std::string MappingPermissions(const void *address) {
  std::ifstream maps("/proc/self/maps");
  const auto target = reinterpret_cast<unsigned long>(address);
  for (std::string line; std::getline(maps, line);) {
    unsigned long start = 0, end = 0;
    char permissions[5] = {};
    // The end address is exclusive: in 1000-2000 the address 2000 belongs to the next mapping.
    // Four characters and the closing NUL just fill the buffer.
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) == 3 &&
        start <= target && target < end)
      return permissions;
  }
  return "";
}

TEST_F(SharedMemoryTest, CreateSizeAndMapReadOnly) {
  const auto readWrite = static_cast<SharedMemory::SHMOpenType>(SharedMemory::SHM_CREATE_NEW |
                                                                SharedMemory::SHM_READ_WRITE);
  SharedMemory writer(readWrite, name, 0600, false);
  ASSERT_TRUE(writer.IsOpen());
  // A new segment has no bytes. It must be sized before it is written through a mapping, as
  // touching a page past its end raises SIGBUS.
  EXPECT_EQ(writer.GetSize(true), 0);
  ASSERT_TRUE(writer.SetSize(4096, true));
  EXPECT_EQ(writer.GetSize(true), 4096);
  auto *written = static_cast<char *>(writer.Map(true, true));
  ASSERT_NE(written, nullptr);
  std::strcpy(written, "shared text");

  // Opened without the read-write flag and mapped with false, so the reader gets a read-only view.
  // Finding the writer's text there shows that both see the same memory.
  SharedMemory reader(SharedMemory::SHM_OPEN_EXISTING, name, 0, true);
  const void *mapped = reader.Map(false, true);
  ASSERT_NE(mapped, nullptr);
  EXPECT_TRUE(reader.IsMapped());
  EXPECT_EQ(reader.GetSize(true), 4096);
  EXPECT_STREQ(static_cast<const char *>(mapped), "shared text");
  // The final "s" marks a shared mapping; a private one would show "p", and writes to it would not
  // reach other objects.
  EXPECT_EQ(MappingPermissions(mapped), "r--s");
  EXPECT_EQ(MappingPermissions(written), "rw-s");

  EXPECT_TRUE(reader.Unmap(true));
  EXPECT_FALSE(reader.IsMapped());
  EXPECT_TRUE(reader.Unmap(true)); // nothing mapped any more
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(reader.GetFD(), -1);
}

TEST_F(SharedMemoryTest, CreateNewOfAnExistingNameFails) {
  SharedMemory first(SharedMemory::SHM_CREATE_NEW, name, 0600, false);
  SharedMemory second;
  EXPECT_FALSE(second.Open(SharedMemory::SHM_CREATE_NEW, name, 0600, false, false));
  EXPECT_FALSE(second.IsOpen());
  try {
    // The same object is opened again after its first failure, now with exceptions on; the refused
    // Open before has left it closed.
    second.Open(SharedMemory::SHM_CREATE_NEW, name, 0600, false, true);
    FAIL() << "no exception";
  } catch (const SharedMemory::SystemError &e) {
    EXPECT_EQ(e.ErrorNumber(), EEXIST);
    EXPECT_EQ(std::string(e.what()), "SharedMemory((222): SharedMemory::Open failed: " +
                                         SharedMemory::SystemError::describe(EEXIST) +
                                         " (errNum=17)");
  }
}

TEST_F(SharedMemoryTest, OwnerModeAndAdoptedDescriptors) {
  SharedMemory memory(SharedMemory::SHM_OPEN_OR_CREATE, name, 0600, false);
  EXPECT_TRUE(memory.ChMod(0640, true));
  int result = -1;
  struct stat info;
  ASSERT_TRUE(memory.Stat(result, info, true));
  EXPECT_EQ(result, 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Giving the segment to its present owner and group needs no privileges, so the test also runs
  // as an ordinary user.
  EXPECT_TRUE(memory.ChOwn(::getuid(), ::getgid(), true));

  // Each adopting object gets a duplicate, so whatever it does with its own descriptor leaves the
  // one in memory open.
  SharedMemory adopted(SharedMemory::SHM_OPEN_EXISTING, ::dup(memory.GetFD()), false);
  EXPECT_TRUE(adopted.IsOpen());
  EXPECT_EQ(adopted.GetSize(true), 0);
  adopted.SetFD(SharedMemory::SHM_OPEN_EXISTING, ::dup(memory.GetFD()), true);
  EXPECT_TRUE(adopted.IsOpen());
}

TEST(SharedMemoryClosedTest, OperationsOnAClosedObject) {
  SharedMemory memory;
  EXPECT_FALSE(memory.IsOpen());
  EXPECT_EQ(memory.Map(false, false), nullptr);
  try {
    memory.Map(true, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "SharedMemory::Map: memory segment is not open");
  }
  EXPECT_EQ(memory.GetSize(false), -1);
  EXPECT_FALSE(memory.SetSize(10, false));
  EXPECT_FALSE(memory.ChMod(0600, false));
  EXPECT_FALSE(memory.ChOwn(0, 0, false));
  try {
    memory.SetSize(10, true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "SharedMemory::SetSize: memory segment is not open");
  }
  // Fails whatever the state of the object, so a caller must remove the name with shm_unlink
  // itself.
  EXPECT_FALSE(memory.Unlink(false));
  try {
    memory.Unlink(true);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "SharedMemory::Unlink not implemented");
  }
}

TEST(SharedMemoryClosedTest, InvalidConstructionAndOperation) {
  try {
    // A constructor has no return value to tell a bad descriptor by, so this throws although the
    // last argument is false.
    SharedMemory memory(SharedMemory::SHM_OPEN_EXISTING, -1, false);
    FAIL() << "no exception";
  } catch (const std::invalid_argument &e) {
    EXPECT_STREQ(e.what(), "SharedMemory cannot be initialized with fd=-1");
  }
  SharedMemory memory;
  try {
    // A missing operation throws even with the flag off, unlike the name that does not exist
    // below, which only gives false.
    memory.Open(SharedMemory::SHM_NOT_SET, "/tarvo-never", 0600, false, false);
    FAIL() << "no exception";
  } catch (const std::runtime_error &e) {
    EXPECT_STREQ(e.what(), "Unexpected missing operation case in SharedMemory::Open");
  }
  EXPECT_FALSE(
      memory.Open(SharedMemory::SHM_OPEN_EXISTING, "/tarvo-test-never-created", 0, false, false));
}

TEST(SharedMemoryErrorTest, InterruptedCallsHaveTheirOwnType) {
  const SharedMemory::SystemCallInterrupted interrupted("text");
  // The type brings its own error number, so a caller can catch interrupted calls apart from other
  // system errors, for instance to try again.
  EXPECT_EQ(interrupted.ErrorNumber(), EINTR);
  EXPECT_STREQ(interrupted.what(), "text");
}

} // namespace
