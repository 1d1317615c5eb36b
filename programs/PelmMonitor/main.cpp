// PelmMonitor: the process monitor, the root program of the payload computer. It starts
// the programs of its process list tier by tier and keeps them running.
#include "Monitor.h"
#include "TarvoFramework/broker/ServerUsage.h"
#include "TarvoFramework/values/RunTimeTypeName.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <typeinfo>
#include <unistd.h>

namespace {

// A started program may find a standard descriptor closed; the next pipe the monitor made
// would then take its number, and a child's output could land in a status pipe.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  OpenStandardDescriptors();
  Brinewright::PelmMonitor::Monitor monitor;
  try {
    return monitor.Run(argc, argv);
  } catch (const Brinewright::TarvoFramework::UsageExit &e) {
    std::cout << e.what() << std::flush;
    return e.Status();
  } catch (const std::exception &e) {
    std::cerr << "Caught " << Brinewright::TarvoFramework::RunTimeTypeName(typeid(e)) << ": "
              << e.what() << std::endl;
    if (monitor.CommandLineRefused())
      std::cerr << Brinewright::PelmMonitor::Monitor::Usage() << std::flush;
    return 1;
  }
}
