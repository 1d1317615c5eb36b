#pragma once

#include <boost/noncopyable.hpp>

#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace Brinewright {
namespace TarvoFramework {

// One POSIX shared-memory object and its mapping into the process. Every system-call
// operation takes a flag that chooses between an exception and a false result on failure.
class SharedMemory : private boost::noncopyable {
public:
  // The two low bits select the operation of Open; the others modify it.
  enum SHMOpenType {
    SHM_OPEN_OR_CREATE = 0,
    SHM_CREATE_NEW = 1,
    SHM_OPEN_EXISTING = 2,
    SHM_NOT_SET = 3,
    SHM_READ_WRITE = 0x20,
    SHM_TRUNCATE = 0x40
  };

  class SystemError : public std::runtime_error {
  public:
    SystemError(const std::string &message, int errorNumber);
    int ErrorNumber() const { return errorNumber; }
    static std::string describe(int errorNumber);

  private:
    int errorNumber;
  };

  class SystemCallInterrupted : public SystemError {
  public:
    explicit SystemCallInterrupted(const std::string &message);
  };

  SharedMemory();
  // Adopts the descriptor; -1 throws std::invalid_argument.
  SharedMemory(SHMOpenType type, int fd, bool flag);
  // Opens the named object, throwing on failure.
  SharedMemory(SHMOpenType type, const std::string &name, int mode, bool flag);
  virtual ~SharedMemory();

  virtual bool ChMod(int mode, bool throwOnError);
  virtual bool ChOwn(unsigned uid, unsigned gid, bool throwOnError);
  // Unmaps when mapped and closes the descriptor.
  virtual void Close();
  virtual int GetFD() const { return fd; }
  // The object's size in bytes, -1 when it cannot be read.
  virtual long GetSize(bool throwOnError) const;
  virtual bool IsMapped() const { return mapped; }
  virtual bool IsOpen() const { return fd != -1; }
  // Maps the whole object shared; the address, or null on failure.
  virtual void *Map(bool writable, bool throwOnError);
  virtual bool Open(SHMOpenType type, const std::string &name, int mode, bool flag,
                    bool throwOnError);
  // Closes, then adopts the descriptor.
  virtual void SetFD(SHMOpenType type, int fd, bool flag);
  virtual bool SetSize(long length, bool throwOnError);
  virtual bool Stat(int &result, struct stat &info, bool throwOnError) const;
  // Removal of the name is not provided: false, or std::runtime_error.
  virtual bool Unlink(bool throwOnError);
  // Always ends not mapped; whether munmap succeeded.
  virtual bool Unmap(bool throwOnError);

private:
  // Decides the outcome of a system call on the descriptor (see the operation table).
  bool Check(int callResult, const char *operation, int number, bool throwOnError) const;

  SHMOpenType openType = SHM_NOT_SET;
  int fd = -1;
  bool mapped = false;
  bool flag = false; // kept with the object for its users
  void *address = nullptr;
  std::size_t length = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
