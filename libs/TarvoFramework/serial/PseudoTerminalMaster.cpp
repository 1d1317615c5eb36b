#include "TarvoFramework/serial/PseudoTerminalMaster.h"

#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/values/Exception.h"

#include <boost/thread/lock_types.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Brinewright {
namespace TarvoFramework {

namespace {

std::string ErrorText(int error) {
  return "error#" + std::to_string(error) + " '" + GetErrorDescription(error) + "'";
}

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

} // namespace

PseudoTerminalMaster::PseudoTerminalMaster(const std::string &wellKnownName, bool keepSlaveOpen,
                                           mode_t slaveMode)
    : SerialPort(wellKnownName), wellKnownName(wellKnownName), keepSlaveOpen(keepSlaveOpen),
      slaveMode(slaveMode) {}

PseudoTerminalMaster::PseudoTerminalMaster(const std::string &wellKnownName, Logger &logger,
                                           bool keepSlaveOpen, mode_t slaveMode)
    : SerialPort(wellKnownName, logger), wellKnownName(wellKnownName), keepSlaveOpen(keepSlaveOpen),
      slaveMode(slaveMode) {}

PseudoTerminalMaster::~PseudoTerminalMaster() {
  // The base closes the master; the slave is ours.
  CloseSlave(true);
}

void PseudoTerminalMaster::CloseSlave(bool force) {
  boost::unique_lock<const ISerialPort> guard(*this);
  if (slaveFd == -1 || (!force && keepSlaveOpen))
    return;
  ::close(slaveFd);
  slaveFd = -1;
}

void PseudoTerminalMaster::Reopen() {
  if (!IsOpen())
    throw PortClosed("PseudoTerminalMaster: Reopen() -- port is not open");
}

int PseudoTerminalMaster::DoClosePort(int fd) {
  const int result = SerialPort::DoClosePort(fd);
  const int error = errno;
  CloseSlave(true);
  errno = error;
  return result;
}

void PseudoTerminalMaster::Log(bool error, const std::string &line) const {
  Logger *logger = GetLogger();
  if (logger == nullptr)
    return;
  Logger::Locked log(*logger);
  if (error)
    log->errorStream << line << std::endl;
  else
    log->infoStream << line << std::endl;
}

int PseudoTerminalMaster::FailOpen(int master, int error, const std::string &line) {
  CloseSlave(true);
  ::close(master);
  Log(true, line);
  errno = error;
  return -1;
}

int PseudoTerminalMaster::DoOpenPort(const std::string &) {
  CloseSlave(true);
  slaveName.clear();

  const std::string forName = " for well-known name '" + wellKnownName + "'";
  int master = -1;
  if (::openpty(&master, &slaveFd, nullptr, nullptr, nullptr) == -1) {
    const int error = errno;
    slaveFd = -1;
    Log(true, "openpty()" + forName + " returned " + ErrorText(error));
    errno = error;
    return -1;
  }
  // A child the program starts (a power verb, a shell command) must not keep the line
  // open: the other end would never see it hang up.
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
  char name[64] = {};
  const int nameError = ::ttyname_r(slaveFd, name, sizeof name);
  if (nameError == 0)
    slaveName = name;
  if (!slaveName.empty())
    Log(false, "openpty()" + forName + " returned slave tty '" + slaveName + "'");
  else
    Log(true, "openpty()" + forName + " return slave file descriptor " + std::to_string(slaveFd) +
                  " and no valid tty name (error #" + std::to_string(nameError) + " '" +
                  GetErrorDescription(nameError) + "')");

  if (::fchmod(slaveFd, slaveMode) == -1) {
    const int error = errno;
    return FailOpen(master, error,
                    "fchmod(" + std::to_string(slaveFd) + "," + Octal(slaveMode) +
                        ") on slave FD (" + slaveName + ")" + forName + " returned " +
                        ErrorText(error));
  }
  CloseSlave(false);

  if (wellKnownName.empty())
    return master;

  struct stat entry;
  if (::lstat(wellKnownName.c_str(), &entry) == -1) {
    const int error = errno;
    if (error != ENOENT)
      return FailOpen(master, error, "lstat(" + wellKnownName + ",) returned " + ErrorText(error));
  } else if (!S_ISLNK(entry.st_mode)) {
    return FailOpen(master, EACCES,
                    "Well-known name " + wellKnownName +
                        " refers to a filesystem entry that is not a symbolic link, so "
                        "PseudoTerminalMaster will not remove it");
  } else if (::unlink(wellKnownName.c_str()) == -1) {
    const int error = errno;
    return FailOpen(master, error, "unlink(" + wellKnownName + ") returned " + ErrorText(error));
  }

  if (::symlink(slaveName.c_str(), wellKnownName.c_str()) == -1) {
    const int error = errno;
    return FailOpen(master, error,
                    "symlink(" + slaveName + "," + wellKnownName + ") returned " +
                        ErrorText(error));
  }
  return master;
}

} // namespace TarvoFramework
} // namespace Brinewright
