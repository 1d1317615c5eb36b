#pragma once

#include "TarvoFramework/concurrency/LockableConceptMutex.h"
#include "TarvoFramework/concurrency/SignalSubscriber.h"
#include "TarvoFramework/logging/Logger.h"
#include "TarvoFramework/stop/StopWait.h"
#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include <string>

namespace Brinewright {
namespace Shorecomm {

// Checks that the shore server answers an echo request: runs the system's
// ping once through sudo, as an argument vector so that neither the host nor
// the wait can change what runs, and reports one byte, 0 when the host
// answered and 255 otherwise. The ping resolves the host itself, which a name
// server that does not answer can hold up: a stop does not wait for it.
class Pinger : public TarvoFramework::LockableConceptMutex {
public:
  typedef boost::signals2::signal<void(Pinger &, TarvoFramework::ByteArray &)> PingResultSignal;

  // Keeps references to both, which must outlive the pinger.
  explicit Pinger(TarvoFramework::Logger &logger,
                  TarvoFramework::StopWait &stop = TarvoFramework::StopWait::Process());

  TarvoFramework::SignalConnection SubscribeToPingResult(const PingResultSignal::slot_type &slot);

  // Blocks until ping has ended (or been killed past its own wait and a
  // grace period, or at once at the stop), then fires PingResult. Throws
  // nothing of its own.
  void Ping(const std::string &host, const std::string &waitSeconds);

  // The seconds a ping may outlive its reply wait before it is killed.
  static constexpr unsigned graceSeconds = 10;

private:
  void Log(TarvoFramework::Logger::LogType type, const std::string &text);
  // The raw wait status of the command, or -1 when it could not be run.
  int Run(const std::string &host, const std::string &waitSeconds);

  boost::shared_ptr<PingResultSignal> pingResult;
  TarvoFramework::Logger &logger;
  TarvoFramework::StopWait &stop;
  TarvoFramework::LockableConceptMutex firingLock;
};

} // namespace Shorecomm
} // namespace Brinewright
