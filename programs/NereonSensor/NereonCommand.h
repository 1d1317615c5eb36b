#pragma once

#include <memory>
#include <string>

namespace Brinewright {
namespace Nereon {

// A command of the wave-sensor program, as the controller's worker runs it:
// parsed on the caller's thread, executed once on the worker, then signalled
// complete and its response reported; the caller waits for it and takes its
// result or its failure.
class NereonCommand {
public:
  virtual ~NereonCommand() = default;

  virtual void Abort(const std::string &message) = 0;
  virtual void ActionStart() = 0;
  // Waits until the command has executed; raises the failure it recorded.
  virtual bool ActionWait(std::string &result) = 0;
  virtual void Execute() = 0;
  virtual std::string GetResult() = 0;
  virtual void SignalStarted() = 0;
  virtual void SignalComplete() = 0;
  // Reports the response through the controller's asynch-response signal.
  virtual void AsynchComplete() = 0;
  virtual void ACKResponse(const std::string &text) = 0;
  virtual void NAKResponse(const std::string &text) = 0;
  virtual std::string GetRequester() = 0;
  virtual std::string GetTransID() = 0;
  virtual std::string GetResponse() = 0;
};

typedef std::shared_ptr<NereonCommand> NereonCommandPtr;

} // namespace Nereon
} // namespace Brinewright
