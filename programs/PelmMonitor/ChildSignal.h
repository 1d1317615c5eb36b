#pragma once

#include "TarvoFramework/process/Pipes.h"

#include <boost/noncopyable.hpp>

namespace Brinewright {
namespace PelmMonitor {

// A pipe that receives a byte whenever the process gets SIGCHLD, so that a select() loop
// learns of a child's end without relying on the child's descriptors (a child may close
// them, or leave them to a daemon it started). The process-wide handler is installed with
// the first such pipe and stays; it chains to the handler that was there before.
//
// Both ends are close-on-exec and non-blocking: the handler never blocks, and when the
// pipe is full a wake-up is already pending anyway.
class ChildSignalPipe : private boost::noncopyable {
public:
  ChildSignalPipe();
  ~ChildSignalPipe();

  int ReadFd() const { return readFd; }
  // Reads away every pending byte.
  void Drain();

private:
  TarvoFramework::Pipes pipes;
  int readFd = -1;
  int slot = -1;
};

} // namespace PelmMonitor
} // namespace Brinewright
