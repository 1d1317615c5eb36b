/*
 * Owns one descriptor and at most one mapping of it; fd == -1 means closed, and the mapped flag
 * tells whether address and length count. Operations on the descriptor skip the system call when
 * it is closed and pass the outcome to Check, which turns it into true, false or an exception.
 * Open and SetFD close what was held before, and Close unmaps before it closes. A usual order is
 * Open, SetSize for a new object, then Map.
 */
#include "TarvoFramework/process/SharedMemory.h"

#include "TarvoFramework/values/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

// The numbers that the messages carry for each operation.
constexpr int OpenNumber = 222;
constexpr int MapNumber = 188;
constexpr int UnmapNumber = 260;
constexpr int StatNumber = 243;
constexpr int SetSizeNumber = 238;
constexpr int ChOwnNumber = 130;
constexpr int ChModNumber = 125;

// The error comes in as a value because building the text may change errno. SystemCallInterrupted
// derives from SystemError, so a handler for it must stand before one for SystemError.
[[noreturn]] void ThrowSystemError(const char *operation, int number, int error) {
  const std::string text = std::string(operation) + " failed: " + GetErrorDescription(error);
  if (error == EINTR)
    throw SharedMemory::SystemCallInterrupted("SharedMemory(" + std::to_string(number) +
                                              "): " + text);
  throw SharedMemory::SystemError("SharedMemory((" + std::to_string(number) + "): " + text +
                                      " (errNum=" + std::to_string(error) + ")",
                                  error);
}

} // namespace

SharedMemory::SystemError::SystemError(const std::string &message, int errorNumber)
    : std::runtime_error(message), errorNumber(errorNumber) {}

std::string SharedMemory::SystemError::describe(int errorNumber) {
  return GetErrorDescription(errorNumber);
}

SharedMemory::SystemCallInterrupted::SystemCallInterrupted(const std::string &message)
    : SystemError(message, EINTR) {}

SharedMemory::SharedMemory() = default;

// -1 is refused because it is the mark for a closed object. Any other descriptor is owned from
// here on and closed by Close or the destructor.
SharedMemory::SharedMemory(SHMOpenType type, int fileDescriptor, bool keptFlag) {
  if (fileDescriptor == -1)
    throw std::invalid_argument("SharedMemory cannot be initialized with fd=-1");
  SetFD(type, fileDescriptor, keptFlag);
}

SharedMemory::SharedMemory(SHMOpenType type, const std::string &name, int mode, bool keptFlag) {
  Open(type, name, mode, keptFlag, true);
}

// A virtual call in a destructor reaches this class's Close, not an override in a derived class.
SharedMemory::~SharedMemory() {
  Close();
}

// The closed state is tested first, so callers may pass -1 without having made a call, and a stale
// errno is not reported. That case throws a plain runtime_error, not a SystemError. For a failed
// call errno is read here, so a caller must do nothing between its system call and Check that
// could change it.
bool SharedMemory::Check(int callResult, const char *operation, int number,
                         bool throwOnError) const {
  if (fd == -1) {
    if (throwOnError)
      throw std::runtime_error(std::string(operation) + ": memory segment is not open");
    return false;
  }
  if (callResult == -1) {
    if (throwOnError)
      ThrowSystemError(operation, number, errno);
    return false;
  }
  return true;
}

bool SharedMemory::Open(SHMOpenType type, const std::string &name, int mode, bool keptFlag,
                        bool throwOnError) {
  // The held object is released before the new one is tried, so a failed Open leaves this object
  // closed and earlier mapped addresses invalid.
  Close();
  openType = type;
  flag = keptFlag;
  int flags = 0;
  // The low bits are a number, not flags: SHM_CREATE_NEW | SHM_READ_WRITE is 0x21, which gives 1
  // here and so O_CREAT | O_EXCL, with O_RDWR added below. The value 3 throws whatever
  // throwOnError says.
  switch (type & 3) {
  case SHM_OPEN_OR_CREATE:
    flags = O_CREAT;
    break;
  case SHM_CREATE_NEW:
    flags = O_CREAT | O_EXCL;
    break;
  case SHM_OPEN_EXISTING:
    break;
  default:
    throw std::runtime_error("Unexpected missing operation case in SharedMemory::Open");
  }
  flags |= (type & SHM_READ_WRITE) ? O_RDWR : O_RDONLY;
  if (type & SHM_TRUNCATE)
    flags |= O_TRUNC;
  fd = ::shm_open(name.c_str(), flags, static_cast<mode_t>(mode));
  if (fd == -1 && throwOnError)
    ThrowSystemError("SharedMemory::Open", OpenNumber, errno);
  return fd != -1;
}

