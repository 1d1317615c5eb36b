#pragma once

#include <string>

namespace Brinewright {
namespace Tidings {

// A text command of a program whose controller keeps a queue of its own: parsed on the
// caller's thread, executed once on the controller's worker, then signalled complete; the
// caller waits for it and takes its result or its failure.
class QueuedCommand {
public:
  virtual ~QueuedCommand() = default;

  virtual void Abort(const std::string &message) = 0;
  virtual void ActionStart() = 0;
  // Waits until the command has executed; raises the failure it recorded.
  virtual bool ActionWait(std::string &result) = 0;
  virtual void Execute() = 0;
  virtual std::string GetResult() = 0;
  virtual void SignalStarted() = 0;
  virtual void SignalComplete() = 0;
};

} // namespace Tidings
} // namespace Brinewright
