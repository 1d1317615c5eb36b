#pragma once

#include "Tidings/server/SensorCommandBase.h"
#include "Tidings/server/SensorConcreteCommand.h"
#include "Tidings/server/SensorControllerBase.h"
#include "Tidings/server/SensorControllerBaseCommandID.h"
#include "Tidings/server/SensorControllerExceptions.h"

#include "TarvoFramework/values/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace Brinewright {
namespace Burstqueue {

typedef Tidings::SensorControllerBaseCommandID BRZCommandID;
typedef Tidings::SensorCommandBase<BRZCommandID> BRZCommandBase;
typedef boost::shared_ptr<BRZCommandBase> BRZCommandPtr;

// What the "BRZ" commands see of the queue controller.
class BRZControllerBase0 : public Tidings::SensorControllerBase<BRZCommandBase, BRZCommandID> {
public:
  // Where a new entry goes within the list of its priority; the numbers are
  // those of the enqueue event's queue strategy. Any other value places like END.
  enum QueuePosition : std::uint16_t {
    END = 0,
    FRONT = 1,
    // At the front until another entry of the same priority arrives, then at the back.
    LATEST_FRONT = 2
  };

  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void EnqueueMessage(std::uint16_t priority, const TarvoFramework::ByteArray &message,
                              std::uint16_t senderID, std::uint32_t senderTransaction,
                              QueuePosition queuePos, std::uint32_t timeToLive) = 0;
  virtual void RequestMailboxCheck() = 0;

protected:
  ~BRZControllerBase0() = default;
};

// The body every "BRZ" command derives from.
typedef Tidings::SensorConcreteCommand<BRZControllerBase0, BRZCommandBase, BRZCommandID,
                                       Tidings::SensorControllerExceptions>
    BRZConcreteCommand;

} // namespace Burstqueue
} // namespace Brinewright
