#pragma once

#include "TarvoFramework/serial/SerialPort.h"

#include <string>
#include <sys/types.h>

namespace Brinewright {
namespace TarvoFramework {

// A serial port whose device is a fresh pseudo-terminal pair made when the
// port opens. The program holds the master side; the slave is published as a
// symbolic link at the well-known name, so another program opens that path as
// if it were a serial device. The link is left in place on close and replaced
// by the next opening; a path that is not a symbolic link is never removed.
class PseudoTerminalMaster : public SerialPort {
public:
  // The slave is readable and writeable by its owner and group only.
  static constexpr mode_t DefaultSlaveMode = 0660;

  PseudoTerminalMaster(const std::string &wellKnownName, bool keepSlaveOpen,
                       mode_t slaveMode = DefaultSlaveMode);
  PseudoTerminalMaster(const std::string &wellKnownName, Logger &logger, bool keepSlaveOpen,
                       mode_t slaveMode = DefaultSlaveMode);
  ~PseudoTerminalMaster() override;

  // Closes the slave descriptor if one is held, unless force is false and the
  // slave is to be kept open.
  void CloseSlave(bool force);

  // The master is the line itself: it hangs up while no program holds the
  // slave, and serves again as soon as one opens the published link. So it
  // is kept, not replaced by a fresh pair under a new name.
  void Reopen() override;

  // The slave's path as the system names it (/dev/pts/N); empty before the
  // first opening.
  const std::string &GetSlaveName() const { return slaveName; }

protected:
  int DoClosePort(int fd) override;
  int DoOpenPort(const std::string &name) override;

private:
  // Logs one line at the level when the port has a logger.
  void Log(bool error, const std::string &line) const;
  int FailOpen(int master, int error, const std::string &line);

  std::string wellKnownName;
  bool keepSlaveOpen;
  int slaveFd = -1;
  std::string slaveName;
  mode_t slaveMode;
};

} // namespace TarvoFramework
} // namespace Brinewright
