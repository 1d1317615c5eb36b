#pragma once

#include "Tidings/QueuedCommand.h"

#include <memory>
#include <string>

namespace Brinewright {
namespace Nereon {

// A command of the wave-sensor program, as the controller's worker runs it:
// executed once, then signalled complete, then its response reported.
class NereonCommand : public Tidings::QueuedCommand {
public:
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
