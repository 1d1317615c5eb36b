#pragma once

#include "TarvoFramework/cmdtext/CmdOutputFormatterBase.h"

#include <boost/shared_ptr.hpp>
#include <string>

namespace Brinewright {
namespace Tidings {

// One parsed command as the controller queues and runs it. The worker calls
// Execute and then SignalComplete; requesters wait with ActionWait, which
// raises the command's recorded failure.
template <class CommandID> class SensorCommandBase {
public:
  virtual ~SensorCommandBase() = default;
  virtual void Abort(const std::string &text) = 0;
  virtual void ActionStart() = 0;
  virtual void ActionWait(std::string &result) = 0;
  virtual void Execute() = 0;
  virtual const CommandID &GetCompletionParams() const = 0;
  virtual boost::shared_ptr<TarvoFramework::CmdOutputFormatterBase> GetOutputFormatter() = 0;
  virtual std::string GetResult() = 0;
  virtual bool IsBlocking() const = 0;
  virtual void SetCompletionParams(const CommandID &params) = 0;
  virtual void SetOutputFormatter(
      const boost::shared_ptr<TarvoFramework::CmdOutputFormatterBase> &formatter) = 0;
  virtual void SignalStarted() = 0;
  virtual void SignalComplete() = 0;
  virtual bool GetSuccessFlag() const = 0;
  virtual void SetSuccessFlag(bool success) = 0;
};

} // namespace Tidings
} // namespace Brinewright