void SharedMemory::SetFD(SHMOpenType type, int fileDescriptor, bool keptFlag) {
  Close();
  openType = type;
  flag = keptFlag;
  fd = fileDescriptor;
}

void SharedMemory::Close() {
  if (fd == -1)
    return;
  // Closing a descriptor does not end its mapping, so it is unmapped here. The non-throwing form
  // lets the close go ahead even if munmap fails.
  if (mapped)
    Unmap(false);
  ::close(fd);
  fd = -1;
}

bool SharedMemory::Stat(int &result, struct stat &info, bool throwOnError) const {
  // For a closed object result is -1 and info is left untouched, so info may be read only after a
  // true return.
  result = fd == -1 ? -1 : ::fstat(fd, &info);
  return Check(result, "SharedMemory::Stat", StatNumber, throwOnError);
}

long SharedMemory::GetSize(bool throwOnError) const {
  int result = 0;
  struct stat info;
  if (!Stat(result, info, throwOnError))
    return -1;
  return static_cast<long>(info.st_size);
}

// An existing mapping keeps the length it was made with; call Map again to reach added bytes.
bool SharedMemory::SetSize(long newLength, bool throwOnError) {
  const int result = fd == -1 ? -1 : ::ftruncate(fd, static_cast<off_t>(newLength));
  return Check(result, "SharedMemory::SetSize", SetSizeNumber, throwOnError);
}

bool SharedMemory::ChOwn(unsigned uid, unsigned gid, bool throwOnError) {
  const int result = fd == -1 ? -1 : ::fchown(fd, uid, gid);
  return Check(result, "SharedMemory::ChOwn", ChOwnNumber, throwOnError);
}

bool SharedMemory::ChMod(int mode, bool throwOnError) {
  const int result = fd == -1 ? -1 : ::fchmod(fd, static_cast<mode_t>(mode));
  return Check(result, "SharedMemory::ChMod", ChModNumber, throwOnError);
}

void *SharedMemory::Map(bool writable, bool throwOnError) {
  // An earlier mapping ends even if the new one then fails, so addresses from a former Map must
  // not be used after this call.
  Unmap(false);
  // With 0 as the call's result, this tests only that the descriptor is open.
  if (!Check(0, "SharedMemory::Map", MapNumber, throwOnError))
    return nullptr;
  // A newly created object has size 0, and mmap refuses a length of 0, so SetSize has to come
  // first.
  const long size = GetSize(throwOnError);
  if (size < 0)
    return nullptr;
  const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void *result = ::mmap(nullptr, static_cast<std::size_t>(size), protection, MAP_SHARED, fd, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated to the -1 that
  // Check expects. The fields below are set only after success.
  if (!Check(result == MAP_FAILED ? -1 : 0, "SharedMemory::Map", MapNumber, throwOnError))
    return nullptr;
  address = result;
  length = static_cast<std::size_t>(size);
  mapped = true;
  return address;
}

bool SharedMemory::Unmap(bool throwOnError) {
  // Nothing mapped counts as success, so Map can call this unconditionally.
  if (!mapped)
    return true;
  const int result = ::munmap(address, length);
  // errno is saved at once, and the fields are reset before a possible throw, so that a failed
  // munmap is not tried again by Close.
  const int error = errno;
  mapped = false;
  address = nullptr;
  length = 0;
  if (result == -1 && throwOnError)
    ThrowSystemError("SharedMemory::Unmap", UnmapNumber, error);
  return result == 0;
}

bool SharedMemory::Unlink(bool throwOnError) {
  if (throwOnError)
    throw std::runtime_error("SharedMemory::Unlink not implemented");
  return false;
}

} // namespace TarvoFramework
} // namespace Brinewright
